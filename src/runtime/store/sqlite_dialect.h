#pragma once
// How SQLite files spell the shared statements (sql_core.h). On disk, FINDS.DAT as the
// example (readable with the plain sqlite3 shell; the test SchemaMap holds these names to
// what the layout makes):
//   FIN(recno INTEGER PRIMARY KEY, DATE INTEGER NOT NULL, LOCATION TEXT NOT NULL COLLATE
//       NOCASE, ...) WITHOUT ROWID
//     numbers as integers (DECIMAL scaled: VALUE 1234 is $12.34), strings as UTF-8 of their
//     code page 437 text, full width with trailing spaces
//   FIN_NOTES(recno, NOTES)          the memo, a row only when it is not blank
//   FIN_BY_DATE ... FIN_BY_VALUE     the keys: partial indexes leaving out all-empty entries
//   free_slot(recno)                 deleted record numbers, reused by ADD
//   hold_mark(recno, station)        held records; station = a lock byte in FINDS.DAT.LCK
//   kept_totals(n, DEPTH, VALUE)     record count and sums, kept by the triggers kept_add,
//                                    kept_put and kept_del in each write's own transaction
//   history(id, at, station, run, op, recno, b_DATE ..., a_DATE ...)
//                                    one row per write, in the write's own transaction
//   FIN_TEXT                         the text index: FTS5 over the view FIN_TEXT_SOURCE
//                                    (location, item, detector, notes), external content,
//                                    kept by the triggers text_* and memo_* in each write's
//                                    transaction; its rowid is DATE * 2^32 + recno, so the
//                                    matches come in date order straight from the index:
//     SELECT rowid & 4294967295 FROM FIN_TEXT WHERE FIN_TEXT MATCH '"merc"*' ORDER BY rowid
//   tally(tally, num, txt, n, ...)   the kept tallies, kept by the triggers tally_add,
//                                    tally_del and tally_put
//   position(recno, LATITUDE, ...)   the findspot fields, a row only when any is set; the
//                                    trigger position_del takes it with its record
//   position_history(id, b_LATITUDE ..., a_LATITUDE ...)  the same in a history row (by
//                                    its id, taken with it by position_history_del)
//   waypoint(id, name, time, latitude, longitude, elevation, comment, kind, source)
//                                    GPS files' waypoints and track points (waypoints.h),
//                                    time UTC text, indexed by waypoint_time
//   map_count(zoom, x, y, n)         the map's finds per cell at three zooms, kept by the
//                                    triggers map_count_add, _del and _put on position,
//                                    whose index position_at the finer zooms read
//   FINDS.DAT.LCK                    the stations' locks (sqlite_lock.h)
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "runtime/store/layout.h"
#include "runtime/store/sql_core.h"
#include "runtime/store/text_search.h"

namespace dt {

// How SQLite files spell the shared statements: ?N parameters, strings compared NOCASE by
// their column, the memo in a table of its own, companions under fixed names.
class SqliteDialect final : public SqlDialect {
 public:
  explicit SqliteDialect(const FileDef& def)
      : SqlDialect(def, '?',
                   {def.memo_field() < 0
                        ? std::string()
                        : std::string(def.prefix) + "_" + def.fields[static_cast<std::size_t>(def.memo_field())].label,
                    "free_slot", "hold_mark", std::string(def.prefix) + "_", "kept_totals",
                    std::string(def.prefix) + "_TEXT", "history", "tally", ""}) {}
  std::string drop_trigger_sql(const std::string& name) const override { return "DROP TRIGGER IF EXISTS " + name; }
  std::string table() const override { return SqlCore::quote(def_.prefix); }
  std::string memo_table() const override { return SqlCore::quote(object_name(SqlPart::Memo, 0)); }
  std::string free_table() const override { return "free_slot"; }
  std::string holds_table() const override { return "hold_mark"; }
  std::string kept_table() const override { return "kept_totals"; }
  std::string history_table() const override { return "history"; }
  std::string recno_column() const override { return "recno INTEGER PRIMARY KEY"; }
  std::string column_type(FieldType type, bool memo_table) const override;
  std::string nullable_type(FieldType type) const override { return type == FieldType::String ? "TEXT" : "INTEGER"; }
  std::string row_lock() const override { return {}; }  // BEGIN IMMEDIATE: one writer at a time
  // Without rowid, the record number is the key's true last column, so the row-value seeks
  // (key values, record number) stay one index search even among many equal keys.
  std::string table_options() const override { return " WITHOUT ROWID"; }
  std::string key_term(const std::string& column, bool) const override { return column; }
  std::string probe_term(const std::string& param, bool) const override { return param; }
  std::string not_equal() const override { return "<>"; }
  bool recno_in_index() const override { return false; }
  // Row triggers: each record written moves the one kept row by its own values.
  std::vector<SchemaObject> kept_triggers(const KeptTable& kept) const override;
  std::unique_ptr<TallySql> tallies() const override;
  std::unique_ptr<MapSql> maps() const override;
  std::string object_ref(const std::string& name) const override { return SqlCore::quote(name); }
  std::string cascade_sql(const std::string& name, const std::string& table, const std::string& target,
                          const std::string& column) const override {
    return "CREATE TRIGGER " + SqlCore::quote(name) + " AFTER DELETE ON " + table + " BEGIN DELETE FROM " + target +
           " WHERE " + column + " = OLD." + column + "; END";
  }

  // The text index: an FTS5 table whose content is a view of the record and its memo, so
  // the words take no second copy of the text. The triggers hand FTS5 the old values to take
  // out ('delete') and the new ones to put in. A memo is written after its record (which
  // went in with the memo it had, none for a new one), so its own triggers redo the entry.
  bool words_by_program() const override { return false; }
  std::string text_put_sql() const override { return {}; }
  std::string text_delete_sql() const override { return {}; }
  std::string text_table() const { return SqlCore::quote(object_name(SqlPart::Text, 0)); }
  std::string text_source() const { return std::string(def_.prefix) + "_TEXT_SOURCE"; }  // the view it reads
  // Fills a new text index in one pass in its rowid order: FTS5 writes out what it holds
  // whenever a rowid comes below the last one, which in the records' order is at almost
  // every record. The padding of fixed-width text gives no words; left out, less to sort.
  std::string text_fill_sql() const;
  // While the index is filled FTS5 gathers more in memory before it writes a segment (32 MB,
  // a bounded share of any file), and merges none: segments merged as they come would
  // leave the pages of those they replace free in the file. Afterwards FTS5's own settings.
  std::vector<std::string> text_fill_settings(bool filling) const;
  std::string text_from() const override;
  std::string text_sort() const override { return "f.rowid"; }
  std::string text_match(const std::string& param) const override { return text_table() + " MATCH " + param; }
  std::string text_recnos(const std::string& param) const override;
  std::string text_query(const TextQuery& q) const override { return fts5_match(q); }
  std::string picked_list(const std::vector<std::int64_t>& recnos) const override;
  std::string picked_recnos(const std::string& param) const override {
    return "SELECT value FROM json_each(" + param + ")";
  }

  std::vector<SchemaObject> text_objects() const override;
};

}  // namespace dt
