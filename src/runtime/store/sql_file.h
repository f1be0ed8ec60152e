#pragma once
// The rules of reading, writing, holding and counting, written once over an engine's
// connection (sql_row.h): the statements come from the core (sql_core.h), the engine brings
// how to run one and how to hand out the rows of a pass.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/errors.h"
#include "runtime/store/history.h"
#include "runtime/store/layout.h"
#include "runtime/store/sql_core.h"
#include "runtime/store/sql_row.h"
#include "runtime/store/stored_text.h"

namespace dt {

// The statements the shared algorithms below run; an engine prepares each once.
enum class SqlStmt {
  Read,
  Insert,
  Update,
  Delete,
  MemoPut,
  MemoDelete,
  FreeTake,
  NextRecno,
  FreePut,
  HoldOwner,
  HoldPut,
  HoldDrop,
  LockRow,
  HistoryInsert,
  HistoryPrune,
  TextPut,
  TextDelete,
  HistoryLast,
  NewRecno,
  CompanionPut,
  CompanionDelete,
  CompanionHistory
};
inline constexpr std::size_t kSqlStmts = 22;

// The rules of reading, writing, holding and counting, written once over an engine's
// connection: how a seek goes on from the last one as one pass, how ADD reuses slots, that
// each write is one transaction that also lets go of this station's hold, how a hold is
// taken from a station that is gone, where the totals come from.
class SqlFile : public FileBackend {
 public:
  // ---- reads (sql_read.cpp) ----
  StoreCode seek(int key, SeekOp op, const Row& pos, std::int64_t pos_recno, std::int64_t& recno, Row* row) override;
  StoreCode get_equal(int key, const Row& probe, std::int64_t& recno, Row& row) override;
  StoreCode history(const HistoryQuery& query, std::vector<HistoryRow>& out) override;
  StoreCode load(const std::vector<std::pair<std::int64_t, Row>>& batch) override;
  StoreCode read(std::int64_t recno, Row& row) override;
  StoreCode insert(const Row& row, std::int64_t& recno) override;
  StoreCode update(std::int64_t recno, const Row& row) override;
  StoreCode remove(std::int64_t recno) override;
  StoreCode insert_many(std::span<const Row> rows, std::vector<std::int64_t>& recnos) override;
  StoreCode begin_writes() override;
  StoreCode end_writes(bool commit) override;
  StoreCode try_hold(std::int64_t recno, bool force, HoldResult& result, Row& row) override;
  StoreCode release_hold() override;
  std::int64_t held_recno() const override { return held_; }
  StoreCode totals(std::span<const int> fields, bool kept, Totals& out) override;
  bool set_seek_memo(bool on) override;
  StoreCode filter(const TextQuery* q) override;
  StoreCode filter_picked(const std::vector<std::int64_t>* recnos) override;
  StoreCode map_counts(const MapBox& box, std::vector<MapCount>& out) override;       // map_read.cpp
  StoreCode map_records(const MapBox& box, std::vector<std::int64_t>& out) override;  // map_read.cpp
  StoreCode tally(std::size_t t, std::vector<TallyRow>& out) override;
  StoreCode check(CheckReport& out) override;  // sql_check.cpp
  StoreCode repair() override;
  void set_inspecting(bool on) override { inspecting_ = on; }
  // ---- waypoints (sql_waypoints.cpp) ----
  StoreCode add_waypoints(std::span<const Waypoint> batch, bool keep_ids) override;
  StoreCode waypoints(const WaypointQuery& q, std::vector<Waypoint>& out) override;
  StoreCode count_waypoints(std::int64_t& n) override;
  StoreCode delete_waypoints(const std::string& source, std::int64_t& n) override;

 protected:
  // ---- for check and repair (sql_check.cpp) ----
  // The whole file's pages read and checked, each fault found a line; `done` false where the
  // engine has no such check.
  virtual StoreCode page_check(std::vector<std::string>& /*faults*/, bool& done) {
    done = false;
    return kOk;
  }
  // The catalogue's objects that are missing or differ from the layout's, by name.
  virtual StoreCode schema_faults(std::vector<std::string>& wrong) = 0;
  // Whether the text index holds the words of the records; each difference a line.
  virtual StoreCode text_check(std::vector<std::string>& faults);
  virtual StoreCode run_sql(const std::string& sql) = 0;  // a statement without answer
  virtual int stations_open() { return -1; }              // other handles on the file; -1 unknown
  // Whether the object was found, its name put on `wrong` (when given) if not.
  static bool noted(bool found, const SchemaObject& o, std::vector<std::string>* wrong) {
    if (!found && wrong) wrong->push_back(o.name);
    return found;
  }
  StoreCode count_of(const std::string& sql, std::int64_t& n, std::int64_t* second = nullptr);
  bool inspecting_ = false;  // opened by a check: nothing written, not even this station's marks

 private:
  struct CheckRun;
  void check_kept(CheckRun& run);
  void check_tallies(CheckRun& run);
  void check_slots(CheckRun& run);
  void check_history(CheckRun& run);
  void check_companion(CheckRun& run);
  void check_waypoints(CheckRun& run);
  void check_map(CheckRun& run);

 protected:
  SqlFile(const FileDef& def, const SqlDialect& dialect) : core_(def, dialect) {}

  // ---- the engine's connection ----
  virtual StoreCode usable() = 0;                // open, the same file, the connection alive
  virtual StoreCode begin() = 0;                 // a write transaction (also finds a replaced file)
  virtual StoreCode finish(StoreCode code) = 0;  // commits when code is kOk, else rolls back
  virtual void rollback() = 0;
  // A run of writes' transaction (begin_writes .. end_writes): by default the file's own.
  virtual StoreCode begin_run() { return begin(); }
  virtual StoreCode end_run_writes(bool commit) {
    if (commit) return finish(kOk);
    rollback();
    return kOk;
  }
  // Serialises writers of one kind across stations, where the transaction does not already.
  virtual StoreCode lock_writes(const char* /*what*/) { return kOk; }
  virtual StoreCode check_replaced() { return kOk; }  // before a write outside a transaction
  // Told when a write of records (not a hold) enters its transaction, for engines that tell
  // other stations at the commit.
  virtual void note_write() {}
  // Keeps other writers off the row until the transaction ends, where the engine needs it
  // (row_lock() not empty), so the history's before is the row the write replaces.
  virtual bool locks_rows() const { return false; }
  virtual StoreCode station_alive(std::int64_t station, bool& alive) = 0;

  // Runs a statement, prepared once under `name` (empty: made for this call alone), with
  // `values` bound; every row answered goes to `each` until it returns false; `changed`
  // receives whether a row was written. A write may wait for other stations' locks.
  virtual StoreCode call(const std::string& name, MakeSql sql, std::span<const SqlValue> values, EachRow each,
                         bool* changed, bool write) = 0;
  // A pass: the rows of seek_text(key, op, full, ...) from the position on, handed out one
  // after another (an open statement, or batches asked for ahead); step gives null at the end.
  virtual StoreCode stream_open(int key, SeekOp op, const Row& pos, std::int64_t pos_recno) = 0;
  virtual StoreCode stream_step(const SqlRow*& row) = 0;
  virtual void close_stream() = 0;
  // Whether a full read through a search starts its pass at once (where each statement sets
  // the search up anew, a page is then one statement).
  virtual bool streams_searches() const { return false; }
  // Records one add statement writes: 1 where a statement costs no round trip, else many.
  virtual std::size_t rows_per_insert() const { return 1; }
  // A load into an empty file: drops what build() makes again once after the last batch.
  virtual StoreCode drop_for_load() = 0;
  // A load's rows (record numbers ascending from `next`, checked), the numbers skipped as
  // free slots, within the load's transaction; by default with the statements of a write.
  virtual StoreCode load_rows(const std::vector<std::pair<std::int64_t, Row>>& batch, std::int64_t next);

  // Runs `id` with `values`, then (when given) the row's columns(); `first` receives the
  // first column of the first row answered, `changed` whether a row was written.
  StoreCode run(SqlStmt id, std::initializer_list<SqlValue> values, const Row* row, std::int64_t* first,
                bool* changed) {
    return run_list(id, std::span<const SqlValue>(values.begin(), values.size()), row, first, changed);
  }
  StoreCode run_list(SqlStmt id, std::span<const SqlValue> values, const Row* row, std::int64_t* first,
                     bool* changed = nullptr);
  StoreCode read_row(std::int64_t recno, Row& row);  // 35 when none
  // query: the one text parameter (a search's), or none.
  StoreCode totals_row(const std::string& sql, std::size_t sums, Totals& out, const std::string* query);
  // Every row of `sql`: the group (a text `width` wide when `text`, else a number), the count
  // and `sums` sums.
  StoreCode tally_rows(const std::string& sql, bool text, int width, std::size_t sums, std::vector<TallyRow>& out);
  std::int64_t kept_rows();  // -1 when they cannot be counted

  // Inserts rows under the numbers given, each as insert() would (memo included).
  StoreCode insert_rows(std::span<const Row> rows, const std::int64_t* recnos);

  // ---- row values ----
  void column_value(const SqlRow& r, int col, int field, FieldValue& v) const { column_of(r, col, field, v); }
  // The record of a row (its number in column 0), decoded by the row's own type.
  void fetch_row(const SqlRow& r, Row& row, bool memo = true) const { r.fetch(*this, row, memo); }

 public:
  // What an engine's row calls back with itself (SqlRow::fetch), so no column is read through
  // a virtual call on a pass's every row.
  template <class R>
  void decode_row(const R& r, Row& row, bool memo) const {
    const FileDef& def = core_.def();
    row.resize(def.fields.size());
    int col = 1;
    for (int c : core_.fields_read(memo)) column_of(r, col++, c, row[static_cast<std::size_t>(c)]);
    if (!memo && core_.memo() >= 0) blank_memo(row);
    if (!core_.has_companion()) return;
    if (memo && !r.null(col)) {
      for (int c : core_.companions()) column_of(r, ++col, c, row[static_cast<std::size_t>(c)]);
      return;
    }
    for (int c : core_.companions()) blank_field(row, c);
  }

 protected:
  template <class R>
  void column_of(const R& r, int col, int field, FieldValue& v) const {
    const FieldDef& f = core_.def().fields[static_cast<std::size_t>(field)];
    if (f.type == FieldType::String) {
      const std::string_view t = r.text(col);
      from_stored(t.data(), t.size(), static_cast<std::size_t>(f.width), v.text);
      v.num = 0;
    } else {
      v.num = r.num(col);
    }
  }
  void blank_memo(Row& row) const;
  void blank_field(Row& row, int field) const;
  // The values a seek binds: the position, the limit (when not 0), the search.
  void seek_values(int key, SeekOp op, const Row& pos, std::int64_t pos_recno, long limit,
                   std::vector<SqlValue>& out) const;
  std::string seek_text(int key, SeekOp op, bool full, SeekRows rows) const {
    return filtering_ ? core_.text_seek_sql(key, op, full, rows, picked_) : core_.seek_sql(key, op, full, rows);
  }
  // A read's statement name: kind 'n' a seek for the record number, 'f' a full seek, 'a' a
  // pass, 'b' a pass's batch, 'e' a read by key value.
  const std::string& seek_name(char kind, int key, SeekOp op) const;
  // Drops the pass: every call that does not go on with it, and end_pass().
  void end_stream() {
    pass_ = Pass{};
    close_stream();
  }

  std::string sql_of(SqlStmt id) const;
  static const char* stmt_name(SqlStmt id);
  void bind_columns(std::vector<SqlValue>& values, const Row& row, std::deque<std::string>& memo) const;
  StoreCode run_history_rows(std::size_t n, std::span<const SqlValue> values);  // history_rows_sql(n)
  StoreCode drop_my_hold() { return run(SqlStmt::HoldDrop, {{station_}}, nullptr, nullptr, nullptr); }

  SqlCore core_;
  std::int64_t station_ = 0;  // this handle's station number
  std::int64_t held_ = 0;     // the record it holds
  // begin_writes: every write joins one open transaction until end_writes. Writers of the
  // file wait for it, so the adds' lock is taken once and new numbers are counted on.
  bool writes_run_ = false;
  bool run_locked_ = false;          // the run took the adds' lock and dropped this station's hold
  std::int64_t run_next_ = 0;        // the run's next new record number, 0 before its first add
  bool run_history_locked_ = false;  // the run took the history's lock
  void end_run() {                   // also when the engine closed
    writes_run_ = run_locked_ = run_history_locked_ = false, run_next_ = 0;
    staged_ = 0;
  }

  // Engines where a statement's triggers cost the same for one row as for many (statement
  // triggers over transition tables) put a batch of adds aside in the transaction and write
  // all that are put aside in one go before anything else reads or writes the file and before
  // the commit: in a run, one trigger pass for the whole run instead of one a batch, whose
  // row versions of the kept rows would pile up in the one transaction and slow down every
  // batch after. The history's ids and times are taken as write_add_history takes them.
  virtual bool stages_adds() const { return false; }
  // Puts the adds aside (first: staged_ is 0), history ids from first_id, times in `at`.
  virtual StoreCode stage_rows(std::span<const Row> /*rows*/, const std::int64_t* /*recnos*/, std::int64_t /*first_id*/,
                               std::span<const std::string> /*at*/, bool /*first*/) {
    return kAccessDenied;
  }
  // The rows put aside into the file, the text index and the history, ids first_id on, and
  // the history pruned as write_history's prune after them would (binds: oldest time kept,
  // lowest id kept, rows at most): a history row that prune would take is not written.
  virtual StoreCode move_staged(const std::string& /*oldest*/, std::int64_t /*lowest*/, std::int64_t /*rows*/,
                                std::int64_t /*first_id*/) {
    return kOk;
  }
  StoreCode flush_adds();    // move_staged, when any are put aside
  StoreCode ready();         // usable(), the adds put aside written
  std::int64_t staged_ = 0;  // adds put aside

  StoreCode write_memo(std::int64_t recno, const Row& row);
  // The companion row: put when any of its fields is set, else taken out (`fresh`: a new
  // number, which has none).
  StoreCode write_companion(std::int64_t recno, const Row& row, bool fresh);
  // The companion fields of a history row (id), when either side has any set.
  StoreCode write_companion_history(std::int64_t id, const Row* before, const Row* after);
  StoreCode write_words(std::int64_t recno, const Row& row);

  bool filtering_ = false;  // reads go through a text search
  bool picked_ = false;     // ... or through a pick of records
  std::string match_;       // its query, in the engine's syntax (a pick: its numbers)

  // ---- history ----
 public:
  void set_history(const HistoryConfig& config) override { hist_ = config; }
  const HistoryRow* last_write() const override { return last_.id ? &last_ : nullptr; }

 protected:
  // The record as the write finds it, in the write's transaction: the history's before.
  StoreCode read_before(std::int64_t recno, Row& before);
  // Adds the write's history row and prunes a few old ones, in the write's transaction.
  StoreCode write_history(HistoryOp op, std::int64_t recno, const Row* before, const Row* after);
  // The adds' history rows of a batch, a few statements for the lot, pruned once.
  StoreCode write_add_history(std::span<const Row> rows, const std::vector<std::int64_t>& recnos);
  // After finish(): the row counts as written only when its transaction is.
  void history_done(StoreCode code);
  StoreCode stage_adds(std::span<const Row> rows, const std::vector<std::int64_t>& recnos);
  void pend_last_add(std::int64_t id, std::string at, std::int64_t recno, const Row& row);
  void bind_history_side(std::vector<SqlValue>& values, const Row* row, std::deque<std::string>& memo) const;

  HistoryConfig hist_;
  HistoryRow pending_, last_;

 private:
  // Where a pass stands: armed after a full read it may go on from, open once it runs.
  struct Pass {
    bool armed = false, open = false;
    int key = -2;
    bool forward = true;
    std::int64_t last = 0;            // record number last handed out
    const SqlRow* pending = nullptr;  // a row stepped to, not handed out yet
  };
  StoreCode seek_on(bool forward, const Row& pos, std::int64_t pos_recno, std::int64_t& recno, Row* row);
  StoreCode seek_streamed(int key, SeekOp op, const Row& pos, std::int64_t pos_recno, std::int64_t& recno, Row& row);
  void arm(int key, bool forward, std::int64_t recno) { pass_ = Pass{true, pass_.open, key, forward, recno, nullptr}; }
  Pass pass_;
  mutable std::vector<std::string> seek_names_;  // made once each: a seek is on the hot path
  std::vector<SqlValue> values_;                 // a seek's bound values, kept from call to call
  // A write's transaction: its own, or the run's.
  StoreCode start() {
    const StoreCode code = writes_run_ ? kOk : begin();
    if (code == kOk) note_write();
    return code;
  }
  StoreCode end(StoreCode code) { return writes_run_ ? code : finish(code); }
  StoreCode lock_adds();
  StoreCode change(std::int64_t recno, const Row* row);
  StoreCode write_parts(std::int64_t recno, const Row& row);
  StoreCode remove_parts(std::int64_t recno);
  StoreCode new_number(std::int64_t& got, bool& free_left);
  std::int64_t stage_next_id_ = 0;  // the next history id of the adds put aside
  std::string stage_oldest_;        // the prune's oldest time kept, as of the last put aside
};

}  // namespace dt
