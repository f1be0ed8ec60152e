#pragma once
// What both SQL engines share, written once: the statements a record file runs, made from its
// layout; the objects its schema consists of, in the order an opening checks them and with
// the code each gives when it is missing or changed; and the rules over them (which totals
// the kept row answers, how ADD picks its record number). An engine brings a dialect (how
// it writes parameters, folds case and names its objects) and its connection.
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
#include "runtime/store/tally_sql.h"

namespace dt {

struct TextQuery;

// The parts of a file's schema besides the record table itself.
enum class SqlPart { Memo, FreeSlots, Holds, Key, Kept, History, Text, Tally };

// One object of a file's schema: an opening compares the engine's stored defining text with
// `sql`; a missing or different one gives `wrong`.
struct SchemaObject {
  enum Kind { Table, Index, Trigger, View };
  SqlPart part;
  Kind kind;
  std::string name;  // as the catalogue names it
  std::string sql;   // defining text (a trigger's may be several statements)
  StoreCode wrong;   // 73 for the memo, 46 (BUILD makes it again) for the rest
};

// A table the engine's triggers keep in step with the record table in each write's own
// transaction: the record count and the sums of some number fields.
struct KeptTable {
  std::string table;              // quoted, qualified name
  std::string name;               // as the catalogue names it
  std::vector<std::string> sums;  // quoted column names of the record table
};

class SqlDialect {
 public:
  virtual ~SqlDialect() = default;
  virtual std::string param(int n) const = 0;  // the statement's n-th bound value
  // Names, quoted and qualified as statements use them.
  virtual std::string table() const = 0;
  virtual std::string memo_table() const = 0;  // empty: the memo is a column of the record's row
  virtual std::string free_table() const = 0;
  virtual std::string holds_table() const = 0;
  virtual std::string kept_table() const = 0;
  virtual std::string history_table() const = 0;
  virtual std::string object_name(SqlPart part, std::size_t key = 0) const = 0;  // as the catalogue has it
  virtual std::string drop_sql(const SchemaObject& o) const = 0;                 // if it exists
  // Column definitions.
  virtual std::string recno_column() const = 0;
  virtual std::string column_type(FieldType type, bool memo_table) const = 0;
  virtual std::string nullable_type(FieldType type) const = 0;  // a history column: NULL for no such side
  virtual std::string row_lock() const = 0;  // after a SELECT: what locks its rows for the transaction
  virtual std::string table_options() const = 0;
  // Keys: how a key column compares (case folding) and how a bound value is folded to match.
  virtual std::string key_term(const std::string& column, bool string) const = 0;
  virtual std::string probe_term(const std::string& param, bool string) const = 0;
  virtual std::string not_equal() const = 0;  // the text between a column and its empty value
  virtual bool recno_in_index() const = 0;    // the record number as the index's last column
  // Triggers that keep a kept table in step.
  virtual std::vector<SchemaObject> kept_triggers(const KeptTable& kept) const = 0;

  // The text index of the layout's text fields: its objects, checked and made again like the
  // keys (46 when one is missing or differs). Where they keep it themselves (triggers) the
  // program writes no words; else every write also puts its words (text_put_sql: recno,
  // sort, words) or takes them out (text_delete_sql: recno).
  virtual std::vector<SchemaObject> text_objects() const = 0;
  virtual bool words_by_program() const = 0;
  virtual std::string text_put_sql() const = 0;
  virtual std::string text_delete_sql() const = 0;
  // How a search reads: the index joined to the record table "t", the index's sort order
  // (the layout's text order, then the record number), a match of the query in param, and
  // the record numbers that match.
  virtual std::string text_from() const = 0;
  virtual std::string text_sort() const = 0;
  virtual std::string text_match(const std::string& param) const = 0;
  virtual std::string text_recnos(const std::string& param) const = 0;
  virtual std::string text_query(const TextQuery& q) const = 0;  // the query in the engine's syntax
  // The kept tallies (tally_sql.h): their SQL flavour, and a catalogue name as statements use it.
  virtual TallyDialect tally_dialect() const = 0;
  virtual std::string object_ref(const std::string& name) const = 0;
};

// How many rows a seek's statement hands back.
enum class SeekRows { One, All, Bound };  // Bound: a LIMIT given as the last parameter

class SqlCore {
 public:
  SqlCore(const FileDef& def, const SqlDialect& dialect);

  const FileDef& def() const { return def_; }
  int memo() const { return memo_; }
  // Fields kept as columns of the record table, in the order every statement lists them.
  const std::vector<int>& columns() const { return cols_; }
  bool memo_in_row() const { return memo_ >= 0 && d_.memo_table().empty(); }
  std::string column(int field) const;  // quoted
  // Whether cursor steps (seek_sql) read the memo; reads by number or key always do. A pass
  // that shows no memo (a report, a browse page) turns it off: the notes are most of a row.
  bool seek_memo() const { return seek_memo_ || memo_ < 0; }
  void set_seek_memo(bool on) { seek_memo_ = on; }
  // The fields a read's row carries after the record number, in its column order.
  const std::vector<int>& fields_read(bool memo) const { return memo || memo_ < 0 ? read_all_ : read_bare_; }

  // ---- schema ----
  std::string table_sql() const;
  // Every other object, in checking order: memo, free slots, holds, keys, kept totals.
  std::vector<SchemaObject> objects() const;
  std::string index_sql(std::size_t k) const;
  std::string kept_fill_sql() const;  // fills the kept row from the records
  bool keeps_totals() const { return !def_.kept_sums.empty(); }
  std::string kept_rows_sql() const;  // the number of kept rows: one when intact
  TallySql tallies() const;           // the kept tallies' table and triggers (object_name(Tally))
  // What CREATE (everything after the record table, `redo` null) or BUILD runs in one
  // transaction; `made(o, out)` may add the engine's own statements after each object is
  // made. BUILD makes again the objects `redo` marks (by place in objects(), as
  // check_parts gives them) and fills what it made; free slots and history are data, only
  // made when missing.
  template <class Made>
  std::vector<std::string> parts_sql(const std::vector<bool>* redo, Made made) const {
    std::vector<std::string> out;
    const auto objs = objects();
    auto on = [&](std::size_t i) { return !redo || (i < redo->size() && (*redo)[i]); };
    auto data = [](const SchemaObject& o) { return o.part == SqlPart::FreeSlots || o.part == SqlPart::History; };
    if (redo)
      for (std::size_t i = 0; i < objs.size(); ++i)
        if (on(i) && objs[i].part != SqlPart::Memo && !data(objs[i])) out.push_back(d_.drop_sql(objs[i]));
    for (std::size_t i = 0; i < objs.size(); ++i) {
      const SchemaObject& o = objs[i];
      if (!on(i) || (redo && o.part == SqlPart::Memo)) continue;
      if (redo && data(o)) out.push_back("CREATE TABLE IF NOT EXISTS" + o.sql.substr(sizeof("CREATE TABLE") - 1));
      else out.push_back(o.sql);
      made(o, out);
    }
    if (keeps_totals() && remakes(redo, SqlPart::Kept)) out.push_back(kept_fill_sql());
    if (remakes(redo, SqlPart::Tally))
      for (std::string& f : tallies().fill()) out.push_back(std::move(f));
    return out;
  }
  // While set, a BUILD plan makes every derived part again (keys, kept totals, text index,
  // tallies, hold marks), whatever the checks found: a repair of figures that only look sound.
  void set_remake_derived(bool on) { remake_derived_ = on; }
  // Whether parts_sql(redo) makes any object of the part (null: CREATE, all of them).
  bool remakes(const std::vector<bool>* redo, SqlPart part) const;

  // ---- the text index ----
  bool has_text() const { return !def_.text_fields.empty(); }
  bool words_by_program() const { return has_text() && d_.words_by_program(); }
  const SqlDialect& dialect() const { return d_; }
  // A seek through a search: the matches from the position on, in the text order (the
  // position is then text_position()) or else the key's. The query is the last parameter.
  std::string text_seek_sql(int key, SeekOp op, bool full, SeekRows rows = SeekRows::One) const;
  std::string text_totals_sql(std::span<const int> fields) const;  // the query as parameter 1
  // Where a record stands in the text order: its order field above its record number.
  std::int64_t text_position(const Row& row, std::int64_t recno) const;
  std::string words_of(const Row& row) const;  // the words to index, as the engine takes them

  // ---- statements ----
  std::string seek_sql(int key, SeekOp op, bool full, SeekRows rows = SeekRows::One) const;
  std::string equal_sql(std::size_t k) const;
  std::string read_sql() const;
  std::string insert_sql() const;                    // recno, then columns()
  std::string insert_rows_sql(std::size_t n) const;  // n records in one statement, each as insert_sql's
  std::string update_sql() const;                    // recno, then columns()
  std::string delete_sql() const;
  std::string memo_put_sql() const;  // recno, memo text
  std::string memo_delete_sql() const;
  // ADD takes the lowest free slot, else the number after the highest in use.
  std::string free_take_sql() const;
  std::string next_recno_sql() const;
  std::string free_put_sql() const;
  std::string hold_owner_sql() const;
  std::string hold_put_sql() const;   // recno, station
  std::string hold_drop_sql() const;  // station
  // History (runtime/store/history.h). Insert binds: at, station, run, op, recno, then every
  // field before, then every field after (layout order, memo included; NULL for a side the
  // operation has not), and hands back the new id. Prune binds: oldest time kept, lowest id
  // kept. Select (newest first) binds: before_id (0: none), since ('' : none), station ('' :
  // all), limit; its columns are id, at, station, run, op, recno, then the fields as bound.
  std::string history_insert_sql() const;
  std::string history_prune_sql() const;  // binds: oldest time, lowest id kept, rows at most
  std::string history_last_sql() const;
  std::string history_rows_sql(std::size_t n) const;  // n rows, each: id, then history_insert_sql's binds
  std::string history_select_sql() const;
  std::string lock_row_sql() const;
  static constexpr int kHistoryFieldsAt = 6;
  // Count and sums of `fields`; from the kept row when `kept` (see use_kept).
  std::string totals_sql(std::span<const int> fields, bool kept) const;
  // Whether the kept row answers for these fields.
  bool use_kept(std::span<const int> fields, bool allowed) const;
  // Every statement a cursor step runs, with the batches' bounded form when `bounded`.
  std::vector<std::string> navigation_sql(bool bounded) const;

  // The checks of an opening in their order, over the engine's catalogue: `found(o)` tells
  // whether o is there as described; `kept_rows()` how many rows the kept table holds. With
  // `redo`, every check runs and it receives what BUILD makes again (see parts_sql): what
  // failed, all of a part whose rows follow the records' (kept totals, text index, tallies)
  // when any of it failed, as it may have missed writes; and the keys when nothing failed,
  // so a BUILD asked for anyway still makes them afresh.
  template <class Found, class KeptRows>
  StoreCode check_parts(Found found, KeptRows kept_rows, std::vector<bool>* redo = nullptr) const {
    const auto objs = objects();
    StoreCode code = kOk;
    std::vector<bool> failed(objs.size());
    for (std::size_t i = 0; i < objs.size(); ++i) {
      if (found(objs[i])) continue;
      if (!redo) return objs[i].wrong;
      if (code == kOk) code = objs[i].wrong;
      failed[i] = true;
    }
    bool kept_wrong = false;
    if (keeps_totals() && (code == kOk || redo) && !part_failed(objs, failed, SqlPart::Kept) && kept_rows() != 1) {
      kept_wrong = true;
      if (code == kOk) code = kKeyFileRebuild;
    }
    if (redo) *redo = rebuild_plan(objs, std::move(failed), kept_wrong);
    return code;
  }

  // Whether the file was written before a part that later came in (history, tally, text
  // index): that part's table is not there at all, while a damaged part is there but wrong.
  // `exists(name)` tells whether the catalogue has an object of that name.
  template <class Exists>
  bool lacks_added_part(Exists exists) const {
    for (const SchemaObject& o : objects())
      if ((o.part == SqlPart::History || o.part == SqlPart::Tally || o.part == SqlPart::Text) &&
          o.kind == SchemaObject::Table && !exists(o.name))
        return true;
    return false;
  }

  static std::string memo_text(std::string text);  // without its trailing blanks
  static std::string quote(const std::string& ident);

 private:
  const FieldDef& field(int i) const { return def_.fields[static_cast<std::size_t>(i)]; }
  bool is_string(int i) const { return field(i).type == FieldType::String; }
  std::string key_condition(std::size_t k, const char* qual) const;
  std::string key_columns(std::size_t k, const char* qual, const char* dir) const;
  std::string select_full(bool memo) const;
  std::string column_list() const;  // "recno, cols"
  std::string history_sql() const;
  std::string history_columns(bool typed) const;  // ", b_DATE ..., a_DATE ..."
  static bool part_failed(const std::vector<SchemaObject>& objs, const std::vector<bool>& failed, SqlPart part);
  std::vector<bool> rebuild_plan(const std::vector<SchemaObject>& objs, std::vector<bool> failed,
                                 bool kept_wrong) const;

  const FileDef& def_;
  const SqlDialect& d_;
  int memo_ = -1;
  std::vector<int> cols_;
  std::vector<int> read_all_, read_bare_;
  bool seek_memo_ = true;
  bool remake_derived_ = false;
};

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
  HistoryLast
};
inline constexpr std::size_t kSqlStmts = 18;

// A bound value: a number, or a text the engine stores in its own form (code page 437 record
// text), or as it is (`raw`: UTF-8 from the environment), or NULL.
struct SqlValue {
  std::int64_t num = 0;
  const std::string* text = nullptr;
  bool raw = false;
  bool null = false;
};

// The rules of writing, holding and counting, written once over an engine's connection: how
// ADD reuses slots, that each write is one transaction that also lets go of this station's
// hold, how a hold is taken from a station that is gone, where the totals come from.
class SqlFile : public FileBackend {
 public:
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
  StoreCode tally(std::size_t t, std::vector<TallyRow>& out) override;
  StoreCode check(CheckReport& out) override;  // sql_check.cpp
  StoreCode repair() override;
  void set_inspecting(bool on) override { inspecting_ = on; }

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

 protected:
  SqlFile(const FileDef& def, const SqlDialect& dialect) : core_(def, dialect) {}

  // ---- the engine's connection ----
  virtual StoreCode usable() = 0;                // open, the same file, the connection alive
  virtual void end_stream() = 0;                 // drops the open read of a pass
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
  // Runs `id` with `values`, then (when given) the row's columns(); `first` receives the
  // first column of the first row answered, `changed` whether a row was written.
  virtual StoreCode run(SqlStmt id, std::initializer_list<SqlValue> values, const Row* row, std::int64_t* first,
                        bool* changed) = 0;
  // The same with a list made at run time (the history's rows) and no row.
  virtual StoreCode run_list(SqlStmt id, std::span<const SqlValue> values, std::int64_t* first) = 0;
  // history_rows_sql(n) with `values`.
  virtual StoreCode run_history_rows(std::size_t n, std::span<const SqlValue> values) = 0;
  virtual StoreCode read_row(std::int64_t recno, Row& row) = 0;  // 35 when none
  // query: the one text parameter, stored form (a search's), or none.
  virtual StoreCode totals_row(const std::string& sql, std::size_t sums, Totals& out, const std::string* query) = 0;
  // Every row of `sql`: the group (a text `width` wide when `text`, else a number), the count
  // and `sums` sums.
  virtual StoreCode tally_rows(const std::string& sql, bool text, int width, std::size_t sums,
                               std::vector<TallyRow>& out) = 0;

  // Inserts rows under the numbers given, each as insert() would (memo included); engines
  // whose statements are round trips put many in one.
  virtual StoreCode insert_rows(std::span<const Row> rows, const std::int64_t* recnos);

  std::string sql_of(SqlStmt id) const;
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
  StoreCode write_words(std::int64_t recno, const Row& row);

  bool filtering_ = false;  // reads go through a text search
  std::string match_;       // its query, in the engine's syntax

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
  // A write's transaction: its own, or the run's.
  StoreCode start() {
    const StoreCode code = writes_run_ ? kOk : begin();
    if (code == kOk) note_write();
    return code;
  }
  StoreCode end(StoreCode code) { return writes_run_ ? code : finish(code); }
  StoreCode lock_adds();
  StoreCode new_number(std::int64_t& got, bool& free_left);
  std::int64_t stage_next_id_ = 0;  // the next history id of the adds put aside
  std::string stage_oldest_;        // the prune's oldest time kept, as of the last put aside
};

}  // namespace dt
