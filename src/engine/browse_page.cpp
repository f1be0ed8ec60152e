/*
 * Holds one page of a keyed file as copies of its records and moves that page through the file.
 * The copied rows, not the file's position, say where the page stands: an operation puts the first
 * or last row's key values back in the record buffer, seeks from there, steps with next_row() or
 * previous_row(), then draws. work_ carries the entry in transit, and reads overwrite both it and
 * the buffer, so the order of copying, seeking and reading matters. A failed read only ends the
 * operation early; putting the old page back is left to guarded().
 */
#include "engine/browse_page.h"

#include <algorithm>
#include <string>

#include "data/app_context.h"
#include "runtime/screen/screen.h"
#include "runtime/store/record_file.h"
#include "runtime/value/format.h"
#include "runtime/value/picture.h"

namespace dt {
namespace {

// Pads or cuts to exactly `width` characters, so a short text also blanks what the cell showed
// before; a negative width gives an empty text.
std::string fit(std::string s, int width) {
  s.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return s;
}

}  // namespace

BrowsePage::BrowsePage(AppContext& ctx, const BrowseDef& def, Window& w, ReadFaults& faults)
    : ctx_(ctx), def_(def), file_(ctx.*def.file), fdef_(file_.def()), buf_(file_.buffer()), w_(w), faults_(faults) {
  memo_ = fdef_.memo_field();
  for (const BrowseColumn& c : def.columns) col_fields_.push_back(fdef_.field_index(c.field));
  int field = 0;
  area_ = ListArea::of(*def.screen, &field);
  if (field > 0) table_field_ = field;
}

void BrowsePage::take_bar() { bar_ = ListArea::clamp_bar(w_.bar(), count()); }

// `n` counts from 1; out of range, work_ keeps the entry it had.
bool BrowsePage::read_entry(int n) {
  if (n < 1 || n > count()) return false;
  work_ = page_[static_cast<std::size_t>(n - 1)];
  return true;
}

void BrowsePage::copy_record_to_row() {
  work_.row = row_from_buffer(fdef_, buf_);
  // The memo is dropped from the page's copy, so a row put back in the buffer serves for seeking
  // by key, not for writing the record.
  if (memo_ >= 0) work_.row[static_cast<std::size_t>(memo_)].text.clear();
  work_.recno = file_.pointer();
}

void BrowsePage::copy_row_to_record() { row_to_buffer(fdef_, work_.row, buf_); }

void BrowsePage::show_row(const Entry& r, int occurrence) {
  for (std::size_t i = 0; i < def_.columns.size(); ++i) {
    const BrowseColumn& c = def_.columns[i];
    const auto f = static_cast<std::size_t>(col_fields_[i]);
    const FieldValue& v = r.row[f];
    const std::string shown = c.pic.kind == Picture::Text
                                  ? fit(v.text, c.pic.width)
                                  : format_picture(c.pic, v.num, fdef_.fields[f].places, ctx_.style);
    w_.show_text(area_.row_of(occurrence), c.col, shown, kKeepAttr);
  }
}

bool BrowsePage::get_highlighted() {
  if (!read_entry(bar_)) return false;
  // Read by number because the row is only a copy: the record may have been changed or deleted
  // since the page was built.
  file_.get(work_.recno);
  faults_.check();
  return ctx_.store.errorcode() == 0;
}

bool BrowsePage::next_row() {
  file_.next();
  if (ctx_.store.errorcode() != 0) {
    faults_.check();
    return false;
  }
  copy_record_to_row();
  // A full page slides: the first row goes as the new last one comes. Running out of entries
  // returns earlier and leaves the page untouched.
  if (count() == area_.rows) page_.erase(page_.begin());
  page_.push_back(work_);
  return true;
}

bool BrowsePage::previous_row() {
  file_.previous();
  if (ctx_.store.errorcode() != 0) {
    faults_.check();
    return false;
  }
  copy_record_to_row();
  if (count() == area_.rows) page_.pop_back();
  page_.insert(page_.begin(), work_);
  return true;
}

// The next forward read returns the entry after the last row: one seek past its key value
// and record number, whether or not the row's own record is still there.
void BrowsePage::position_after_last_row() {
  read_entry(count());
  copy_row_to_record();
  file_.set_at(*def_.key, work_.recno + 1);
}

// The next backward read returns the entry before the first row.
void BrowsePage::position_at_first_row() {
  read_entry(1);
  copy_row_to_record();
  const long r = work_.recno;
  if (r > 1) {
    file_.set_at(*def_.key, r - 1);
    return;
  }
  // Record 1 has no lower number to seek to, so the seek lands on it and one step back passes it.
  // If it is gone, that step already took the entry before, say record 5; seeking to 6 with that
  // record's key values makes the next backward read return 5 again.
  file_.set_at(*def_.key, r);
  file_.previous();  // the row's own record, or the one before it when it is gone
  if (ctx_.store.errorcode() == 0 && file_.pointer() != r) file_.set_at(*def_.key, file_.pointer() + 1);
}

void BrowsePage::first_page() {
  page_.clear();
  file_.set(*def_.key);
  for (int i = 0; i < area_.rows; ++i)
    if (!next_row()) break;
  bar_ = 1;
  show_page();
}

void BrowsePage::last_page() {
  const int bar = bar_;
  page_.clear();
  file_.set(*def_.key);
  for (int i = 0; i < area_.rows; ++i)
    if (!previous_row()) break;
  bar_ = bar;
  show_page();
}

void BrowsePage::page_at_record() {
  if (target_ > 0) {
    file_.get(target_);  // the key value to position at is the target's own
    if (faults_.check()) return;
    // The record is gone, so the key values in the buffer decide the place instead.
    if (ctx_.store.errorcode() != 0) target_ = 0;
  }
  if (target_ <= 0) {
    page_at_key_value();
    return;
  }
  file_.set_at(*def_.key, target_);
  page_.clear();
  fill_forward();
}

void BrowsePage::page_at_key_value() {
  file_.set_at(*def_.key);
  file_.next();
  if (faults_.check()) return;
  if (ctx_.store.errorcode() != 0) {  // after every entry: the last one is the nearest
    file_.set(*def_.key);
    file_.previous();
    if (faults_.check()) return;
    if (ctx_.store.errorcode() != 0) {
      page_.clear();
      show_page();
      return;
    }
  }
  target_ = file_.pointer();
  // The read above moved past the entry found; seeking to it again makes it the first row of the
  // fill.
  file_.set_at(*def_.key, target_);
  page_.clear();
  fill_forward();
}

void BrowsePage::refill_from_top() {
  read_entry(1);
  // The seek uses the copied key values, so it finds the place even when the top record has been
  // deleted.
  copy_row_to_record();
  file_.set_at(*def_.key, work_.recno);
  page_.clear();
  fill_forward();
}

void BrowsePage::reread() {
  const int bar = bar_;
  refill_from_top();
  bar_ = std::min(bar, std::max(1, count()));
  sync_bar();
}

void BrowsePage::refresh() {
  if (page_.empty()) return;
  const int bar = std::clamp(bar_, 1, count());
  read_entry(bar);
  const Entry at = work_;
  file_.get(at.recno);
  if (faults_.check()) return;
  if (ctx_.store.errorcode() != 0) {  // gone: the entry after where it stood, else the last
    copy_row_to_record();
    file_.set_at(*def_.key, at.recno);
    file_.next();
    if (faults_.check()) return;
    if (ctx_.store.errorcode() != 0) {
      file_.set(*def_.key);
      file_.previous();
      if (faults_.check()) return;
    }
    // Still an error here means there was no entry after or before: the list has run empty.
    if (ctx_.store.errorcode() != 0) {
      page_.clear();
      show_page();
      return;
    }
  }
  build_around(bar);
}

// The page with the record in the buffer on row `bar`, as far as the entries before it
// reach; a page that ends short takes more from before. One seek and a page of steps.
void BrowsePage::build_around(int bar) {
  // With 10 rows, bar 4 and only two entries after the record, the page takes three before it, the
  // record and those two, which makes 6; four more from before fill it, and the record ends on row
  // 8. Each change of direction needs a new seek from the page's edge.
  const long recno = file_.pointer();
  file_.set_at(*def_.key, recno);
  page_.clear();
  if (!next_row()) {
    show_page();
    return;
  }
  position_at_first_row();
  while (count() < bar && previous_row()) {
  }
  position_after_last_row();
  while (count() < area_.rows && next_row()) {
  }
  if (count() < area_.rows) {
    position_at_first_row();
    while (count() < area_.rows && previous_row()) {
    }
  }
  target_ = recno;
  show_page();
}

void BrowsePage::fill_forward() {
  const bool was_empty = page_.empty();
  for (int i = 0; i < area_.rows; ++i) {
    if (next_row()) continue;
    // Too few entries for a fresh page: the last full page is shown instead, with target_ still
    // marking the bar's row. A page that already had rows just slides by what was left, so with 3
    // entries remaining it moves by 3.
    if (was_empty) {
      last_page();
      return;
    }
    break;
  }
  show_page();
}

void BrowsePage::show_page() {
  int bar = bar_;
  for (int n = 1; n <= count(); ++n)
    if (page_[static_cast<std::size_t>(n - 1)].recno == target_) bar = n;
  // The bar never rests below the last row, so Enter and Del always act on a shown entry.
  bar_ = area_.show(w_, count(), bar, [&](int n, int) { show_row(page_[static_cast<std::size_t>(n - 1)], n); });
  // The target counts for one drawing only; otherwise a later page holding that record would pull
  // the bar to it.
  target_ = 0;
  file_.clear();
}

void BrowsePage::sync_bar() { area_.set_bar(w_, count(), bar_); }

void BrowsePage::line_down() {
  position_after_last_row();
  const int before = count();
  if (!next_row()) return;
  // An unchanged count means the page was full and slid, so scrolling and drawing one row is
  // enough; a short page grew and is drawn whole.
  if (count() == before) {
    area_.scroll(w_, 1);
    read_entry(count());
    bar_ = count();
    show_row(work_, bar_);
    file_.clear();
    sync_bar();
  } else {
    bar_ = count();
    show_page();
  }
}

void BrowsePage::line_up() {
  position_at_first_row();
  const int before = count();
  if (!previous_row()) return;
  if (count() == before) {
    // The mirror of line_down(): the rows shift down and the new entry is drawn on row 1.
    area_.scroll(w_, -1);
    read_entry(1);
    bar_ = 1;
    show_row(work_, bar_);
    file_.clear();
    sync_bar();
  } else {
    bar_ = 1;
    show_page();
  }
}

void BrowsePage::page_down() {
  position_after_last_row();
  fill_forward();
}

void BrowsePage::page_up() {
  position_at_first_row();
  for (int i = 0; i < area_.rows; ++i)
    if (!previous_row()) break;
  show_page();
}

void BrowsePage::to_last_page() {
  last_page();
  // last_page() keeps the bar's row because fill_forward() also relies on it, so the move to the
  // last row is made here.
  bar_ = count();
  sync_bar();
}

void BrowsePage::to_first_page() {
  first_page();
  bar_ = 1;
  sync_bar();
}

}  // namespace dt
