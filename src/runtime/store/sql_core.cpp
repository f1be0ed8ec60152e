/*
 * Builds the SQL text that both engines run for one file definition: the schema, the plan for
 * remaking parts of it, and the statements for records, text search, history and companion rows.
 * Nothing is executed here; what differs between engines is asked of the dialect. The constructor
 * sorts the fields into lists, and their order fixes the columns of each table, the order of a row
 * read and the numbering of parameters, so code that binds or reads values must follow it.
 * objects() lists the schema in order of creation, and rebuild_plan and remakes refer to its
 * positions. Selects are put together in SqlSelect, which lets a caller add conditions before
 * text() joins the pieces.
 */
#include "runtime/store/sql_core.h"

#include <algorithm>
#include <deque>

#include "runtime/store/history.h"
#include "runtime/store/text_search.h"
#include "runtime/value/trim.h"

namespace dt {

// Puts each field in one place: companion fields in comp_, other non-memo fields in cols_, and the
// memo in cols_ only when it is stored in the row. read_bare_ is what a read without memo gives;
// read_all_ puts the memo last wherever it is stored.
SqlCore::SqlCore(const FileDef& def, const SqlDialect& dialect) : def_(def), d_(dialect) {
  memo_ = def_.memo_field();
  for (std::size_t i = 0; i < def_.fields.size(); ++i) {
    if (def_.fields[i].companion) comp_.push_back(static_cast<int>(i));
    else if (!def_.fields[i].memo) cols_.push_back(static_cast<int>(i));
  }
  if (memo_in_row()) cols_.push_back(memo_);  // last: the record's own columns come first
  for (int c : cols_)
    if (c != memo_) read_bare_.push_back(c);
  read_all_ = read_bare_;
  if (memo_ >= 0) read_all_.push_back(memo_);
}

// True when all companion fields are empty: zero for numbers, nothing but blanks and NULs for
// strings. It is also true when there are no companion fields.
bool SqlCore::companion_blank(const Row& row) const {
  return std::all_of(comp_.begin(), comp_.end(), [&](int c) {
    const FieldValue& v = row[static_cast<std::size_t>(c)];
    if (!is_string(c)) return v.num == 0;
    // The length 2 is needed: without it the string_view would end at the NUL and test for blanks
    // only.
    return v.text.find_first_not_of(std::string_view(" \0", 2)) == std::string::npos;
  });
}

// `key` is read only for SqlPart::Key and must then be a valid index into the definition's keys.
std::string SqlDialect::object_name(SqlPart part, std::size_t key) const {
  switch (part) {
    case SqlPart::Memo: return names_.memo;
    case SqlPart::FreeSlots: return names_.free_slots;
    case SqlPart::Holds: return names_.holds;
    case SqlPart::Key: return names_.key_prefix + def_.keys[key]->name;
    case SqlPart::Kept: return names_.kept;
    case SqlPart::Text: return names_.text;
    case SqlPart::History: return names_.history;
    case SqlPart::Tally: return names_.tally;
    case SqlPart::Companion: return own_name(def_.companion ? def_.companion : "");
    case SqlPart::Waypoints: return own_name("waypoint");
    case SqlPart::Map: return own_name("map_count");
  }
  return {};
}

// IF EXISTS lets a plan drop an object that is already missing. Triggers go to the dialect because
// PostgreSQL's DROP TRIGGER must also name the table.
std::string SqlDialect::drop_sql(const SchemaObject& o) const {
  switch (o.kind) {
    case SchemaObject::Table: return "DROP TABLE IF EXISTS " + object_ref(o.name);
    case SchemaObject::Index: return "DROP INDEX IF EXISTS " + object_ref(o.name);
    case SchemaObject::Trigger: return drop_trigger_sql(o.name);
    case SchemaObject::View: return "DROP VIEW IF EXISTS " + object_ref(o.name);
  }
  return {};
}

// A quote inside the name is doubled, as SQL asks, so a"b becomes "a""b" and stays one identifier.
std::string SqlCore::quote(const std::string& ident) {
  std::string s = "\"";
  for (char c : ident) s += c == '"' ? std::string("\"\"") : std::string(1, c);
  return s + "\"";
}

// Cuts blanks and NULs from the end only; those inside the text stay. Only the length of the
// trimmed result is used, to shorten the string in place.
std::string SqlCore::memo_text(std::string m) {
  m.resize(trim_right(m, std::string_view(" \0", 2)).size());
  return m;
}

std::string SqlCore::column(int f) const { return quote(field(f).label); }

// ---- schema ----

std::string SqlCore::table_sql() const {
  std::string s = "CREATE TABLE " + d_.table() + "(" + d_.recno_column();
  for (int c : cols_) s += ", " + column(c) + " " + d_.column_type(field(c).type, false);
  return s + ")" + d_.table_options();
}

// The order is the order of creation: a trigger comes after the table it works on. An object with
// a further CREATE ... IF NOT EXISTS text holds rows that cannot be made from the records, and
// rebuild_plan leaves it alone when all derived parts are remade.
std::vector<SchemaObject> SqlCore::objects() const {
  std::vector<SchemaObject> v;
  const std::string recno = d_.recno_column();
  // A memo stored in the row is a column of the record table and needs no object of its own.
  if (memo_ >= 0 && !memo_in_row())
    v.push_back({SqlPart::Memo, SchemaObject::Table, d_.object_name(SqlPart::Memo),
                 "CREATE TABLE " + d_.memo_table() + "(" + recno + ", " + column(memo_) + " " +
                     d_.column_type(FieldType::String, true) + ")",
                 kMemoNotFound});
  v.push_back({SqlPart::FreeSlots, SchemaObject::Table, d_.object_name(SqlPart::FreeSlots),
               "CREATE TABLE " + d_.free_table() + "(" + recno + ")", kKeyFileRebuild,
               "CREATE TABLE IF NOT EXISTS " + d_.free_table() + "(" + recno + ")"});
  v.push_back(
      {SqlPart::Holds, SchemaObject::Table, d_.object_name(SqlPart::Holds),
       "CREATE TABLE " + d_.holds_table() + "(" + recno + ", station " + d_.column_type(FieldType::Long, false) + ")",
       kKeyFileRebuild});
  // One index for each key, in key order, each with its own entry so that a single broken index
  // can be remade alone.
  for (std::size_t k = 0; k < def_.keys.size(); ++k)
    v.push_back({SqlPart::Key, SchemaObject::Index, d_.object_name(SqlPart::Key, k), index_sql(k), kKeyFileRebuild});
  if (keeps_totals()) {
    KeptTable kept{d_.kept_table(), d_.object_name(SqlPart::Kept), {}};
    // The count comes first and then the sums in kept_sums order. kept_fill_sql inserts without
    // naming columns, so it depends on this order.
    std::string cols = "n " + d_.column_type(FieldType::Long, false);
    for (int f : def_.kept_sums) {
      kept.sums.push_back(column(f));
      cols += ", " + column(f) + " " + d_.column_type(FieldType::Long, false);
    }
    v.push_back({SqlPart::Kept, SchemaObject::Table, kept.name, "CREATE TABLE " + kept.table + "(" + cols + ")",
                 kKeyFileRebuild});
    for (SchemaObject& t : d_.kept_triggers(kept)) v.push_back(std::move(t));
  }
  v.push_back({SqlPart::History, SchemaObject::Table, d_.object_name(SqlPart::History), history_sql("CREATE TABLE "),
               kKeyFileRebuild, history_sql("CREATE TABLE IF NOT EXISTS ")});
  for (SchemaObject& o : companion_objects()) v.push_back(std::move(o));
  for (SchemaObject& o : waypoint_objects()) v.push_back(std::move(o));
  if (has_text())
    for (SchemaObject& t : d_.text_objects()) v.push_back(std::move(t));
  for (TallyObject& t : tallies()->objects())
    v.push_back({SqlPart::Tally, t.table ? SchemaObject::Table : SchemaObject::Trigger, std::move(t.name),
                 std::move(t.sql), kKeyFileRebuild});
  // After the companion table: the map's index and triggers are on it.
  for (SchemaObject& o : maps()->objects()) v.push_back(std::move(o));
  return v;
}

// `failed` runs parallel to `objs`: entry i tells about object i.
bool SqlCore::part_failed(const std::vector<SchemaObject>& objs, const std::vector<bool>& failed, SqlPart part) {
  for (std::size_t i = 0; i < objs.size(); ++i)
    if (failed[i] && objs[i].part == part) return true;
  return false;
}

// Decides for each object whether it is made again. Take a kept table, its trigger and one key: if
// only the trigger failed, table and trigger are redone and the key stays. If nothing failed and
// the totals are right, just the key is redone.
std::vector<bool> SqlCore::rebuild_plan(const std::vector<SchemaObject>& objs, std::vector<bool> failed,
                                        bool kept_wrong) const {
  bool any = kept_wrong;
  for (bool f : failed) any = any || f;
  std::vector<bool> redo(objs.size());
  for (std::size_t i = 0; i < objs.size(); ++i) {
    const SqlPart p = objs[i].part;
    // In these parts a table or index and its triggers belong together. While a trigger was
    // missing, changes to the records did not reach the kept rows, so one failed object makes the
    // whole part suspect.
    const bool whole = p == SqlPart::Kept || p == SqlPart::Text || p == SqlPart::Tally || p == SqlPart::Map;
    // With nothing wrong at all the keys are still redone. With remake_derived_ set, all is redone
    // but the memo, which is data, and the objects with an if_missing form.
    redo[i] = failed[i] || (whole && part_failed(objs, failed, p)) || (p == SqlPart::Kept && kept_wrong) ||
              (!any && p == SqlPart::Key) || (remake_derived_ && p != SqlPart::Memo && objs[i].if_missing.empty());
  }
  return redo;
}

// A null `redo` means that every object is being made, so it is enough that the part exists. The
// list is built afresh here, so `redo` must come from a list made under the same definition;
// positions past its end count as not remade.
bool SqlCore::remakes(const std::vector<bool>* redo, SqlPart part) const {
  const auto objs = objects();
  for (std::size_t i = 0; i < objs.size(); ++i)
    if (objs[i].part == part && (!redo || (i < redo->size() && (*redo)[i]))) return true;
  return false;
}

// ---- the text index ----

namespace {

// Null for First and Last, which have no bound; callers test for it to leave out both the
// condition and its parameters.
const char* comparison(SeekOp op) {
  switch (op) {
    case SeekOp::Ge: return ">=";
    case SeekOp::Gt: return ">";
    case SeekOp::Le: return "<=";
    case SeekOp::Lt: return "<";
    default: return nullptr;
  }
}

// The other operations read backwards, so that the first row is the nearest one. For Lt 8 among 3,
// 5 and 8, descending order gives 5 first, where ascending order would give 3.
bool ascending(SeekOp op) { return op == SeekOp::First || op == SeekOp::Ge || op == SeekOp::Gt; }

}  // namespace

// Conditions are joined by AND without brackets, so one that contains OR has to bring its own, as
// key_condition does. `limit` carries its leading blank.
std::string SqlSelect::text() const {
  std::string s = "SELECT " + columns + " FROM " + from;
  for (std::size_t i = 0; i < where.size(); ++i) s += (i ? " AND " : " WHERE ") + where[i];
  if (!order.empty()) s += " ORDER BY " + order;
  return s + limit;
}

// Without a text order the key's seek keeps to the matches; with one, the index's order is
// the seek's, whatever the key.
std::string SqlCore::text_seek_sql(int key, SeekOp op, bool full, SeekRows rows, bool picked) const {
  // n is the number of the last parameter used. The search text or pick always takes the last
  // number, after the bound and the row limit.
  int n = 0;
  auto among = [&](const std::string& param) {
    return "t.recno IN (" + (picked ? d_.picked_recnos(param) : d_.text_recnos(param)) + ")";
  };
  if (def_.text_order < 0) {
    // seek_select has moved n past the key values, the record number and a row limit, so n + 1 is
    // the next free number.
    SqlSelect s = seek_select(key, op, full, rows, n);
    s.where.push_back(among(d_.param(n + 1)));
    return s.text();
  }
  // The record table joined to the index; a pick is few records, sorted as the index is.
  const std::string from = picked ? d_.table() + " t" : d_.text_from();
  // Order value times 2^32 plus record number puts both in one 64-bit number, the one
  // text_position works out for the bound. The two formulas have to stay alike, or a seek would
  // start at the wrong record.
  const std::string sort = picked ? "(t." + column(def_.text_order) + " * 4294967296 + t.recno)" : d_.text_sort();
  SqlSelect s = full ? select_full(seek_memo(), from) : SqlSelect{"t.recno", from};
  const char* cmp = comparison(op);
  // For Ge with a bounded row count the bound is parameter 1, the limit 2 and the search text 3;
  // for First with a single row the search text is 1. The numbers count, not the places in the
  // text, so the match can be written before the bound.
  const std::string bound = cmp ? sort + " " + cmp + " " + d_.param(++n) : std::string();
  s.limit = limit_of(rows, n + 1);
  if (rows == SeekRows::Bound) ++n;
  s.where.push_back(picked ? among(d_.param(n + 1)) : d_.text_match(d_.param(n + 1)));
  if (cmp) s.where.push_back(bound);
  s.order = sort + (ascending(op) ? "" : " DESC");
  return s.text();
}

// Over no matching rows sum gives NULL, which coalesce turns into 0. The search text or pick is
// the only parameter.
std::string SqlCore::text_totals_sql(std::span<const int> fields, bool picked) const {
  std::string sql = "SELECT count(*)";
  for (int f : fields) sql += ", coalesce(sum(t." + column(f) + "), 0)";
  if (picked) return sql + " FROM " + d_.table() + " t WHERE t.recno IN (" + d_.picked_recnos(d_.param(1)) + ")";
  return sql + " FROM " + d_.text_from() + " WHERE " + d_.text_match(d_.param(1));
}

// Gives the bound for text_seek_sql. Without a text order the record number is the position
// itself.
std::int64_t SqlCore::text_position(const Row& row, std::int64_t recno) const {
  if (def_.text_order < 0) return recno;
  const std::int64_t order = row[static_cast<std::size_t>(def_.text_order)].num;
  // Order 2 and record 5 give 2 * 4294967296 + 5 = 8589934597; order -1 and record 5 give
  // -4294967291. The shift is done unsigned because shifting a negative number was not always
  // defined in C++. The order value must fit 32 bits and the record number must stay below 2^32,
  // or positions would overlap.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(order) << 32) + recno;
}

std::string SqlCore::words_of(const Row& row) const {
  std::vector<std::string> texts;
  for (int f : def_.text_fields) texts.push_back(row[static_cast<std::size_t>(f)].text);
  return pg_tsvector(texts);
}

// ---- history ----

std::string SqlCore::history_columns(bool typed, bool companions, const char* qual) const {
  // Each column starts with a comma, so the result can follow a first column directly. All before
  // columns come ahead of all after columns: fields Name and Qty give b_Name, b_Qty, a_Name,
  // a_Qty. `companions` picks either the companion fields or the others, never both.
  std::string s;
  for (const char* side : {"b_", "a_"})
    for (const FieldDef& f : def_.fields) {
      if (f.companion != companions) continue;
      s += ", " + (qual + quote(side + std::string(f.label)));
      if (typed) s += " " + d_.nullable_type(f.type);
    }
  return s;
}

// The caller passes the opening words, so the plain CREATE and the IF NOT EXISTS form share one
// column list. The field columns can be NULL because an add has no before side and a delete no
// after side.
std::string SqlCore::history_sql(const char* create) const {
  const std::string i = d_.column_type(FieldType::Long, true), t = d_.column_type(FieldType::String, true);
  return create + d_.history_table() + "(id " + i + " PRIMARY KEY, at " + t + ", station " + t + ", run " + t +
         ", op " + t + ", recno " + i + history_columns(true) + ")";
}

std::string SqlCore::history_insert_sql() const {
  // The id is the one after the newest: ids stay one unbroken run (pruning takes only the
  // oldest), so the newest N are those from max - N + 1 on.
  const std::string h = d_.history_table();
  std::string s = "INSERT INTO " + h + "(id, at, station, run, op, recno" + history_columns(false) +
                  ") VALUES((SELECT coalesce(max(id), 0) + 1 FROM " + h + ")";
  // The five are at, station, run, op and recno; the id is worked out in the statement and takes
  // no parameter. With three history fields that makes 5 + 2 * 3 = 11.
  const int n = 5 + 2 * static_cast<int>(history_fields());
  for (int i = 1; i <= n; ++i) s += ", " + d_.param(i);
  return s + ") RETURNING id";
}

// Parameter 3 limits how many of the oldest rows one call looks at. Of those, the ones older than
// parameter 1 or with an id below parameter 2 go. `at` is compared as text, so times must be
// written in a form that sorts by time.
std::string SqlCore::history_prune_sql() const {
  const std::string h = d_.history_table();
  return "DELETE FROM " + h + " WHERE id IN (SELECT id FROM " + h + " ORDER BY id LIMIT " + d_.param(3) +
         ") AND (at < " + d_.param(1) + " OR id < " + d_.param(2) + ")";
}

// An empty history gives 0, one below the first id that history_insert_sql hands out.
std::string SqlCore::history_last_sql() const { return "SELECT coalesce(max(id), 0) FROM " + d_.history_table(); }

std::string SqlCore::history_rows_sql(std::size_t n) const {
  std::string s =
      "INSERT INTO " + d_.history_table() + "(id, at, station, run, op, recno" + history_columns(false) + ") VALUES";
  // Six and not five, because here the caller supplies the ids as well. With three history fields
  // a row takes 12 parameters and the second row starts at 13. n must be at least 1, or the
  // statement ends at VALUES.
  const int per = 6 + 2 * static_cast<int>(history_fields());
  int k = 1;
  for (std::size_t r = 0; r < n; ++r) {
    s += r ? ", (" : " (";
    for (int i = 0; i < per; ++i) s += (i ? ", " : "") + d_.param(k++);
    s += ")";
  }
  return s;
}

// The lock clause is the dialect's own; the select is there for the lock and for seeing whether
// the record still exists.
std::string SqlCore::lock_row_sql() const {
  return "SELECT recno FROM " + d_.table() + " WHERE recno = " + d_.param(1) + d_.row_lock();
}

std::string SqlCore::history_select_sql() const {
  // The first three parameters appear several times each but are bound once. Zero or an empty
  // string turns a filter off: parameter 1 gives rows older than an id, for paging back, parameter
  // 2 a start time, and parameter 3 either a station or station/run.
  const std::string p1 = d_.param(1), p2 = d_.param(2), p3 = d_.param(3);
  std::string cols = "h.id, h.at, h.station, h.run, h.op, h.recno", from = d_.history_table() + " h";
  // Each side's fields in layout order, the companions' from their own row.
  for (const char* side : {"b_", "a_"})
    for (const FieldDef& f : def_.fields)
      cols += std::string(", ") + (f.companion ? "c." : "h.") + quote(side + std::string(f.label));
  // A LEFT JOIN, so that history rows without companion values still come out, with NULL in those
  // columns.
  if (has_companion()) from += " LEFT JOIN " + companion_history_table() + " c ON c.id = h.id";
  return "SELECT " + cols + " FROM " + from + " WHERE (" + p1 + " = 0 OR h.id < " + p1 + ") AND (" + p2 +
         " = '' OR h.at >= " + p2 + ") AND (" + p3 + " = '' OR h.station = " + p3 +
         " OR h.station || '/' || h.run = " + p3 + ") ORDER BY h.id DESC LIMIT " + d_.param(4);
}

// ---- the companion table ----

std::vector<SchemaObject> SqlCore::companion_objects() const {
  if (!has_companion()) return {};
  std::string cols = d_.recno_column();
  for (int c : comp_) cols += ", " + column(c) + " " + d_.column_type(field(c).type, true);
  const std::string t = companion_table(), h = companion_history_table();
  const std::string hist =
      "(id " + d_.column_type(FieldType::Long, true) + " PRIMARY KEY" + history_columns(true, true) + ")";
  const std::string name = d_.object_name(SqlPart::Companion), hname = name + "_history";
  // The two tables have an if_missing form, so a remake keeps their rows, while the triggers have
  // none and are made again. Each trigger carries a delete over: from the record to its companion
  // row, and from the history row to its companion history row.
  return {{SqlPart::Companion, SchemaObject::Table, name, "CREATE TABLE " + t + "(" + cols + ")", kKeyFileRebuild,
           "CREATE TABLE IF NOT EXISTS " + t + "(" + cols + ")"},
          {SqlPart::Companion, SchemaObject::Trigger, name + "_del",
           d_.cascade_sql(name + "_del", d_.table(), t, "recno"), kKeyFileRebuild},
          {SqlPart::Companion, SchemaObject::Table, hname, "CREATE TABLE " + h + hist, kKeyFileRebuild,
           "CREATE TABLE IF NOT EXISTS " + h + hist},
          {SqlPart::Companion, SchemaObject::Trigger, hname + "_del",
           d_.cascade_sql(hname + "_del", d_.history_table(), h, "id"), kKeyFileRebuild}};
}

// Writes the row whether or not the record has one yet: on a conflict EXCLUDED names the values
// that were to be inserted. Parameter 1 is the record number and the fields follow from 2 in comp_
// order. There must be at least one companion field, or SET has nothing after it.
std::string SqlCore::companion_put_sql() const {
  std::string cols = "recno", vals = d_.param(1), set;
  int i = 2;
  for (int c : comp_) {
    cols += ", " + column(c);
    vals += ", " + d_.param(i++);
    set += (set.empty() ? "" : ", ") + column(c) + " = EXCLUDED." + column(c);
  }
  return "INSERT INTO " + companion_table() + "(" + cols + ") VALUES(" + vals + ") ON CONFLICT (recno) DO UPDATE SET " +
         set;
}

std::string SqlCore::companion_delete_sql() const {
  return "DELETE FROM " + companion_table() + " WHERE recno = " + d_.param(1);
}

std::string SqlCore::companion_history_sql() const {
  std::string vals = d_.param(1);
  // All before values and then all after values, as history_columns lists them. With two companion
  // fields the id is parameter 1 and the values are 2 to 5.
  for (std::size_t i = 0; i < 2 * comp_.size(); ++i) vals += ", " + d_.param(static_cast<int>(i) + 2);
  return "INSERT INTO " + companion_history_table() + "(id" + history_columns(false, true) + ") VALUES(" + vals + ")";
}

// Both counts are put in one row, so that the caller gets them from a single query.
std::string SqlCore::companion_orphans_sql() const {
  return "SELECT (SELECT count(*) FROM " + companion_table() + " p WHERE NOT EXISTS (SELECT 1 FROM " + d_.table() +
         " t WHERE t.recno = p.recno)), (SELECT count(*) FROM " + companion_history_table() +
         " c WHERE NOT EXISTS (SELECT 1 FROM " + d_.history_table() + " h WHERE h.id = c.id))";
}

// Deletes the same two kinds of rows that companion_orphans_sql counts.
std::vector<std::string> SqlCore::companion_repair_sql() const {
  return {"DELETE FROM " + companion_table() + " WHERE recno NOT IN (SELECT recno FROM " + d_.table() + ")",
          "DELETE FROM " + companion_history_table() + " WHERE id NOT IN (SELECT id FROM " + d_.history_table() + ")"};
}

// Records whose components are all empty stay out of the key. Queries repeat this text word
// for word, so the engine can use the partial index.
std::string SqlCore::key_condition(std::size_t k, const char* qual) const {
  // One filled component is enough to bring a record in, hence OR. For a string of width 3 and a
  // number, the text tests the first against three blanks and the second against 0, within one
  // pair of brackets so that more conditions can follow with AND.
  std::string s = "(";
  bool first = true;
  for (int c : def_.keys[k]->components) {
    if (!first) s += " OR ";
    first = false;
    s += qual + column(c) + d_.not_equal();
    s += is_string(c) ? "'" + std::string(static_cast<std::size_t>(field(c).width), ' ') + "'" : "0";
  }
  return s + ")";
}

// `dir` goes after each column, since a descending order needs DESC on all of them. The result
// ends in a comma and a blank, ready for the record number.
std::string SqlCore::key_columns(std::size_t k, const char* qual, const char* dir) const {
  std::string s;
  for (int c : def_.keys[k]->components) s += d_.key_term(qual + column(c), is_string(c)) + dir + ", ";
  return s;
}

std::string SqlCore::index_sql(std::size_t k) const {
  std::string cols = key_columns(k, "", "");
  if (d_.recno_in_index()) cols += "recno";
  else cols.resize(cols.size() - 2);
  return "CREATE INDEX " + quote(d_.object_name(SqlPart::Key, k)) + " ON " + d_.table() + "(" + cols + ") WHERE " +
         key_condition(k, "");
}

std::string SqlCore::kept_fill_sql() const {
  // An aggregate without GROUP BY gives one row even for an empty table, so the kept table starts
  // with its single row: a count of 0 and sums of 0.
  std::string s = "INSERT INTO " + d_.kept_table() + " SELECT count(*)";
  for (int f : def_.kept_sums) s += ", coalesce(sum(" + column(f) + "), 0)";
  return s + " FROM " + d_.table();
}

// Counts the rows of the kept table itself, not the records; check_kept expects 1.
std::string SqlCore::kept_rows_sql() const { return "SELECT count(*) FROM " + d_.kept_table(); }

// ---- statements ----

SqlSelect SqlCore::select_full(bool memo, std::string records) const {
  // The order of the result is fixed: record number, plain fields, memo, then the companion's
  // record number and fields. `records` may replace the plain table but must still call it t.
  SqlSelect s{"t.recno", records.empty() ? d_.table() + " t" : std::move(records)};
  for (int c : read_bare_) s.columns += ", t." + column(c);
  if (memo && memo_ >= 0) s.columns += (memo_in_row() ? ", t." : ", m.") + column(memo_);
  // A LEFT JOIN, so a record without a memo row is still found.
  if (memo && memo_ >= 0 && !memo_in_row()) s.from += " LEFT JOIN " + d_.memo_table() + " m ON m.recno = t.recno";
  if (memo && has_companion()) {
    // The companion row's number first: NULL (most records have none) and its fields are
    // blank without reading them.
    s.columns += comp_present_ ? ", p.recno" : ", NULL";
    // Without the companion table NULLs stand in its place, so the number and positions of the
    // columns do not change.
    for (int c : comp_) s.columns += comp_present_ ? ", p." + column(c) : std::string(", NULL");
    if (comp_present_) s.from += " LEFT JOIN " + companion_table() + " p ON p.recno = t.recno";
  }
  return s;
}

// `param` is used only for Bound; a request for all rows gives an empty string.
std::string SqlCore::limit_of(SeekRows rows, int param) const {
  if (rows == SeekRows::One) return " LIMIT 1";
  return rows == SeekRows::Bound ? " LIMIT " + d_.param(param) : std::string();
}

// n goes in as the last parameter number used and comes out moved past those added here, so a
// caller can go on numbering.
SqlSelect SqlCore::seek_select(int key, SeekOp op, bool full, SeekRows rows, int& n) const {
  SqlSelect s = full ? select_full(seek_memo()) : SqlSelect{"t.recno", d_.table() + " t"};
  const char* cmp = comparison(op);
  const char* dir = ascending(op) ? "" : " DESC";
  // A negative key means record number order, where the bound is the record number alone.
  if (key < 0) {
    if (cmp) s.where.push_back(std::string("t.recno ") + cmp + " " + d_.param(++n));
    s.order = std::string("t.recno") + dir;
  } else {
    const auto k = static_cast<std::size_t>(key);
    s.where.push_back(key_condition(k, "t."));
    if (cmp) {
      // A row-value comparison on (key values, record number): one index search even among
      // many equal keys.
      std::string rhs;
      // The key values come first and the record number last. With a key of two components and a
      // bounded row count, 1 and 2 are the key values, 3 the record number and 4 the limit.
      for (int c : def_.keys[k]->components) rhs += d_.probe_term(d_.param(++n), is_string(c)) + ", ";
      rhs += d_.param(++n);
      s.where.push_back("(" + key_columns(k, "t.", "") + "t.recno) " + cmp + " (" + rhs + ")");
    }
    // The record number is the last sort column and follows the same direction, so equal keys have
    // a fixed order and a seek can go on from exactly where the last one stopped.
    s.order = key_columns(k, "t.", dir) + "t.recno" + dir;
  }
  s.limit = limit_of(rows, n + 1);
  if (rows == SeekRows::Bound) ++n;
  return s;
}

std::string SqlCore::seek_sql(int key, SeekOp op, bool full, SeekRows rows) const {
  int n = 0;
  return seek_select(key, op, full, rows, n).text();
}

// Among records with equal keys the one with the lowest number is returned. The key condition
// stays in, so searching for a key whose components are all empty finds nothing.
std::string SqlCore::equal_sql(std::size_t k) const {
  SqlSelect s = select_full(true);
  s.where.push_back(key_condition(k, "t."));
  int i = 1;
  for (int c : def_.keys[k]->components)
    s.where.push_back(d_.key_term("t." + column(c), is_string(c)) + " = " + d_.probe_term(d_.param(i++), is_string(c)));
  s.order = key_columns(k, "t.", "") + "t.recno";
  s.limit = " LIMIT 1";
  return s.text();
}

std::string SqlCore::read_sql() const {
  SqlSelect s = select_full(true);
  s.where.push_back("t.recno = " + d_.param(1));
  return s.text();
}

// Reads the file in batches by record number: the caller passes the last number it got, or one
// below the first record to start. The limit is written into the text, so each size makes a
// different statement.
std::string SqlCore::scan_sql(std::size_t limit) const {
  SqlSelect s = select_full(true);
  s.where.push_back("t.recno > " + d_.param(1));
  s.order = "t.recno";
  s.limit = " LIMIT " + std::to_string(limit);
  return s.text();
}

// Parameter 1 is the record number and the columns follow from 2 in cols_ order. update_sql
// numbers them the same way, so one order of binding serves both.
std::string SqlCore::insert_sql() const {
  std::string sql = "INSERT INTO " + d_.table() + "(recno", vals = d_.param(1);
  int i = 2;
  for (int c : cols_) {
    sql += ", " + column(c);
    vals += ", " + d_.param(i++);
  }
  return sql + ") VALUES(" + vals + ")";
}

// Each row takes one parameter more than there are columns: with three columns, row one uses 1 to
// 4 and row two starts at 5. n must be at least 1, and small enough for the engine's limit on
// parameters.
std::string SqlCore::insert_rows_sql(std::size_t n) const {
  std::string sql = "INSERT INTO " + d_.table() + "(recno";
  for (int c : cols_) sql += ", " + column(c);
  sql += ") VALUES";
  int k = 1;
  for (std::size_t i = 0; i < n; ++i) {
    sql += i ? ", (" : " (";
    sql += d_.param(k++);
    for (std::size_t c = 0; c < cols_.size(); ++c) sql += ", " + d_.param(k++);
    sql += ")";
  }
  return sql;
}

std::string SqlCore::update_sql() const {
  std::string sql = "UPDATE " + d_.table() + " SET ";
  int i = 2;
  for (int c : cols_) {
    // The first column has number 2, so only later ones need a comma before them.
    sql += (i > 2 ? ", " : "") + column(c) + " = " + d_.param(i);
    ++i;
  }
  return sql + " WHERE recno = " + d_.param(1);
}

std::string SqlCore::delete_sql() const { return "DELETE FROM " + d_.table() + " WHERE recno = " + d_.param(1); }

// For a memo with a table of its own; column(memo_) needs a file that has a memo. An existing memo
// is replaced.
std::string SqlCore::memo_put_sql() const {
  const std::string m = column(memo_);
  return "INSERT INTO " + d_.memo_table() + "(recno, " + m + ") VALUES(" + d_.param(1) + ", " + d_.param(2) +
         ") ON CONFLICT (recno) DO UPDATE SET " + m + " = EXCLUDED." + m;
}

std::string SqlCore::memo_delete_sql() const {
  return "DELETE FROM " + d_.memo_table() + " WHERE recno = " + d_.param(1);
}

// Finds and removes the lowest free number in one statement. When the table is empty min gives
// NULL, which equals nothing, so no row is deleted or returned.
std::string SqlCore::free_take_sql() const {
  const std::string f = d_.free_table();
  return "DELETE FROM " + f + " WHERE recno = (SELECT min(recno) FROM " + f + ") RETURNING recno";
}

// Looks at the record table alone and gives 1 when it is empty.
std::string SqlCore::next_recno_sql() const { return "SELECT coalesce(max(recno), 0) + 1 FROM " + d_.table(); }

// Past the free slots too: deletes do not wait for the adds' lock, so one that commits after
// the add looked at the free slots (a statement earlier, on PostgreSQL another snapshot) has
// put its number there, and a number from the table alone would then be handed out twice.
std::string SqlCore::new_recno_sql() const {
  // With 7 as the highest record and 9 as the highest free slot the next number is 10. An empty
  // table adds a NULL, which the outer max passes over; if both are empty the result is 1.
  return "SELECT coalesce(max(recno), 0) + 1 FROM (SELECT max(recno) AS recno FROM " + d_.table() +
         " UNION ALL SELECT max(recno) FROM " + d_.free_table() + ") AS highest";
}

// Freeing a number that is already free changes nothing and is no error.
std::string SqlCore::free_put_sql() const {
  return "INSERT INTO " + d_.free_table() + "(recno) VALUES(" + d_.param(1) + ") ON CONFLICT DO NOTHING";
}

std::string SqlCore::hold_owner_sql() const {
  return "SELECT station FROM " + d_.holds_table() + " WHERE recno = " + d_.param(1);
}

// Replaces the station of an existing mark without looking at who holds it, so the owner has to be
// looked up with hold_owner_sql first.
std::string SqlCore::hold_put_sql() const {
  return "INSERT INTO " + d_.holds_table() + "(recno, station) VALUES(" + d_.param(1) + ", " + d_.param(2) +
         ") ON CONFLICT (recno) DO UPDATE SET station = EXCLUDED.station";
}

// Drops all marks of one station at once, not a single record's.
std::string SqlCore::hold_drop_sql() const {
  return "DELETE FROM " + d_.holds_table() + " WHERE station = " + d_.param(1);
}

// The kept row can answer only if each wanted field has a kept sum; one field without it sends the
// whole request to the records. With no fields only the count is wanted, and the kept row will do.
bool SqlCore::use_kept(std::span<const int> fields, bool allowed) const {
  if (!allowed || !keeps_totals()) return false;
  return std::all_of(fields.begin(), fields.end(), [&](int f) {
    return std::find(def_.kept_sums.begin(), def_.kept_sums.end(), f) != def_.kept_sums.end();
  });
}

// Both forms give the count first and then the sums in the order of `fields`, so the reader need
// not know which was used. Only the recount needs coalesce, for a table without records.
std::string SqlCore::totals_sql(std::span<const int> fields, bool kept) const {
  std::string sql = kept ? "SELECT n" : "SELECT count(*)";
  for (int f : fields) sql += kept ? ", " + column(f) : ", coalesce(sum(" + column(f) + "), 0)";
  return sql + " FROM " + (kept ? d_.kept_table() : d_.table());
}

std::vector<std::string> SqlCore::navigation_sql(bool bounded) const {
  constexpr SeekOp kOps[] = {SeekOp::First, SeekOp::Last, SeekOp::Ge, SeekOp::Gt, SeekOp::Le, SeekOp::Lt};
  std::vector<std::string> out;
  // Starts at -1, the record number order. Each order gives 6 * 2 single-row seeks and 6 runs of
  // rows, and each key one equality search more: with two keys that is 18 + 19 + 19 = 56
  // statements.
  for (int key = -1; key < static_cast<int>(def_.keys.size()); ++key) {
    for (SeekOp op : kOps)
      for (bool full : {false, true}) out.push_back(seek_sql(key, op, full));
    for (SeekOp op : kOps) out.push_back(seek_sql(key, op, true, bounded ? SeekRows::Bound : SeekRows::All));
    if (key >= 0) out.push_back(equal_sql(static_cast<std::size_t>(key)));
  }
  return out;
}

}  // namespace dt
