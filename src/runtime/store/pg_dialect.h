#pragma once
// How PostgreSQL tables spell the shared statements (sql_core.h). In the connection's schema,
// FINDS.DAT as the example (readable with plain psql; the test SchemaMap holds these names
// to what the layout makes):
//   "FINDS"(recno bigint PRIMARY KEY, "DATE" bigint NOT NULL, "LOCATION" text COLLATE "C"
//           NOT NULL, ..., "NOTES" ...)
//     numbers as bigint (DECIMAL scaled), strings as UTF-8 of their code page 437 text at
//     full width: text, not char(n), which would drop the trailing spaces the keys compare;
//     the memo a column of the record's own row (trailing blanks dropped), so it travels
//     with the record at no extra lookup
//   "FINDS_BY_DATE" ...        the keys: indexes on lower() of the strings (ASCII letters
//                              only under "C": a-z = A-Z) and the numbers, record number
//                              last, partial (all-empty entries left out)
//   "FINDS_free"(recno)        deleted record numbers, reused by ADD
//   "FINDS_holds"(recno, station)  held records; station = a session advisory lock key
//   "FINDS_totals"(n, "DEPTH", "VALUE")  record count and sums, kept by the statement
//                              triggers FINDS_kept_add, _kept_del, _kept_put
//   "FINDS_history"(id, at, station, run, op, recno, b_DATE ..., a_DATE ...)
//                              one row per write, in the write's own transaction
//   "FINDS_text"(recno, sort, words)  the text index: the words as a tsvector, GIN-indexed
//                              (FINDS_text_words), sort = DATE * 2^32 + recno
//                              (FINDS_text_sort); each write puts its own row
//   "FINDS_tally"(tally, num, txt, n, ...)  the kept tallies, kept by statement triggers
//   "FINDS_position"(recno, "LATITUDE", ...)  the findspot fields, a row only when any is
//                              set, taken with its record by the trigger FINDS_position_del
//   "FINDS_position_history"(id, b_LATITUDE ..., a_LATITUDE ...)  the same of a history
//                              row, taken with it by FINDS_position_history_del
//   "FINDS_waypoint"(id, name, time, latitude, ...)  GPS files' waypoints (waypoints.h),
//                              indexed by time (FINDS_waypoint_time)
//   "FINDS_map_count"(zoom, x, y, n)  the map's finds per cell at three zooms, kept by
//                              statement triggers on FINDS_position (FINDS_map_count_add,
//                              _del, _put); the finer zooms read its index FINDS_position_at
// Each object carries its defining text as a comment; opening compares them (code 46 when a
// key or companion table differs), never scans the data.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "runtime/store/layout.h"
#include "runtime/store/sql_core.h"
#include "runtime/store/text_search.h"

namespace dt {

// How PostgreSQL tables spell the shared statements: $N parameters, strings folded with
// lower() under the "C" collation (ASCII letters only, as the other engine's NOCASE), the memo
// a column of the record's row, companions named after the table in the connection's schema.
class PgDialect final : public SqlDialect {
 public:
  explicit PgDialect(const FileDef& def) : PgDialect(def, table_name(def)) {}
  std::string base;    // table name: the file name without ".DAT"
  std::string schema;  // the connection's current schema, resolved at open

  std::string qualified(const std::string& name) const { return SqlCore::quote(schema) + "." + SqlCore::quote(name); }
  std::string obj(const std::string& suffix) const { return qualified(base + suffix); }

  std::string table() const override { return obj(""); }
  std::string memo_table() const override { return {}; }
  std::string free_table() const override { return obj("_free"); }
  std::string holds_table() const override { return obj("_holds"); }
  std::string kept_table() const override { return obj("_totals"); }
  std::string history_table() const override { return obj("_history"); }
  std::string drop_trigger_sql(const std::string& name) const override {
    return "DROP FUNCTION IF EXISTS " + qualified(name) + "() CASCADE";
  }
  std::string recno_column() const override { return "recno bigint PRIMARY KEY"; }
  std::string column_type(FieldType type, bool) const override;
  std::string nullable_type(FieldType type) const override { return type == FieldType::String ? "text" : "bigint"; }
  std::string row_lock() const override { return " FOR UPDATE"; }
  std::string table_options() const override { return {}; }
  std::string key_term(const std::string& column, bool string) const override;
  std::string probe_term(const std::string& param, bool string) const override;
  std::string not_equal() const override { return " <> "; }
  bool recno_in_index() const override { return true; }
  // Statement triggers: each kind of write adds what the statement changed, so a bulk COPY
  // costs one update of the kept row, not one per record.
  std::vector<SchemaObject> kept_triggers(const KeptTable& kept) const override;
  std::unique_ptr<TallySql> tallies() const override;
  std::unique_ptr<MapSql> maps() const override;
  std::string object_ref(const std::string& name) const override { return qualified(name); }
  // A statement trigger: one DELETE for the rows a statement deleted.
  std::string cascade_sql(const std::string& name, const std::string& table, const std::string& target,
                          const std::string& column) const override;

  // The text index: the words the program split and folded, as a tsvector (what the
  // 'simple' configuration gives: no stemming, no stop words), GIN-indexed, and the text
  // order (DATE * 2^32 + recno) to read the matches in; each write puts its own row.
  std::vector<SchemaObject> text_objects() const override;
  bool words_by_program() const override { return true; }
  std::string text_put_sql() const override;
  std::string text_delete_sql() const override { return "DELETE FROM " + obj("_text") + " WHERE recno = $1"; }
  std::string text_from() const override { return obj("_text") + " x JOIN " + table() + " t ON t.recno = x.recno"; }
  std::string text_sort() const override { return "x.sort"; }
  std::string text_match(const std::string& param) const override { return "x.words @@ " + param + "::tsquery"; }
  std::string text_recnos(const std::string& param) const override;
  std::string text_query(const TextQuery& q) const override { return pg_tsquery(q); }
  std::string picked_list(const std::vector<std::int64_t>& recnos) const override;
  std::string picked_recnos(const std::string& param) const override {
    return "SELECT unnest(CAST(" + param + " AS bigint[]))";
  }

 private:
  static std::string table_name(const FileDef& def) {
    std::string base = def.name;
    if (const auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
    return base;
  }
  PgDialect(const FileDef& def, const std::string& base)
      : SqlDialect(def, '$',
                   {{},
                    base + "_free",
                    base + "_holds",
                    base + "_",
                    base + "_totals",
                    base + "_text",
                    base + "_history",
                    base + "_tally",
                    base + "_"}),
        base(base) {}
};

}  // namespace dt
