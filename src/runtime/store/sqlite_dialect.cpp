/*
 * Builds SQL text for SQLite from a file's definition and runs none of it. Most of it is triggers
 * that keep derived data (grouped tallies, one row of totals, a full-text index) in step with the
 * record table by taking a record's old values out and putting its new ones in. The text index
 * keeps no copy of its text, so the view, the fill and the triggers must agree on the rowid and on
 * the words of each record.
 */
#include "runtime/store/sqlite_dialect.h"

#include <algorithm>
#include <string>
#include <vector>

namespace dt {
namespace {

// Row triggers: each record written moves its groups by its own values.
class SqliteTallies final : public TallySql {
 public:
  using TallySql::TallySql;

 private:
  std::string month(const std::string& day) const override {
    // strftime reads a bare number as a Julian day, and the constant moves day 0 to 28 December
    // 1800: day 4 is 1 January 1801 and gives 180101.
    return "CAST(strftime('%Y%m', " + day + " + 2378857.5) AS INTEGER)";
  }
  std::string change_sql(std::size_t t, When when) const override {
    // An update does both, old group first. If the record was its group's last, the row is deleted
    // and then inserted afresh, which leaves the same result even when the group did not change.
    return (when != Insert ? sub_sql(t) : std::string()) + (when != Delete ? add_sql(t) : std::string());
  }
  std::string trigger_sql(const std::string& name, When when, const std::string& body) const override {
    // Indexed by When, so the order here must match the enum's. The body has to end its own
    // statements with semicolons, since END follows it directly.
    static constexpr const char* kWhen[] = {"INSERT", "DELETE", "UPDATE"};
    return "CREATE TRIGGER " + d_.object_ref(name) + " AFTER " + kWhen[when] + " ON " + d_.table() + " BEGIN " + body +
           "END";
  }
  std::string add_sql(std::size_t t) const {
    // The values go in by position: the group, the count, then the sums in kept_sums order. A
    // group's first record with 30 inserts n = 1 and sum 30; a second with 20 hits the conflict
    // and makes them 2 and 50.
    std::string vals = std::to_string(t) + ", " + group_pair(t, "NEW.") + ", 1", set = "n = n + 1";
    for (int k : def_.kept_sums) {
      vals += ", NEW." + col(k);
      set += ", " + col(k) + " = " + col(k) + " + excluded." + col(k);
    }
    return "INSERT INTO " + rel() + " VALUES(" + vals + ") ON CONFLICT(tally, num, txt) DO UPDATE SET " + set + "; ";
  }
  std::string sub_sql(std::size_t t) const {
    std::string set = "n = n - 1";
    for (int k : def_.kept_sums) set += ", " + col(k) + " = " + col(k) + " - OLD." + col(k);
    const std::string where =
        " WHERE tally = " + std::to_string(t) + " AND (num, txt) = (" + group_pair(t, "OLD.") + ")";
    // Both statements share one WHERE; the added n = 0 lets the second remove the group only once
    // its last record has left.
    return "UPDATE " + rel() + " SET " + set + where + "; DELETE FROM " + rel() + where + " AND n = 0; ";
  }
};

}  // namespace

std::unique_ptr<TallySql> SqliteDialect::tallies() const { return std::make_unique<SqliteTallies>(*this, def_); }
std::unique_ptr<MapSql> SqliteDialect::maps() const { return sqlite_map_sql(*this, def_); }

std::string SqliteDialect::column_type(FieldType type, bool memo_table) const {
  if (type != FieldType::String) return "INTEGER NOT NULL";
  // NOCASE on the column makes comparisons and indexes that name no other collation ignore the
  // case of ASCII letters. The memo keeps exact comparison.
  return memo_table ? "TEXT NOT NULL" : "TEXT NOT NULL COLLATE NOCASE";
}

std::vector<SchemaObject> SqliteDialect::kept_triggers(const KeptTable& kept) const {
  std::string add = "n = n + 1", del = "n = n - 1", put;
  for (const std::string& c : kept.sums) {
    add += ", " + c + " = " + c + " + NEW." + c;
    del += ", " + c + " = " + c + " - OLD." + c;
    // An update leaves n alone and moves each sum by the difference: a value going from 12 to 15
    // takes off 12 and adds 15. The UPDATE has no WHERE, so it relies on the table's single row
    // being there already.
    put += (put.empty() ? "" : ", ") + c + " = " + c + " - OLD." + c + " + NEW." + c;
  }
  const std::string t = table();
  auto trig = [&](const char* name, const char* when, const std::string& set) {
    return SchemaObject{SqlPart::Kept, SchemaObject::Trigger, name,
                        std::string("CREATE TRIGGER ") + name + " AFTER " + when + " ON " + t + " BEGIN UPDATE " +
                            kept.table + " SET " + set + "; END",
                        kKeyFileRebuild};
  };
  return {trig("kept_add", "INSERT", add), trig("kept_del", "DELETE", del), trig("kept_put", "UPDATE", put)};
}

std::string SqliteDialect::text_fill_sql() const {
  std::string cols = "rowid", vals = "text_rowid";
  for (int f : def_.text_fields) {
    const FieldDef& fd = def_.fields[static_cast<std::size_t>(f)];
    const std::string l = SqlCore::quote(fd.label);
    cols += ", " + l;
    // The triggers later take entries out with the untrimmed text. That still matches, because
    // trailing blanks produce no words.
    vals += ", " + (fd.type == FieldType::String ? "rtrim(" + l + ")" : l);
  }
  return "INSERT INTO " + text_table() + "(" + cols + ") SELECT " + vals + " FROM " + SqlCore::quote(text_source()) +
         " ORDER BY text_rowid";
}

std::vector<std::string> SqliteDialect::text_fill_settings(bool filling) const {
  // FTS5 takes a setting as an insert into the column named after the table, with the value in
  // rank. It stores settings in the index, so the larger ones last until the statements for
  // filling = false are run.
  const std::string set = "INSERT INTO " + text_table() + "(" + text_table() + ", rank) VALUES(";
  return {set + "'hashsize', " + (filling ? "33554432" : "1048576") + ")",
          set + "'automerge', " + (filling ? "0" : "4") + ")"};
}

std::string SqliteDialect::text_from() const {
  // The mask keeps the low 32 bits of the rowid, the record number. SQLite does not reorder a
  // CROSS JOIN, so the index stays the outer loop and its matches can come in rowid order without
  // a sort.
  return text_table() + " f CROSS JOIN " + table() + " t ON t.recno = (f.rowid & 4294967295)";
}

std::string SqliteDialect::text_recnos(const std::string& param) const {
  return "SELECT rowid FROM " + text_table() + " WHERE " + text_match(param);
}

std::vector<SchemaObject> SqliteDialect::text_objects() const {
  const int memo = def_.memo_field();
  const bool with_memo =
      memo >= 0 && std::find(def_.text_fields.begin(), def_.text_fields.end(), memo) != def_.text_fields.end();
  auto label = [&](int f) { return SqlCore::quote(def_.fields[static_cast<std::size_t>(f)].label); };
  auto rowid = [&](const std::string& q) {
    if (def_.text_order < 0) return q + "recno";
    // The order field fills the upper bits and the record number the lower 32: order 2, record 5
    // gives 2 * 4294967296 + 5 = 8589934597. Record numbers must stay below 2^32 or they would
    // spill into the order.
    return q + label(def_.text_order) + " * 4294967296 + " + q + "recno";
  };
  std::string cols = "rowid";
  for (int f : def_.text_fields) cols += ", " + label(f);
  // rowid and field values of a record qualified by q, the memo given as memo_value.
  auto values = [&](const std::string& q, const std::string& memo_value) {
    std::string v = rowid(q);
    for (int f : def_.text_fields) v += ", " + (f == memo ? memo_value : q + label(f));
    return v;
  };
  auto stored_memo = [&](const std::string& recno) {
    if (!with_memo) return std::string("''");
    // A record without a memo row counts as having an empty memo, here as in the view, so that
    // what is taken out equals what was put in.
    return "coalesce((SELECT " + label(memo) + " FROM " + memo_table() + " WHERE recno = " + recno + "), '')";
  };
  const std::string t = table(), x = text_table();
  const std::string src = text_source();
  std::string view = "CREATE VIEW " + SqlCore::quote(src) + " AS SELECT " + rowid("t.") + " AS text_rowid";
  std::string fts = "CREATE VIRTUAL TABLE " + x + " USING fts5(";
  for (int f : def_.text_fields) {
    view += f == memo ? ", coalesce(m." + label(f) + ", '') AS " + label(f) : ", t." + label(f);
    fts += std::string(def_.fields[static_cast<std::size_t>(f)].label) + ", ";
  }
  view += " FROM " + t + " t";
  // A LEFT JOIN, so that records without a memo row still reach the index when it is filled.
  if (with_memo) view += " LEFT JOIN " + memo_table() + " m ON m.recno = t.recno";
  // prefix adds indexes for the first two and three characters of words, for short prefix
  // searches; columnsize=0 stores no word counts per row.
  fts += "content='" + src + "', content_rowid='text_rowid', tokenize='unicode61 remove_diacritics 2', " +
         "prefix='2 3', columnsize=0)";
  const std::string ins = "INSERT INTO " + x + "(" + cols + ") ";
  // The 'delete' command must be given the very rowid and words that were indexed. FTS5 cannot
  // look them up after the change, and other values would leave stale entries behind.
  const std::string del = "INSERT INTO " + x + "(" + x + ", " + cols + ") ";
  auto put = [&](const char* q) { return ins + "VALUES(" + values(q, stored_memo(std::string(q) + "recno")) + "); "; };
  auto take = [&](const char* q) {
    return del + "VALUES('delete', " + values(q, stored_memo(std::string(q) + "recno")) + "); ";
  };
  // A change that leaves the words and the text order alone (a value, a depth) leaves the
  // index alone too.
  std::string changed = " WHEN OLD.recno IS NOT NEW.recno";
  if (def_.text_order >= 0) changed += " OR OLD." + label(def_.text_order) + " IS NOT NEW." + label(def_.text_order);
  for (int f : def_.text_fields)
    if (f != memo) changed += " OR OLD." + label(f) + " IS NOT NEW." + label(f);
  auto trig = [&](const std::string& name, const std::string& sql) {
    return SchemaObject{SqlPart::Text, SchemaObject::Trigger, name, "CREATE TRIGGER " + name + " " + sql + "END",
                        kKeyFileRebuild};
  };
  std::vector<SchemaObject> v{
      {SqlPart::Text, SchemaObject::View, src, view, kKeyFileRebuild},
      {SqlPart::Text, SchemaObject::Table, object_name(SqlPart::Text, 0), fts, kKeyFileRebuild},
      trig("text_add", "AFTER INSERT ON " + t + " BEGIN " + put("NEW.")),
      trig("text_del", "AFTER DELETE ON " + t + " BEGIN " + take("OLD.")),
      trig("text_put", "AFTER UPDATE ON " + t + changed + " BEGIN " + take("OLD.") + put("NEW."))};
  if (with_memo) {
    const std::string m = memo_table(), mc = label(memo);
    // Reading the record here lets a record and its memo be deleted in either order. With the
    // record gone first, text_del has already removed the entry with its memo and these selects
    // find no row; with the memo gone first, memo_del leaves an entry with an empty memo for
    // text_del to take.
    auto from = [&](const char* q) { return " FROM " + t + " t WHERE t.recno = " + q + "recno; "; };
    auto take_with = [&](const char* q, const std::string& memo_value) {
      return del + "SELECT 'delete', " + values("t.", memo_value) + from(q);
    };
    auto put_with = [&](const char* q, const std::string& memo_value) {
      return ins + "SELECT " + values("t.", memo_value) + from(q);
    };
    v.push_back(
        trig("memo_add", "AFTER INSERT ON " + m + " BEGIN " + take_with("NEW.", "''") + put_with("NEW.", "NEW." + mc)));
    v.push_back(trig("memo_put", "AFTER UPDATE ON " + m + " WHEN OLD." + mc + " IS NOT NEW." + mc + " BEGIN " +
                                     take_with("OLD.", "OLD." + mc) + put_with("NEW.", "NEW." + mc)));
    v.push_back(
        trig("memo_del", "AFTER DELETE ON " + m + " BEGIN " + take_with("OLD.", "OLD." + mc) + put_with("OLD.", "''")));
  }
  return v;
}

std::string SqliteDialect::picked_list(const std::vector<std::int64_t>& recnos) const {
  // A JSON array for json_each, so one parameter carries a list of any length: 3 and 17 give
  // [3,17], and no records give [], which yields no rows.
  std::string s = "[";
  for (std::size_t i = 0; i < recnos.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(recnos[i]);
  }
  return s + "]";
}

}  // namespace dt
