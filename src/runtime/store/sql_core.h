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
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/errors.h"
#include "runtime/store/history.h"
#include "runtime/store/layout.h"
#include "runtime/store/map_sql.h"
#include "runtime/store/tally_sql.h"

namespace dt {

struct TextQuery;

// The parts of a file's schema besides the record table itself.
enum class SqlPart { Memo, FreeSlots, Holds, Key, Kept, History, Text, Tally, Companion, Waypoints, Map };

// One object of a file's schema: an opening compares the engine's stored defining text with
// `sql`; a missing or different one gives `wrong`.
struct SchemaObject {
  enum Kind { Table, Index, Trigger, View };
  SqlPart part;
  Kind kind;
  std::string name;             // as the catalogue names it
  std::string sql;              // defining text (a trigger's may be several statements)
  StoreCode wrong;              // 73 for the memo, 46 (BUILD makes it again) for the rest
  std::string if_missing = {};  // a table of data: how BUILD makes it only where it is missing
};

// A SELECT in its parts, joined into text only to be run: a statement made from another adds
// to its parts, and no text is edited after it is made.
struct SqlSelect {
  std::string columns, from;
  std::vector<std::string> where = {};  // joined with AND
  std::string order = {}, limit = {};   // limit: " LIMIT ..." or empty
  std::string text() const;
};

// A table the engine's triggers keep in step with the record table in each write's own
// transaction: the record count and the sums of some number fields.
struct KeptTable {
  std::string table;              // quoted, qualified name
  std::string name;               // as the catalogue names it
  std::vector<std::string> sums;  // quoted column names of the record table
};

// What a dialect calls each part of a file's schema in its catalogue.
struct SchemaNames {
  std::string memo, free_slots, holds, key_prefix, kept, text, history, tally;
  std::string prefix;  // before the names of the companion table and its history
};

class SqlDialect {
 public:
  virtual ~SqlDialect() = default;
  std::string param(int n) const { return param_mark_ + std::to_string(n); }  // the n-th bound value
  // Names, quoted and qualified as statements use them.
  virtual std::string table() const = 0;
  virtual std::string memo_table() const = 0;  // empty: the memo is a column of the record's row
  virtual std::string free_table() const = 0;
  virtual std::string holds_table() const = 0;
  virtual std::string kept_table() const = 0;
  virtual std::string history_table() const = 0;
  std::string object_name(SqlPart part, std::size_t key = 0) const;  // as the catalogue has it
  // A table of the file besides the record's, e.g. "position": as the catalogue names it,
  // and as statements use it.
  std::string own_name(const std::string& name) const { return names_.prefix + name; }
  std::string own_table(const std::string& name) const { return object_ref(own_name(name)); }
  // A trigger `name` that deletes the rows of `target` whose `column` is that of a row
  // deleted from `table` (a record's companion row goes with it, whoever deletes it).
  virtual std::string cascade_sql(const std::string& name, const std::string& table, const std::string& target,
                                  const std::string& column) const = 0;
  std::string drop_sql(const SchemaObject& o) const;  // if it exists
  virtual std::string drop_trigger_sql(const std::string& name) const = 0;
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
  // A pick of records (a map's cell): the numbers as one bound value, and the numbers it holds.
  virtual std::string picked_list(const std::vector<std::int64_t>& recnos) const = 0;
  virtual std::string picked_recnos(const std::string& param) const = 0;
  // The kept tallies' statements (tally_sql.h), and a catalogue name as statements use it.
  virtual std::unique_ptr<TallySql> tallies() const = 0;
  virtual std::unique_ptr<MapSql> maps() const = 0;  // the map's kept counts (map_sql.h)
  virtual std::string object_ref(const std::string& name) const = 0;

 protected:
  SqlDialect(const FileDef& def, char param_mark, SchemaNames names)
      : def_(def), param_mark_(1, param_mark), names_(std::move(names)) {}
  const FileDef& def_;

 private:
  std::string param_mark_;
  SchemaNames names_;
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
  // The fields of the companion table (FileDef::companion), in layout order; reads that read
  // the memo read them too (a LEFT JOIN: a record without a row has them blank).
  const std::vector<int>& companions() const { return comp_; }
  bool has_companion() const { return !comp_.empty(); }
  std::string companion_table() const { return d_.own_table(def_.companion); }
  std::string companion_history_table() const { return d_.own_table(std::string(def_.companion) + "_history"); }
  bool companion_blank(const Row& row) const;
  // A file an earlier release wrote has no companion table until BUILD adds it: reads then
  // give its fields blank. Set by each opening's schema check.
  void set_companion_present(bool on) { comp_present_ = on; }
  std::string column(int field) const;  // quoted
  // Whether cursor steps (seek_sql) read the memo; reads by number or key always do. A pass
  // that shows no memo (a report, a browse page) turns it off: the notes are most of a row.
  bool seek_memo() const { return seek_memo_ || memo_ < 0; }
  void set_seek_memo(bool on) { seek_memo_ = on; }
  // The fields a read's row carries after the record number, in its column order; a read
  // with the memo then has the companion row's number (NULL: none) and companions().
  const std::vector<int>& fields_read(bool memo) const { return memo || memo_ < 0 ? read_all_ : read_bare_; }

  // ---- schema ----
  std::string table_sql() const;
  // Every other object, in checking order: memo, free slots, holds, keys, kept totals.
  std::vector<SchemaObject> objects() const;
  std::string index_sql(std::size_t k) const;
  std::string kept_fill_sql() const;  // fills the kept row from the records
  bool keeps_totals() const { return !def_.kept_sums.empty(); }
  std::string kept_rows_sql() const;                                  // the number of kept rows: one when intact
  std::unique_ptr<TallySql> tallies() const { return d_.tallies(); }  // (object_name(Tally))
  std::unique_ptr<MapSql> maps() const { return d_.maps(); }
  // What CREATE (everything after the record table, `redo` null) or BUILD runs in one
  // transaction; `made(o, out)` may add the engine's own statements after each object is
  // made. BUILD makes again the objects `redo` marks (by place in objects(), as
  // check_parts gives them) and fills what it made; tables of data (free slots, history,
  // companions: those with if_missing) are only made when missing.
  template <class Made>
  std::vector<std::string> parts_sql(const std::vector<bool>* redo, Made made) const {
    std::vector<std::string> out;
    const auto objs = objects();
    auto on = [&](std::size_t i) { return !redo || (i < redo->size() && (*redo)[i]); };
    auto data = [](const SchemaObject& o) { return !o.if_missing.empty(); };
    if (redo)
      for (std::size_t i = 0; i < objs.size(); ++i)
        if (on(i) && objs[i].part != SqlPart::Memo && !data(objs[i])) out.push_back(d_.drop_sql(objs[i]));
    for (std::size_t i = 0; i < objs.size(); ++i) {
      const SchemaObject& o = objs[i];
      if (!on(i) || (redo && o.part == SqlPart::Memo)) continue;
      out.push_back(redo && data(o) ? o.if_missing : o.sql);
      made(o, out);
    }
    if (keeps_totals() && remakes(redo, SqlPart::Kept)) out.push_back(kept_fill_sql());
    if (remakes(redo, SqlPart::Tally))
      for (std::string& f : tallies()->fill()) out.push_back(std::move(f));
    if (remakes(redo, SqlPart::Map))
      for (std::string& f : maps()->fill()) out.push_back(std::move(f));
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
  // With `picked`, the same over a pick of records (its list the last parameter).
  std::string text_seek_sql(int key, SeekOp op, bool full, SeekRows rows = SeekRows::One, bool picked = false) const;
  std::string text_totals_sql(std::span<const int> fields, bool picked = false) const;  // the query as parameter 1
  // Where a record stands in the text order: its order field above its record number.
  std::int64_t text_position(const Row& row, std::int64_t recno) const;
  std::string words_of(const Row& row) const;  // the words to index, as the engine takes them

  // ---- statements ----
  std::string seek_sql(int key, SeekOp op, bool full, SeekRows rows = SeekRows::One) const;
  std::string equal_sql(std::size_t k) const;
  std::string read_sql() const;
  std::string scan_sql(std::size_t limit) const;     // up to limit records after a record number, in its order
  std::string insert_sql() const;                    // recno, then columns()
  std::string insert_rows_sql(std::size_t n) const;  // n records in one statement, each as insert_sql's
  std::string update_sql() const;                    // recno, then columns()
  std::string delete_sql() const;
  std::string memo_put_sql() const;  // recno, memo text
  std::string memo_delete_sql() const;
  std::string companion_put_sql() const;  // recno, then companions()
  std::string companion_delete_sql() const;
  // A history row's companion fields, kept beside it under its id (the history table stays
  // as earlier releases made it): id, before's companions (NULL: none), after's.
  std::string companion_history_sql() const;
  // Orphans: companion rows of no record, companion history rows of no history row; the
  // count of both (two columns), and their deletion.
  std::string companion_orphans_sql() const;
  std::vector<std::string> companion_repair_sql() const;
  // Waypoints (FileDef::waypoints; sql_waypoints.cpp). Rows of n binds each: id, name, time,
  // latitude, longitude, elevation (NULL: none), comment, kind, source; the listing binds
  // from, to (each '' for none) and answers the same columns in time order.
  std::string waypoint_table() const { return d_.own_table("waypoint"); }
  std::string waypoint_rows_sql(std::size_t n) const;
  std::string waypoint_select_sql() const;
  std::string waypoint_delete_sql() const;  // source; answers each id taken out
  std::vector<SchemaObject> waypoint_objects() const;
  static constexpr int kWaypointColumns = 9;
  // ADD takes the lowest free slot, else the number after the highest in use.
  std::string free_take_sql() const;
  std::string next_recno_sql() const;
  std::string new_recno_sql() const;
  std::string free_put_sql() const;
  std::string hold_owner_sql() const;
  std::string hold_put_sql() const;   // recno, station
  std::string hold_drop_sql() const;  // station
  // History (runtime/store/history.h). Insert binds: at, station, run, op, recno, then every
  // field before, then every field after (layout order, memo included, companions left out
  // (companion_history_sql); NULL for a side the operation has not), and hands back the new
  // id. Prune binds: oldest time kept, lowest id
  // kept. Select (newest first) binds: before_id (0: none), since ('' : none), station ('' :
  // all), limit; its columns are id, at, station, run, op, recno, then every field before,
  // every field after (companions included, NULL where no companion row was kept).
  std::string history_insert_sql() const;
  std::string history_prune_sql() const;  // binds: oldest time, lowest id kept, rows at most
  std::string history_last_sql() const;
  std::string history_rows_sql(std::size_t n) const;  // n rows, each: id, then history_insert_sql's binds
  std::string history_select_sql() const;
  std::string lock_row_sql() const;
  static constexpr int kHistoryFieldsAt = 6;
  std::size_t history_fields() const { return def_.fields.size() - comp_.size(); }  // bound a side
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
      if ((o.part == SqlPart::History || o.part == SqlPart::Tally || o.part == SqlPart::Text ||
           o.part == SqlPart::Companion || o.part == SqlPart::Waypoints || o.part == SqlPart::Map) &&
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
  SqlSelect select_full(bool memo, std::string records = {}) const;  // records: "t" (the record table)
  // The seek's statement: its parameters (the position, then the limit) counted in n.
  SqlSelect seek_select(int key, SeekOp op, bool full, SeekRows rows, int& n) const;
  std::string limit_of(SeekRows rows, int param) const;
  std::string column_list() const;  // "recno, cols"
  std::string history_sql(const char* create) const;
  // ", b_DATE ..., a_DATE ...": the history table's own fields, or the companions
  std::string history_columns(bool typed, bool companions = false, const char* qual = "") const;
  std::vector<SchemaObject> companion_objects() const;
  static bool part_failed(const std::vector<SchemaObject>& objs, const std::vector<bool>& failed, SqlPart part);
  std::vector<bool> rebuild_plan(const std::vector<SchemaObject>& objs, std::vector<bool> failed,
                                 bool kept_wrong) const;

  const FileDef& def_;
  const SqlDialect& d_;
  int memo_ = -1;
  std::vector<int> cols_, comp_;
  std::vector<int> read_all_, read_bare_;
  bool seek_memo_ = true;
  bool remake_derived_ = false;
  bool comp_present_ = true;
};

}  // namespace dt
