#include "runtime/store/sql_core.h"

#include <algorithm>
#include <deque>

#include "runtime/store/history.h"
#include "runtime/store/text_search.h"
#include "runtime/value/trim.h"

namespace dt {

SqlCore::SqlCore(const FileDef& def, const SqlDialect& dialect) : def_(def), d_(dialect) {
  memo_ = def_.memo_field();
  for (std::size_t i = 0; i < def_.fields.size(); ++i)
    if (!def_.fields[i].memo) cols_.push_back(static_cast<int>(i));
  if (memo_in_row()) cols_.push_back(memo_);  // last: the record's own columns come first
  for (int c : cols_)
    if (c != memo_) read_bare_.push_back(c);
  read_all_ = read_bare_;
  if (memo_ >= 0) read_all_.push_back(memo_);
}

std::string SqlCore::quote(const std::string& ident) {
  std::string s = "\"";
  for (char c : ident) s += c == '"' ? std::string("\"\"") : std::string(1, c);
  return s + "\"";
}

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

std::vector<SchemaObject> SqlCore::objects() const {
  std::vector<SchemaObject> v;
  const std::string recno = d_.recno_column();
  if (memo_ >= 0 && !memo_in_row())
    v.push_back({SqlPart::Memo, SchemaObject::Table, d_.object_name(SqlPart::Memo),
                 "CREATE TABLE " + d_.memo_table() + "(" + recno + ", " + column(memo_) + " " +
                     d_.column_type(FieldType::String, true) + ")",
                 kMemoNotFound});
  v.push_back({SqlPart::FreeSlots, SchemaObject::Table, d_.object_name(SqlPart::FreeSlots),
               "CREATE TABLE " + d_.free_table() + "(" + recno + ")", kKeyFileRebuild});
  v.push_back(
      {SqlPart::Holds, SchemaObject::Table, d_.object_name(SqlPart::Holds),
       "CREATE TABLE " + d_.holds_table() + "(" + recno + ", station " + d_.column_type(FieldType::Long, false) + ")",
       kKeyFileRebuild});
  for (std::size_t k = 0; k < def_.keys.size(); ++k)
    v.push_back({SqlPart::Key, SchemaObject::Index, d_.object_name(SqlPart::Key, k), index_sql(k), kKeyFileRebuild});
  if (keeps_totals()) {
    KeptTable kept{d_.kept_table(), d_.object_name(SqlPart::Kept), {}};
    std::string cols = "n " + d_.column_type(FieldType::Long, false);
    for (int f : def_.kept_sums) {
      kept.sums.push_back(column(f));
      cols += ", " + column(f) + " " + d_.column_type(FieldType::Long, false);
    }
    v.push_back({SqlPart::Kept, SchemaObject::Table, kept.name, "CREATE TABLE " + kept.table + "(" + cols + ")",
                 kKeyFileRebuild});
    for (SchemaObject& t : d_.kept_triggers(kept)) v.push_back(std::move(t));
  }
  v.push_back(
      {SqlPart::History, SchemaObject::Table, d_.object_name(SqlPart::History), history_sql(), kKeyFileRebuild});
  if (has_text())
    for (SchemaObject& t : d_.text_objects()) v.push_back(std::move(t));
  for (TallyObject& t : tallies().objects())
    v.push_back({SqlPart::Tally, t.table ? SchemaObject::Table : SchemaObject::Trigger, std::move(t.name),
                 std::move(t.sql), kKeyFileRebuild});
  return v;
}

bool SqlCore::part_failed(const std::vector<SchemaObject>& objs, const std::vector<bool>& failed, SqlPart part) {
  for (std::size_t i = 0; i < objs.size(); ++i)
    if (failed[i] && objs[i].part == part) return true;
  return false;
}

std::vector<bool> SqlCore::rebuild_plan(const std::vector<SchemaObject>& objs, std::vector<bool> failed,
                                        bool kept_wrong) const {
  bool any = kept_wrong;
  for (bool f : failed) any = any || f;
  std::vector<bool> redo(objs.size());
  for (std::size_t i = 0; i < objs.size(); ++i) {
    const SqlPart p = objs[i].part;
    const bool whole = p == SqlPart::Kept || p == SqlPart::Text || p == SqlPart::Tally;
    redo[i] = failed[i] || (whole && part_failed(objs, failed, p)) || (p == SqlPart::Kept && kept_wrong) ||
              (!any && p == SqlPart::Key) ||
              (remake_derived_ && p != SqlPart::Memo && p != SqlPart::FreeSlots && p != SqlPart::History);
  }
  return redo;
}

bool SqlCore::remakes(const std::vector<bool>* redo, SqlPart part) const {
  const auto objs = objects();
  for (std::size_t i = 0; i < objs.size(); ++i)
    if (objs[i].part == part && (!redo || (i < redo->size() && (*redo)[i]))) return true;
  return false;
}

// ---- the text index ----

std::string SqlCore::text_seek_sql(int key, SeekOp op, bool full, SeekRows rows) const {
  const char* cmp = op == SeekOp::Ge   ? ">="
                    : op == SeekOp::Gt ? ">"
                    : op == SeekOp::Le ? "<="
                    : op == SeekOp::Lt ? "<"
                                       : nullptr;
  if (def_.text_order < 0) {
    std::string s = seek_sql(key, op, full, rows);
    int n = rows == SeekRows::Bound ? 1 : 0;
    if (cmp) n += key < 0 ? 1 : static_cast<int>(def_.keys[static_cast<std::size_t>(key)]->components.size()) + 1;
    const std::size_t at = s.find(" ORDER BY ");
    const std::string cond = "t.recno IN (" + d_.text_recnos(d_.param(n + 1)) + ")";
    s.insert(at, (s.find(" WHERE ") < at ? " AND " : " WHERE ") + cond);
    return s;
  }
  const bool asc = op == SeekOp::First || op == SeekOp::Ge || op == SeekOp::Gt;
  std::string s = full ? select_full(seek_memo()) : "SELECT t.recno FROM " + d_.table() + " t";
  const std::string from = " FROM " + d_.table() + " t";
  s.replace(s.find(from), from.size(), " FROM " + d_.text_from());
  int n = 0;
  std::string bound, limit = rows == SeekRows::One ? " LIMIT 1" : "";
  if (cmp) bound = " AND " + d_.text_sort() + " " + cmp + " " + d_.param(++n);
  if (rows == SeekRows::Bound) limit = " LIMIT " + d_.param(++n);
  s += " WHERE " + d_.text_match(d_.param(n + 1)) + bound;
  return s + " ORDER BY " + d_.text_sort() + (asc ? "" : " DESC") + limit;
}

std::string SqlCore::text_totals_sql(std::span<const int> fields) const {
  std::string sql = "SELECT count(*)";
  for (int f : fields) sql += ", coalesce(sum(t." + column(f) + "), 0)";
  return sql + " FROM " + d_.text_from() + " WHERE " + d_.text_match(d_.param(1));
}

std::int64_t SqlCore::text_position(const Row& row, std::int64_t recno) const {
  if (def_.text_order < 0) return recno;
  const std::int64_t order = row[static_cast<std::size_t>(def_.text_order)].num;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(order) << 32) + recno;
}

std::string SqlCore::words_of(const Row& row) const {
  std::vector<std::string> texts;
  for (int f : def_.text_fields) texts.push_back(row[static_cast<std::size_t>(f)].text);
  return pg_tsvector(texts);
}

// ---- history ----

std::string SqlCore::history_columns(bool typed) const {
  std::string s;
  for (const char* side : {"b_", "a_"})
    for (const FieldDef& f : def_.fields) {
      s += ", " + quote(side + std::string(f.label));
      if (typed) s += " " + d_.nullable_type(f.type);
    }
  return s;
}

std::string SqlCore::history_sql() const {
  const std::string i = d_.column_type(FieldType::Long, true), t = d_.column_type(FieldType::String, true);
  return "CREATE TABLE " + d_.history_table() + "(id " + i + " PRIMARY KEY, at " + t + ", station " + t + ", run " + t +
         ", op " + t + ", recno " + i + history_columns(true) + ")";
}

std::string SqlCore::history_insert_sql() const {
  // The id is the one after the newest: ids stay one unbroken run (pruning takes only the
  // oldest), so the newest N are those from max - N + 1 on.
  const std::string h = d_.history_table();
  std::string s = "INSERT INTO " + h + "(id, at, station, run, op, recno" + history_columns(false) +
                  ") VALUES((SELECT coalesce(max(id), 0) + 1 FROM " + h + ")";
  const int n = 5 + 2 * static_cast<int>(def_.fields.size());
  for (int i = 1; i <= n; ++i) s += ", " + d_.param(i);
  return s + ") RETURNING id";
}

std::string SqlCore::history_prune_sql() const {
  const std::string h = d_.history_table();
  return "DELETE FROM " + h + " WHERE id IN (SELECT id FROM " + h + " ORDER BY id LIMIT " + d_.param(3) +
         ") AND (at < " + d_.param(1) + " OR id < " + d_.param(2) + ")";
}

std::string SqlCore::history_last_sql() const { return "SELECT coalesce(max(id), 0) FROM " + d_.history_table(); }

std::string SqlCore::history_rows_sql(std::size_t n) const {
  std::string s =
      "INSERT INTO " + d_.history_table() + "(id, at, station, run, op, recno" + history_columns(false) + ") VALUES";
  const int per = 6 + 2 * static_cast<int>(def_.fields.size());
  int k = 1;
  for (std::size_t r = 0; r < n; ++r) {
    s += r ? ", (" : " (";
    for (int i = 0; i < per; ++i) s += (i ? ", " : "") + d_.param(k++);
    s += ")";
  }
  return s;
}

std::string SqlCore::lock_row_sql() const {
  return "SELECT recno FROM " + d_.table() + " WHERE recno = " + d_.param(1) + d_.row_lock();
}

std::string SqlCore::history_select_sql() const {
  const std::string p1 = d_.param(1), p2 = d_.param(2), p3 = d_.param(3);
  return "SELECT id, at, station, run, op, recno" + history_columns(false) + " FROM " + d_.history_table() +
         " WHERE (" + p1 + " = 0 OR id < " + p1 + ") AND (" + p2 + " = '' OR at >= " + p2 + ") AND (" + p3 +
         " = '' OR station = " + p3 + " OR station || '/' || run = " + p3 + ") ORDER BY id DESC LIMIT " + d_.param(4);
}

// Records whose components are all empty stay out of the key. Queries repeat this text word
// for word, so the engine can use the partial index.
std::string SqlCore::key_condition(std::size_t k, const char* qual) const {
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
  std::string s = "INSERT INTO " + d_.kept_table() + " SELECT count(*)";
  for (int f : def_.kept_sums) s += ", coalesce(sum(" + column(f) + "), 0)";
  return s + " FROM " + d_.table();
}

TallySql SqlCore::tallies() const {
  const SqlDialect& d = d_;
  return TallySql(d_.tally_dialect(), def_, d_.object_name(SqlPart::Tally), d_.table(),
                  [&d](const std::string& name) { return d.object_ref(name); });
}

std::string SqlCore::kept_rows_sql() const { return "SELECT count(*) FROM " + d_.kept_table(); }

// ---- statements ----

std::string SqlCore::select_full(bool memo) const {
  std::string s = "SELECT t.recno";
  for (int c : read_bare_) s += ", t." + column(c);
  if (memo && memo_ >= 0) s += (memo_in_row() ? ", t." : ", m.") + column(memo_);
  s += " FROM " + d_.table() + " t";
  if (memo && memo_ >= 0 && !memo_in_row()) s += " LEFT JOIN " + d_.memo_table() + " m ON m.recno = t.recno";
  return s;
}

std::string SqlCore::seek_sql(int key, SeekOp op, bool full, SeekRows rows) const {
  std::string s = full ? select_full(seek_memo()) : "SELECT t.recno FROM " + d_.table() + " t";
  const bool asc = op == SeekOp::First || op == SeekOp::Ge || op == SeekOp::Gt;
  const char* cmp = op == SeekOp::Ge   ? ">="
                    : op == SeekOp::Gt ? ">"
                    : op == SeekOp::Le ? "<="
                    : op == SeekOp::Lt ? "<"
                                       : nullptr;
  int n = 0;
  auto limit = [&] {
    return rows == SeekRows::One ? std::string(" LIMIT 1") : rows == SeekRows::Bound ? " LIMIT " + d_.param(n + 1) : "";
  };
  if (key < 0) {
    if (cmp) s += std::string(" WHERE t.recno ") + cmp + " " + d_.param(++n);
    return s + " ORDER BY t.recno" + (asc ? "" : " DESC") + limit();
  }
  const auto k = static_cast<std::size_t>(key);
  s += " WHERE " + key_condition(k, "t.");
  if (cmp) {
    // A row-value comparison on (key values, record number): one index search even among
    // many equal keys.
    std::string rhs;
    for (int c : def_.keys[k]->components) rhs += d_.probe_term(d_.param(++n), is_string(c)) + ", ";
    rhs += d_.param(++n);
    s += " AND (" + key_columns(k, "t.", "") + "t.recno) " + cmp + " (" + rhs + ")";
  }
  const char* dir = asc ? "" : " DESC";
  return s + " ORDER BY " + key_columns(k, "t.", dir) + "t.recno" + dir + limit();
}

std::string SqlCore::equal_sql(std::size_t k) const {
  std::string sql = select_full(true) + " WHERE " + key_condition(k, "t.");
  int i = 1;
  for (int c : def_.keys[k]->components)
    sql += " AND " + d_.key_term("t." + column(c), is_string(c)) + " = " + d_.probe_term(d_.param(i++), is_string(c));
  return sql + " ORDER BY " + key_columns(k, "t.", "") + "t.recno LIMIT 1";
}

std::string SqlCore::read_sql() const { return select_full(true) + " WHERE t.recno = " + d_.param(1); }

std::string SqlCore::insert_sql() const {
  std::string sql = "INSERT INTO " + d_.table() + "(recno", vals = d_.param(1);
  int i = 2;
  for (int c : cols_) {
    sql += ", " + column(c);
    vals += ", " + d_.param(i++);
  }
  return sql + ") VALUES(" + vals + ")";
}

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
    sql += (i > 2 ? ", " : "") + column(c) + " = " + d_.param(i);
    ++i;
  }
  return sql + " WHERE recno = " + d_.param(1);
}

std::string SqlCore::delete_sql() const { return "DELETE FROM " + d_.table() + " WHERE recno = " + d_.param(1); }

std::string SqlCore::memo_put_sql() const {
  const std::string m = column(memo_);
  return "INSERT INTO " + d_.memo_table() + "(recno, " + m + ") VALUES(" + d_.param(1) + ", " + d_.param(2) +
         ") ON CONFLICT (recno) DO UPDATE SET " + m + " = EXCLUDED." + m;
}

std::string SqlCore::memo_delete_sql() const {
  return "DELETE FROM " + d_.memo_table() + " WHERE recno = " + d_.param(1);
}

std::string SqlCore::free_take_sql() const {
  const std::string f = d_.free_table();
  return "DELETE FROM " + f + " WHERE recno = (SELECT min(recno) FROM " + f + ") RETURNING recno";
}

std::string SqlCore::next_recno_sql() const { return "SELECT coalesce(max(recno), 0) + 1 FROM " + d_.table(); }

std::string SqlCore::free_put_sql() const {
  return "INSERT INTO " + d_.free_table() + "(recno) VALUES(" + d_.param(1) + ") ON CONFLICT DO NOTHING";
}

std::string SqlCore::hold_owner_sql() const {
  return "SELECT station FROM " + d_.holds_table() + " WHERE recno = " + d_.param(1);
}

std::string SqlCore::hold_put_sql() const {
  return "INSERT INTO " + d_.holds_table() + "(recno, station) VALUES(" + d_.param(1) + ", " + d_.param(2) +
         ") ON CONFLICT (recno) DO UPDATE SET station = EXCLUDED.station";
}

std::string SqlCore::hold_drop_sql() const {
  return "DELETE FROM " + d_.holds_table() + " WHERE station = " + d_.param(1);
}

bool SqlCore::use_kept(std::span<const int> fields, bool allowed) const {
  if (!allowed || !keeps_totals()) return false;
  return std::all_of(fields.begin(), fields.end(), [&](int f) {
    return std::find(def_.kept_sums.begin(), def_.kept_sums.end(), f) != def_.kept_sums.end();
  });
}

std::string SqlCore::totals_sql(std::span<const int> fields, bool kept) const {
  std::string sql = kept ? "SELECT n" : "SELECT count(*)";
  for (int f : fields) sql += kept ? ", " + column(f) : ", coalesce(sum(" + column(f) + "), 0)";
  return sql + " FROM " + (kept ? d_.kept_table() : d_.table());
}

std::vector<std::string> SqlCore::navigation_sql(bool bounded) const {
  constexpr SeekOp kOps[] = {SeekOp::First, SeekOp::Last, SeekOp::Ge, SeekOp::Gt, SeekOp::Le, SeekOp::Lt};
  std::vector<std::string> out;
  for (int key = -1; key < static_cast<int>(def_.keys.size()); ++key) {
    for (SeekOp op : kOps)
      for (bool full : {false, true}) out.push_back(seek_sql(key, op, full));
    for (SeekOp op : kOps) out.push_back(seek_sql(key, op, true, bounded ? SeekRows::Bound : SeekRows::All));
    if (key >= 0) out.push_back(equal_sql(static_cast<std::size_t>(key)));
  }
  return out;
}

// ---- the shared algorithms ----

std::string SqlFile::sql_of(SqlStmt id) const {
  switch (id) {
    case SqlStmt::Read: return core_.read_sql();
    case SqlStmt::Insert: return core_.insert_sql();
    case SqlStmt::Update: return core_.update_sql();
    case SqlStmt::Delete: return core_.delete_sql();
    case SqlStmt::MemoPut: return core_.memo_put_sql();
    case SqlStmt::MemoDelete: return core_.memo_delete_sql();
    case SqlStmt::FreeTake: return core_.free_take_sql();
    case SqlStmt::NextRecno: return core_.next_recno_sql();
    case SqlStmt::FreePut: return core_.free_put_sql();
    case SqlStmt::HoldOwner: return core_.hold_owner_sql();
    case SqlStmt::HoldPut: return core_.hold_put_sql();
    case SqlStmt::HoldDrop: return core_.hold_drop_sql();
    case SqlStmt::TextPut: return core_.dialect().text_put_sql();
    case SqlStmt::TextDelete: return core_.dialect().text_delete_sql();
    case SqlStmt::LockRow: return core_.lock_row_sql();
    case SqlStmt::HistoryInsert: return core_.history_insert_sql();
    case SqlStmt::HistoryPrune: return core_.history_prune_sql();
    case SqlStmt::HistoryLast: return core_.history_last_sql();
  }
  return {};
}

StoreCode SqlFile::read(std::int64_t recno, Row& row) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  return read_row(recno, row);
}

// A memo kept in a table of its own has a row only while it is not blank.
StoreCode SqlFile::write_memo(std::int64_t recno, const Row& row) {
  if (core_.memo() < 0 || core_.memo_in_row()) return kOk;
  const std::string m = SqlCore::memo_text(row[static_cast<std::size_t>(core_.memo())].text);
  if (m.empty()) return run(SqlStmt::MemoDelete, {{recno}}, nullptr, nullptr, nullptr);
  return run(SqlStmt::MemoPut, {{recno}, {0, &m}}, nullptr, nullptr, nullptr);
}

// Adds of one file go one at a time, so two stations never take the same free slot or the
// same new number; a run of writes holds that lock to its end.
StoreCode SqlFile::lock_adds() {
  if (run_locked_) return kOk;
  StoreCode code = lock_writes("add");
  if (code == kOk) code = drop_my_hold();
  run_locked_ = code == kOk && writes_run_;
  return code;
}

// The lowest free slot, else the number after the highest (counted on inside a run); with
// free_left false the free slots are known to be used up.
StoreCode SqlFile::new_number(std::int64_t& got, bool& free_left) {
  got = 0;
  StoreCode code = free_left ? run(SqlStmt::FreeTake, {}, nullptr, &got, nullptr) : kOk;
  if (code != kOk || got) return code;
  free_left = false;
  if (run_next_ > 0) got = run_next_;
  else code = run(SqlStmt::NextRecno, {}, nullptr, &got, nullptr);
  if (code == kOk && writes_run_) run_next_ = got + 1;
  return code;
}

// Where the engine does not keep the text index itself, each write puts the words with it.
StoreCode SqlFile::write_words(std::int64_t recno, const Row& row) {
  if (!core_.words_by_program()) return kOk;
  const std::string words = core_.words_of(row);
  return run(SqlStmt::TextPut, {{recno}, {core_.text_position(row, recno)}, {0, &words, true}}, nullptr, nullptr,
             nullptr);
}

StoreCode SqlFile::insert(const Row& row, std::int64_t& recno) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  StoreCode code = start();
  if (code != kOk) return code;
  code = lock_adds();
  std::int64_t got = 0;
  bool free_left = true;
  if (code == kOk) code = new_number(got, free_left);
  if (code == kOk) code = insert_rows({&row, 1}, &got);
  if (code == kOk) code = write_words(got, row);
  if (code == kOk) code = write_history(HistoryOp::Add, got, nullptr, &row);
  code = end(code);
  history_done(code);
  if (code == kOk) {
    recno = got;
    held_ = 0;
  }
  return code;
}

StoreCode SqlFile::insert_rows(std::span<const Row> rows, const std::int64_t* recnos) {
  StoreCode code = kOk;
  for (std::size_t i = 0; code == kOk && i < rows.size(); ++i) {
    code = run(SqlStmt::Insert, {{recnos[i]}}, &rows[i], nullptr, nullptr);
    if (code == kOk) code = write_memo(recnos[i], rows[i]);
  }
  return code;
}

StoreCode SqlFile::insert_many(std::span<const Row> rows, std::vector<std::int64_t>& recnos) {
  recnos.clear();
  if (rows.empty()) return kOk;
  if (const StoreCode c = usable(); c != kOk) return c;
  end_stream();
  StoreCode code = start();
  if (code != kOk) return code;
  code = lock_adds();
  bool free_left = true;  // one look at the free slots once they are used up
  std::int64_t next = 0;  // past them the batch counts on, in a run or not
  for (std::size_t i = 0; code == kOk && i < rows.size(); ++i) {
    std::int64_t got = next;
    if (next == 0) code = new_number(got, free_left);
    if (!free_left) next = got + 1;
    recnos.push_back(got);
  }
  if (code == kOk && writes_run_ && next > 0) run_next_ = next;
  if (code == kOk && stages_adds()) {
    code = stage_adds(rows, recnos);
    if (code == kOk && !writes_run_) code = flush_adds();
  } else if (code == kOk) {
    code = insert_rows(rows, recnos.data());
    for (std::size_t i = 0; code == kOk && i < rows.size(); ++i) code = write_words(recnos[i], rows[i]);
    if (code == kOk) code = write_add_history(rows, recnos);
  }
  code = end(code);
  history_done(code);
  if (code != kOk) {
    recnos.clear();
    return code;
  }
  held_ = 0;
  return kOk;
}

StoreCode SqlFile::begin_writes() {
  if (const StoreCode c = usable(); c != kOk) return c;
  if (writes_run_) return kAccessDenied;
  end_stream();
  end_run();
  const StoreCode code = begin_run();
  writes_run_ = code == kOk;
  return code;
}

StoreCode SqlFile::end_writes(bool commit) {
  if (!writes_run_) return kRecordNotAvailable;
  end_stream();
  // ready(): adds put aside on a connection since lost are gone, not to be written on a new one.
  const StoreCode code = commit ? ready() : kOk;
  end_run();
  if (code != kOk) {
    (void)end_run_writes(false);
    return code;
  }
  return end_run_writes(commit);
}

StoreCode SqlFile::ready() {
  const StoreCode code = usable();
  return code == kOk ? flush_adds() : code;
}

StoreCode SqlFile::update(std::int64_t recno, const Row& row) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  StoreCode code = start();
  if (code != kOk) return code;
  code = drop_my_hold();
  Row before;
  if (code == kOk) code = read_before(recno, before);
  bool changed = false;
  if (code == kOk) code = run(SqlStmt::Update, {{recno}}, &row, nullptr, &changed);
  if (code == kOk && !changed) code = kRecordNotAvailable;
  if (code == kOk) code = write_memo(recno, row);
  if (code == kOk) code = write_words(recno, row);
  if (code == kOk) code = write_history(HistoryOp::Change, recno, &before, &row);
  code = end(code);
  history_done(code);
  if (code == kOk) held_ = 0;
  return code;
}

StoreCode SqlFile::remove(std::int64_t recno) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  StoreCode code = start();
  if (code != kOk) return code;
  code = drop_my_hold();
  Row before;
  if (code == kOk) code = read_before(recno, before);
  bool changed = false;
  if (code == kOk) code = run(SqlStmt::Delete, {{recno}}, nullptr, nullptr, &changed);
  if (code == kOk && !changed) code = kRecordNotAvailable;
  if (code == kOk && core_.memo() >= 0 && !core_.memo_in_row())
    code = run(SqlStmt::MemoDelete, {{recno}}, nullptr, nullptr, nullptr);
  if (code == kOk) code = run(SqlStmt::FreePut, {{recno}}, nullptr, nullptr, nullptr);
  if (code == kOk && core_.words_by_program()) code = run(SqlStmt::TextDelete, {{recno}}, nullptr, nullptr, nullptr);
  if (code == kOk) code = write_history(HistoryOp::Delete, recno, &before, nullptr);
  code = end(code);
  history_done(code);
  if (code == kOk) held_ = 0;
  return code;
}

// A mark of another station counts while that station lives; force clears it regardless.
StoreCode SqlFile::try_hold(std::int64_t recno, bool force, HoldResult& result, Row& row) {
  if (const StoreCode c = ready(); c != kOk) return c;
  if (writes_run_) return kAccessDenied;  // its own transaction would end the run's
  end_stream();
  StoreCode code = begin();
  if (code != kOk) return code;
  code = lock_writes("hold");
  std::int64_t owner = 0;
  if (code == kOk) code = run(SqlStmt::HoldOwner, {{recno}}, nullptr, &owner, nullptr);
  if (code == kOk && owner != 0 && owner != station_ && !force) {
    bool alive = false;
    code = station_alive(owner, alive);
    if (code == kOk && alive) {
      rollback();
      result = HoldResult::HeldElsewhere;
      return kOk;
    }
  }
  if (code == kOk) code = drop_my_hold();
  if (code == kOk) code = run(SqlStmt::HoldPut, {{recno}, {station_}}, nullptr, nullptr, nullptr);
  if (code == kOk) code = read_row(recno, row);
  code = finish(code);
  if (code == kOk) {
    held_ = recno;
    result = HoldResult::Acquired;
  }
  return code;
}

StoreCode SqlFile::release_hold() {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  if (!held_) return kRecordNotAvailable;
  if (const StoreCode c = check_replaced(); c != kOk) return c;
  const StoreCode code = drop_my_hold();
  if (code == kOk) held_ = 0;
  return code;
}

StoreCode SqlFile::tally(std::size_t t, std::vector<TallyRow>& out) {
  out.clear();
  const FileDef& def = core_.def();
  if (t >= def.tallies.size()) return kAccessDenied;
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  const FieldDef& f = def.fields[static_cast<std::size_t>(def.tallies[t].field)];
  const bool text = f.type == FieldType::String && def.tallies[t].group == TallyGroup::Field;
  const StoreCode code = tally_rows(core_.tallies().select(t), text, f.width, def.kept_sums.size(), out);
  if (code != kOk) out.clear();
  return code;
}

bool SqlFile::set_seek_memo(bool on) {
  if (core_.memo() < 0) return true;
  if (on != core_.seek_memo()) {
    end_stream();
    core_.set_seek_memo(on);
  }
  return on;
}

StoreCode SqlFile::totals(std::span<const int> fields, bool kept, Totals& out) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  // The matches' own totals: one pass over the index's hits, each record by its number.
  if (filtering_) return totals_row(core_.text_totals_sql(fields), fields.size(), out, &match_);
  return totals_row(core_.totals_sql(fields, core_.use_kept(fields, kept)), fields.size(), out, nullptr);
}

StoreCode SqlFile::filter(const TextQuery* q) {
  if (const StoreCode c = ready(); c != kOk) return c;
  if (q && !core_.has_text()) return kAccessDenied;
  end_stream();
  filtering_ = q != nullptr;
  match_ = q ? core_.dialect().text_query(*q) : std::string();
  return kOk;
}

}  // namespace dt

namespace dt {

StoreCode SqlFile::read_before(std::int64_t recno, Row& before) {
  if (locks_rows()) {
    std::int64_t found = 0;
    const StoreCode code = run(SqlStmt::LockRow, {{recno}}, nullptr, &found, nullptr);
    if (code != kOk) return code;
    if (found == 0) return kRecordNotAvailable;
  }
  const StoreCode code = read_row(recno, before);
  return code == kRecordNotFound ? kRecordNotAvailable : code;
}

void SqlFile::bind_history_side(std::vector<SqlValue>& values, const Row* row, std::deque<std::string>& memo) const {
  const FileDef& def = core_.def();
  for (std::size_t f = 0; f < def.fields.size(); ++f) {
    if (!row) {
      values.push_back({0, nullptr, false, true});
    } else if (def.fields[f].memo) {
      memo.push_back(SqlCore::memo_text((*row)[f].text));
      values.push_back({0, &memo.back()});
    } else if (def.fields[f].type == FieldType::String) {
      values.push_back({0, &(*row)[f].text});
    } else {
      values.push_back({(*row)[f].num});
    }
  }
}

StoreCode SqlFile::write_history(HistoryOp op, std::int64_t recno, const Row* before, const Row* after) {
  pending_ = HistoryRow{};
  // History ids follow one another: the writes of one file take theirs one at a time (a run
  // of writes keeps the lock to its end).
  StoreCode code = run_history_locked_ ? kOk : lock_writes("history");
  if (code != kOk) return code;
  run_history_locked_ = writes_run_;
  HistoryRow h;
  const std::int64_t now = history_now(hist_);
  h.at = history_time(now);
  h.station = hist_.station;
  h.run = hist_.run;
  h.op = op;
  h.recno = recno;
  const std::string op_name = history_op_name(op);
  std::deque<std::string> memo;  // the values point into it
  std::vector<SqlValue> values{
      {0, &h.at, true}, {0, &h.station, true}, {0, &h.run, true}, {0, &op_name, true}, {recno}};
  bind_history_side(values, before, memo);
  bind_history_side(values, after, memo);
  code = run_list(SqlStmt::HistoryInsert, values, &h.id);
  if (code != kOk) return code;
  if (h.id == 0) return kIoError;
  const std::string oldest = history_time(now - static_cast<std::int64_t>(hist_.keep_days) * 86400);
  code = run(SqlStmt::HistoryPrune, {{0, &oldest, true}, {h.id - hist_.keep_rows + 1}, {kHistoryPruneStep}}, nullptr,
             nullptr, nullptr);
  if (code != kOk) return code;
  if (before) h.before = *before;
  if (after) h.after = *after;
  pending_ = std::move(h);
  return kOk;
}

// The same rows as write_history once a record, ids and times alike. One prune of up to a
// step a row takes what a prune a row would (the ids it may take only grow by one a row).
StoreCode SqlFile::write_add_history(std::span<const Row> rows, const std::vector<std::int64_t>& recnos) {
  pending_ = HistoryRow{};
  if (rows.empty()) return kOk;
  StoreCode code = run_history_locked_ ? kOk : lock_writes("history");
  if (code != kOk) return code;
  run_history_locked_ = writes_run_;
  std::int64_t last = 0;
  code = run(SqlStmt::HistoryLast, {}, nullptr, &last, nullptr);
  if (code != kOk) return code;
  const std::size_t per = 6 + 2 * core_.def().fields.size();
  // Rows a statement: as many as the engines' bound-value limits allow, 500 at most.
  const std::size_t chunk = std::max<std::size_t>(1, std::min<std::size_t>(500, 30000 / per));
  const std::string op_name = history_op_name(HistoryOp::Add);
  std::int64_t now = 0;
  std::string at;
  for (std::size_t from = 0; from < rows.size(); from += chunk) {
    const std::size_t n = std::min(chunk, rows.size() - from);
    std::deque<std::string> texts;  // the values point into it
    std::vector<SqlValue> values;
    values.reserve(n * per);
    for (std::size_t i = from; i < from + n; ++i) {
      now = history_now(hist_);
      at = history_time(now);
      texts.push_back(at);
      values.insert(values.end(), {{last + 1 + static_cast<std::int64_t>(i)},
                                   {0, &texts.back(), true},
                                   {0, &hist_.station, true},
                                   {0, &hist_.run, true},
                                   {0, &op_name, true},
                                   {recnos[i]}});
      bind_history_side(values, nullptr, texts);
      bind_history_side(values, &rows[i], texts);
    }
    code = run_history_rows(n, values);
    if (code != kOk) return code;
  }
  const std::int64_t newest = last + static_cast<std::int64_t>(rows.size());
  const std::string oldest = history_time(now - static_cast<std::int64_t>(hist_.keep_days) * 86400);
  code = run(SqlStmt::HistoryPrune,
             {{0, &oldest, true},
              {newest - hist_.keep_rows + 1},
              {kHistoryPruneStep * static_cast<std::int64_t>(rows.size())}},
             nullptr, nullptr, nullptr);
  if (code != kOk) return code;
  pend_last_add(newest, at, recnos.back(), rows.back());
  return kOk;
}

// A batch's last add is what last_write() reports once the batch's transaction is done.
void SqlFile::pend_last_add(std::int64_t id, std::string at, std::int64_t recno, const Row& row) {
  HistoryRow h;
  h.id = id;
  h.at = std::move(at);
  h.station = hist_.station;
  h.run = hist_.run;
  h.op = HistoryOp::Add;
  h.recno = recno;
  h.after = row;
  pending_ = std::move(h);
}

// What write_add_history writes, put aside with the rows; the prune waits for flush_adds,
// which takes what the batches' prunes would have taken (its bounds only grow with them).
StoreCode SqlFile::stage_adds(std::span<const Row> rows, const std::vector<std::int64_t>& recnos) {
  pending_ = HistoryRow{};
  StoreCode code = run_history_locked_ ? kOk : lock_writes("history");
  if (code != kOk) return code;
  run_history_locked_ = writes_run_;
  const bool first = staged_ == 0;
  if (first) {
    // Nothing else writes the file while adds are put aside, so the ids count on from here.
    std::int64_t last = 0;
    code = run(SqlStmt::HistoryLast, {}, nullptr, &last, nullptr);
    if (code != kOk) return code;
    stage_next_id_ = last + 1;
  }
  std::vector<std::string> at(rows.size());
  std::int64_t now = 0;
  for (std::string& a : at) a = history_time(now = history_now(hist_));
  code = stage_rows(rows, recnos.data(), stage_next_id_, at, first);
  if (code != kOk) return code;
  const auto n = static_cast<std::int64_t>(rows.size());
  stage_next_id_ += n;
  staged_ += n;
  stage_oldest_ = history_time(now - static_cast<std::int64_t>(hist_.keep_days) * 86400);
  pend_last_add(stage_next_id_ - 1, at.back(), recnos.back(), rows.back());
  return kOk;
}

StoreCode SqlFile::flush_adds() {
  if (staged_ == 0) return kOk;
  const std::int64_t n = staged_;
  staged_ = 0;
  return move_staged(stage_oldest_, stage_next_id_ - hist_.keep_rows, kHistoryPruneStep * n, stage_next_id_ - n);
}

void SqlFile::history_done(StoreCode code) {
  last_ = code == kOk && pending_.id ? std::move(pending_) : HistoryRow{};
  pending_ = HistoryRow{};
}

}  // namespace dt
