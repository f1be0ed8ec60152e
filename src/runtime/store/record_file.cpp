/*
 * Turns record operations on one file into calls on its storage backend, keeping the cursor, the
 * current record and any requested hold between them. A SET only records a position; a step then
 * has seek_op translate that position into a seek, find run it, acquire take the hold if one was
 * asked for, and land copy the row to the buffer and move the cursor. The current record number,
 * set by land, is what PUT and DELETE act on. The file has to be opened or shared first, and an
 * order chosen before stepping. Most outcomes go through done, which publishes the code to the
 * store.
 */
#include "runtime/store/record_file.h"

#include <climits>
#include <string_view>

namespace dt {

// The store and layout are kept by reference and the buffer by pointer, so all three must outlive
// this object. The destructor still calls the store to detach.
RecordFile::RecordFile(Store& store, const FileDef& def, void* buffer)
    : store_(store), def_(def), buffer_(buffer), busy_(store, def.name) {
  store_.attach(this);
}

RecordFile::~RecordFile() { store_.detach(this); }

void RecordFile::done(StoreCode code, FileBackend* engine) {
  // finish comes first because it may replace the code, and everything after works with the final
  // one.
  code = busy_.finish(code);
  if (!engine) engine = backend_.get();
  // Fetched before the code is tested, so words left by an operation that succeeded in the end are
  // dropped here. After close() there is no engine and the words are empty.
  std::string words = engine ? engine->take_fault() : std::string();
  if (code == kOk) return store_.set_error(code, def_.name);
  store_.fail(StoreCause{code, op_, def_.name, std::move(words)});
}

void RecordFile::make_backend() {
  backend_ = store_.backend().make_file(def_, store_.directory());
  // The busy wait and history settings go in before the caller opens the backend, so the open
  // itself already runs with them.
  backend_->set_busy_wait(&busy_);
  backend_->set_history(store_.history_config());
}

bool RecordFile::is_open() const { return backend_ && backend_->is_open(); }
bool RecordFile::upgrading() const { return backend_ && backend_->upgrading(); }

void RecordFile::open() {
  op_ = "OPEN";
  close();
  make_backend();
  // The backend is kept even when the open fails, because upgrading() is asked afterwards;
  // is_open() then tells whether the file can be used. This code also replaces the success that
  // close() has just set.
  done(backend_->open(true));
  exclusive_ = true;
  seeks_memo_ = backend_->set_seek_memo(memo_reads_);
}

void RecordFile::share() {
  op_ = "SHARE";
  close();
  make_backend();
  done(backend_->open(false));
  exclusive_ = false;
  seeks_memo_ = backend_->set_seek_memo(memo_reads_);
}

void RecordFile::create() {
  op_ = "CREATE";
  // A backend of its own, so a file already open here keeps its cursor and current record. It is
  // passed to done so that the failure text comes from it.
  auto b = store_.backend().make_file(def_, store_.directory());
  b->set_busy_wait(&busy_);
  done(b->create(), b.get());
}

void RecordFile::build() {
  op_ = "BUILD";
  // Rebuilding drops and makes again what other stations read through, so it needs the file alone.
  if (is_open() && !exclusive_) return (void)done(kAccessDenied);
  if (is_open()) {
    backend_->set_build_progress(store_.build_progress());
    done(backend_->build());
    // The empty callback detaches the progress display, so later work on the open file does not
    // report to it.
    backend_->set_build_progress({});
    return;
  }
  auto b = store_.backend().make_file(def_, store_.directory());
  b->set_busy_wait(&busy_);
  StoreCode code = b->open(true);
  b->set_build_progress(store_.build_progress());
  // An open that answers kKeyFileRebuild is no obstacle, since rebuilding the keys is the cure for
  // it. Any other failure skips the build and is reported as it is.
  if (code == kOk || code == kKeyFileRebuild) code = b->build();
  b->close();
  done(code, b.get());
}

void RecordFile::check_sound() {
  if (!is_open()) return (void)done(kFileNotOpen);
  done(backend_->check_sound());
}

void RecordFile::search(const TextQuery* q) {
  op_ = "SEARCH";
  if (!is_open()) return (void)done(kFileNotOpen);
  const StoreCode code = backend_->filter(q);
  searching_ = code == kOk && q;
  // The position is dropped even when the filter fails or is being removed, so a SET is needed
  // before the next step.
  order_ = -2;
  pos_ = Pos::None;
  done(code);
}

void RecordFile::close() {
  // Works with nothing open as well, which open() and share() rely on. The memo setting is left
  // alone and is handed to the next backend.
  searching_ = false;
  if (backend_) backend_->close();
  backend_.reset();
  order_ = -2;
  pos_ = Pos::None;
  current_ = 0;
  hold_pending_ = false;
  memo_missing_ = false;
  done(kOk);
}

int RecordFile::key_of(const KeyDef& key) {
  const int k = def_.key_index(key);
  // The error code is set here, so callers just return on a negative index.
  if (k < 0) done(kAccessDenied);
  return k;
}

void RecordFile::set(const KeyDef& key) {
  if (!is_open()) return (void)done(kFileNotOpen);
  const int k = key_of(key);
  if (k < 0) return;
  order_ = k;
  // Reads nothing yet. From Ends, NEXT takes the first entry and PREVIOUS the last.
  pos_ = Pos::Ends;
  done(kOk);
}

void RecordFile::set_at(const KeyDef& key) { set_at(key, 0); }

void RecordFile::set_at(const KeyDef& key, long recno) {
  if (!is_open()) return (void)done(kFileNotOpen);
  const int k = key_of(key);
  if (k < 0) return;
  order_ = k;
  pos_ = Pos::At;
  // A copy of the buffer, so changing the buffer before the first step does not move the position.
  row_from_buffer(def_, buffer_, pos_row_);
  // Without a record number, NEXT starts at the first of equal values and PREVIOUS at the
  // last of them.
  pos_recno_ = recno > 0 ? recno : 0;
  // With records 5, 9 and 12 sharing the key value, no number gives bounds 0 and INT64_MAX: NEXT
  // finds 5 and PREVIOUS 12. With recno 9 both bounds are 9, and either direction starts at record
  // 9.
  prev_recno_ = recno > 0 ? recno : INT64_MAX;
  done(kOk);
}

void RecordFile::set_by_number() {
  if (!is_open()) return (void)done(kFileNotOpen);
  order_ = -1;
  pos_ = Pos::Ends;
  done(kOk);
}

bool RecordFile::seek_op(bool forward, SeekOp& op, std::int64_t& recno) const {
  recno = 0;
  switch (pos_) {
    case Pos::None: return false;
    case Pos::Ends: op = forward ? SeekOp::First : SeekOp::Last; return true;
    // Past an end only the way back is open; the other direction returns false, which find reports
    // as kRecordNotAvailable.
    case Pos::BeforeFirst: op = SeekOp::First; return forward;
    case Pos::AfterLast: op = SeekOp::Last; return !forward;
    case Pos::At:
      op = forward ? SeekOp::Ge : SeekOp::Le;
      recno = forward ? pos_recno_ : prev_recno_;
      return true;
    case Pos::On:
      // Strict comparisons, so the record the cursor is on is not returned again. At uses the
      // inclusive ones, since its position has not been read yet.
      op = forward ? SeekOp::Gt : SeekOp::Lt;
      recno = pos_recno_;
      return true;
  }
  return false;
}

StoreCode RecordFile::find(bool forward, std::int64_t& recno, Row* row) {
  if (!is_open()) return kFileNotOpen;
  SeekOp op;
  std::int64_t from;
  // find leaves the cursor and the buffer as they are; callers move them on success. That is what
  // lets eof() and bof() probe ahead.
  if (order_ == -2 || !seek_op(forward, op, from)) return kRecordNotAvailable;
  // After a pause (a user's, or one a test's clock makes) the engine's open stream is dropped.
  // The store's clock, not the wall clock, so how busy the machine is changes nothing. The
  // pause counts from the end of the last step: a step that is slow itself (a search setting
  // up many words) must not drop the stream, or every match would set the search up again.
  constexpr double kStreamIdle = 0.05;
  const double now = store_.wait_hooks().now();
  // With the last step ended at 10.00, a step at 10.03 goes on with the stream and one at 10.20
  // drops it. A clock that reads earlier than the last step drops it too, as the length of the
  // pause is then unknown.
  if (now - last_find_ >= kStreamIdle || now < last_find_) backend_->end_pass();
  const StoreCode code = backend_->seek(order_, op, pos_row_, from, recno, row);
  last_find_ = store_.wait_hooks().now();
  return code;
}

void RecordFile::land(std::int64_t recno, Row& row, bool memo) {
  // Must come before the swap below, which leaves the old position's row in the caller's variable.
  row_to_buffer(def_, row, buffer_);
  current_ = recno;
  memo_missing_ = !memo;
  // With an order chosen, a GET, ADD or PUT also moves the cursor, so NEXT goes on from that
  // record. After a PUT that changed the key, this means from its new place.
  if (order_ != -2) {
    pos_ = Pos::On;
    pos_row_.swap(row);
    pos_recno_ = recno;
  }
}

// Waits through the store's hooks while a live other station holds the record.
StoreCode RecordFile::acquire(std::int64_t recno, Row& row) {
  const WaitHooks& hooks = store_.wait_hooks();
  const double start = hooks.now();
  bool waiting = false;
  StoreCode code = kOk;
  for (;;) {
    HoldResult result;
    const double waited = hooks.now() - start;
    // Once the store's own limit has passed, the hold is tried with force. Without such a limit,
    // force stays false.
    const bool force = store_.hold_wait() && waited >= *store_.hold_wait();
    code = backend_->try_hold(recno, force, result, row);
    if (code != kOk || result == HoldResult::Acquired) break;
    // No value means no limit. hold(0.5) gives up at the first refusal, being below 1; hold(2)
    // keeps trying about every 0.05 seconds until 2 seconds have passed.
    if (hold_seconds_ && (*hold_seconds_ < 1 || waited >= *hold_seconds_)) {
      code = kRecordHeld;
      break;
    }
    if (!waiting) {
      waiting = true;
      // Done once, at the first refusal, so no open read stream is kept through the wait. The
      // observer's true is matched by the false after the loop, whichever way the loop ends.
      store_.end_reads();
      hooks.observer(true);
    }
    if (hooks.sleep(0.05)) {
      code = kWaitInterrupted;
      break;
    }
  }
  if (waiting) hooks.observer(false);
  return code;
}

// Every read first lets go of the record the last held read took. One that cannot (the file
// replaced, the connection gone for good) reads nothing and says why; a hold that went with a
// lost connection is let go already.
StoreCode RecordFile::let_go() {
  if (!backend_->held_recno()) return kOk;
  const StoreCode code = backend_->release_hold();
  return code == kRecordNotAvailable ? kOk : code;
}

void RecordFile::read_step(bool forward) {
  op_ = forward ? "NEXT" : "PREVIOUS";
  if (!is_open()) return (void)done(kFileNotOpen);
  const bool hold = hold_pending_;
  // The request is used up here, before anything below can fail, so it serves one read and does
  // not carry over to the next.
  hold_pending_ = false;
  if (const StoreCode c = let_go(); c != kOk) return (void)done(c);
  std::int64_t recno = 0;
  if (!hold) {
    const StoreCode code = find(forward, recno, &scratch_);
    if (code == kOk) land(recno, scratch_, seeks_memo_);
    done(code);
    return;
  }
  for (;;) {
    // The seek asks only for the number; the row comes from try_hold, so the buffer gets the
    // record as it is once held. If it is deleted meanwhile, the unmoved cursor makes the next
    // seek find the one after it.
    StoreCode code = find(forward, recno, nullptr);
    if (code == kOk) code = acquire(recno, scratch_);
    if (code == kRecordNotFound) continue;  // deleted while we waited: step on from here
    if (code == kOk) land(recno, scratch_);
    done(code);
    return;
  }
}

void RecordFile::next() { read_step(true); }
void RecordFile::previous() { read_step(false); }

bool RecordFile::eof() {
  std::int64_t recno;
  // Any failure counts as the end, a closed file included, so a loop on !eof() stops. No error
  // code is set.
  return find(true, recno, nullptr) != kOk;
}

bool RecordFile::bof() {
  std::int64_t recno;
  return find(false, recno, nullptr) != kOk;
}

void RecordFile::skip(int n) {
  op_ = "SKIP";
  if (!is_open()) return (void)done(kFileNotOpen);
  if (order_ == -2) return (void)done(kRecordNotAvailable);
  // A negative n steps backwards and 0 does nothing. Only the cursor moves: the buffer and the
  // current record stay, so a PUT still writes the record read before.
  const bool forward = n > 0;
  for (int i = 0; i < (forward ? n : -n); ++i) {
    std::int64_t recno;
    const StoreCode code = find(forward, recno, &scratch_);
    if (code == kRecordNotAvailable) {
      // Running off the end is no error: skip(5) with three records left gives kOk, after which
      // NEXT finds nothing and PREVIOUS returns the last record.
      pos_ = forward ? Pos::AfterLast : Pos::BeforeFirst;
      break;
    }
    if (code != kOk) return (void)done(code);
    pos_ = Pos::On;
    pos_row_.swap(scratch_);
    pos_recno_ = recno;
  }
  done(kOk);
}

void RecordFile::get(const KeyDef& key) {
  op_ = "GET";
  if (!is_open()) return (void)done(kFileNotOpen);
  const int k = key_of(key);
  if (k < 0) return;
  const bool hold = hold_pending_;
  hold_pending_ = false;
  if (const StoreCode c = let_go(); c != kOk) return (void)done(c);
  const Row probe = row_from_buffer(def_, buffer_);
  std::int64_t recno = 0;
  StoreCode code = kRecordNotFound;
  // An empty key is not looked up at all and gives kRecordNotFound.
  if (!key_empty(def_, *def_.keys[static_cast<std::size_t>(k)], probe)) {
    code = backend_->get_equal(k, probe, recno, scratch_);
    // acquire fills scratch_ again, as the record may have changed between the lookup and the
    // hold. If it was deleted, GET reports that and does not look for another.
    if (code == kOk && hold) code = acquire(recno, scratch_);
  }
  // A failed GET leaves no current record, so a following PUT or DELETE cannot hit the one read
  // earlier.
  if (code == kOk) land(recno, scratch_);
  else current_ = 0;
  done(code);
}

void RecordFile::get(long recno) {
  op_ = "GET";
  if (!is_open()) return (void)done(kFileNotOpen);
  const bool hold = hold_pending_;
  hold_pending_ = false;
  if (const StoreCode c = let_go(); c != kOk) return (void)done(c);
  if (recno <= 0) {
    current_ = 0;
    return (void)done(kOk);
  }
  StoreCode code = hold ? acquire(recno, scratch_) : backend_->read(recno, scratch_);
  if (code == kOk) land(recno, scratch_);
  else current_ = 0;
  done(code);
}

void RecordFile::end_pass() {
  if (backend_) backend_->end_pass();
  done(kOk);
}

void RecordFile::add() {
  op_ = "ADD";
  if (!is_open()) return (void)done(kFileNotOpen);
  hold_pending_ = false;
  Row row = row_from_buffer(def_, buffer_);
  std::int64_t recno = 0;
  const StoreCode code = backend_->insert(row, recno);
  if (code == kOk) land(recno, row);
  done(code);
  // Called after the code is set; an observer that uses this file in turn changes the code the
  // caller will see.
  if (code == kOk) wrote();
}

void RecordFile::wrote() {
  const HistoryRow* h = backend_->last_write();
  if (h && store_.on_write_) store_.on_write_(*this, *h);
}

StoreCode RecordFile::history(const HistoryQuery& query, std::vector<HistoryRow>& out) {
  if (!is_open()) return kFileNotOpen;
  return backend_->history(query, out);
}

void RecordFile::add_rows(std::span<const Row> rows) {
  op_ = "ADD";
  if (!is_open()) return (void)done(kFileNotOpen);
  hold_pending_ = false;
  std::vector<std::int64_t> recnos;
  const StoreCode code = backend_->insert_many(rows, recnos);
  current_ = 0;
  // The order stays but the position is gone, so NEXT fails until a SET, or a GET in that order,
  // gives a new one. The write observer is not told of these rows.
  pos_ = Pos::None;
  done(code);
}

void RecordFile::begin_writes() {
  op_ = "BEGIN WRITES";
  if (!is_open()) return (void)done(kFileNotOpen);
  done(backend_->begin_writes());
}

void RecordFile::begin_bulk() {
  op_ = "BEGIN WRITES";
  if (!is_open()) return (void)done(kFileNotOpen);
  done(backend_->begin_bulk());
}

void RecordFile::end_writes(bool commit) {
  op_ = "END WRITES";
  if (!is_open()) return (void)done(kFileNotOpen);
  done(backend_->end_writes(commit));
}

void RecordFile::put() {
  op_ = "PUT";
  if (!is_open()) return (void)done(kFileNotOpen);
  hold_pending_ = false;
  if (current_ == 0) return (void)done(kRecordNotAvailable);
  // Has to run before the row is taken from the buffer, because the buffer is where it puts the
  // memo.
  load_memo();  // never write a memo back blank only because it was not read
  Row row = row_from_buffer(def_, buffer_);
  const StoreCode code = backend_->update(current_, row);
  if (code == kOk) land(current_, row);
  done(code);
  if (code == kOk) wrote();
}

void RecordFile::del() {
  op_ = "DELETE";
  if (!is_open()) return (void)done(kFileNotOpen);
  hold_pending_ = false;
  if (current_ == 0) return (void)done(kRecordNotAvailable);
  const StoreCode code = backend_->remove(current_);
  // The cursor is left where it was, so NEXT goes on with the record after the deleted one. A
  // second DELETE gives kRecordNotAvailable.
  if (code == kOk) current_ = 0;
  done(code);
  if (code == kOk) wrote();
}

void RecordFile::hold() {
  if (!is_open()) return (void)done(kFileNotOpen);
  hold_pending_ = true;
  // Clears a limit left by an earlier timed hold. Nothing is held yet: the next read does that,
  // while an ADD, PUT or DELETE cancels the request.
  hold_seconds_.reset();
  done(kOk);
}

void RecordFile::hold(double seconds) {
  if (!is_open()) return (void)done(kFileNotOpen);
  hold_pending_ = true;
  hold_seconds_ = seconds;
  done(kOk);
}

void RecordFile::release() {
  op_ = "RELEASE";
  if (!is_open()) return (void)done(kFileNotOpen);
  const bool pending = hold_pending_;
  hold_pending_ = false;
  if (backend_->held_recno()) return (void)done(backend_->release_hold());
  // Cancelling a hold that no read has used yet counts as success; with neither a held record nor
  // a request there was nothing to release.
  done(pending ? kOk : kRecordNotAvailable);
}

void RecordFile::clear(ClearMode mode) { clear_buffer(def_, buffer_, mode); }

void RecordFile::read_memo(bool on) {
  memo_reads_ = on;
  // With no backend the setting is just remembered, and open() or share() passes it on.
  if (!backend_) return;
  seeks_memo_ = backend_->set_seek_memo(on);
  if (on) load_memo();
}

// The current record's memo and companion fields, read by number, when the buffer still
// holds the blank ones its memo-less read left. The store's error code is the pass's, not
// this read's.
void RecordFile::load_memo() {
  if (!memo_missing_) return;
  // Cleared before the read, so there is one attempt per record, even if it fails.
  memo_missing_ = false;
  const int m = def_.memo_field();
  if (m < 0 || current_ == 0 || !is_open()) return;
  Row row = row_from_buffer(def_, buffer_);
  // Blank means a text of nothing but spaces and NULs, or a number of 0. The view is given its
  // length, since it would otherwise end at the NUL.
  auto blank = [&](std::size_t i) {
    return def_.fields[i].type == FieldType::String
               ? row[i].text.find_first_not_of(std::string_view(" \0", 2)) == std::string::npos
               : row[i].num == 0;
  };
  const auto mi = static_cast<std::size_t>(m);
  const bool memo = blank(mi);
  // The companion fields are restored together or not at all: 0 and 0 are both read back, but with
  // 5 and 0 the user's entry stands and neither is touched. The memo is judged separately.
  bool companions = def_.companion != nullptr;
  for (std::size_t i = 0; i < def_.fields.size(); ++i)
    if (def_.fields[i].companion) companions = companions && blank(i);
  if (!memo && !companions) return;
  if (backend_->read(current_, scratch_) != kOk) return;
  if (memo) row[mi] = scratch_[mi];
  for (std::size_t i = 0; companions && i < def_.fields.size(); ++i)
    if (def_.fields[i].companion) row[i] = scratch_[i];
  row_to_buffer(def_, row, buffer_);
}

Totals RecordFile::totals(std::span<const char* const> labels) { return sum_fields(labels, true); }
Totals RecordFile::totals_pass(std::span<const char* const> labels) { return sum_fields(labels, false); }

Totals RecordFile::sum_fields(std::span<const char* const> labels, bool kept) {
  op_ = "TOTALS";
  Totals t;
  if (!is_open()) {
    done(kFileNotOpen);
    return t;
  }
  std::vector<int> fields;
  for (const char* l : labels) {
    const int f = def_.field_index(l);
    // An unknown label or a text field refuses the whole request before the backend is asked, so
    // the result holds no partial sums.
    if (f < 0 || def_.fields[static_cast<std::size_t>(f)].type == FieldType::String) {
      done(kAccessDenied);
      return t;
    }
    fields.push_back(f);
  }
  done(backend_->totals(fields, kept, t));
  return t;
}

std::vector<TallyRow> RecordFile::tally(const char* name) {
  op_ = "TALLY";
  std::vector<TallyRow> rows;
  if (!is_open()) {
    done(kFileNotOpen);
    return rows;
  }
  for (std::size_t t = 0; t < def_.tallies.size(); ++t)
    if (std::string_view(def_.tallies[t].name) == name) {
      // The backend knows a tally by its place in the layout's list, not by name. The name must
      // match exactly, and one not in the list gives kAccessDenied with no rows.
      done(backend_->tally(t, rows));
      return rows;
    }
  done(kAccessDenied);
  return rows;
}

}  // namespace dt
