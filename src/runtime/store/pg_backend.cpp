// The PostgreSQL engine: each record file is a table of one database, so stations on several
// machines share the data through the server instead of a network file system.
//
// In the connection's schema (FINDS.DAT as the example; readable with plain psql):
//   "FINDS"(recno bigint primary key, "DATE" bigint, "LOCATION" text COLLATE "C", ...)
//     numbers as bigint (DECIMAL scaled), strings as UTF-8 of their code page 437 text at
//     full width: text, not char(n), which would drop the trailing spaces the keys compare
//     the memo is a column of the record's own row ("NOTES", trailing blanks dropped), so
//     it travels with the record at no extra lookup
//   "FINDS_BY_DATE" ...                  the keys: indexes on lower() of the strings (ASCII
//                                        letters only under "C": a-z = A-Z) and the numbers,
//                                        record number last, partial (all-empty entries out)
//   "FINDS_free"(recno)                  deleted record numbers, reused by ADD
//   "FINDS_holds"(recno, station)        held records; station = a session advisory lock key
//   "FINDS_totals"(n, "DEPTH", "VALUE")  record count and sums, kept by statement triggers
//   "FINDS_tally_MONTH" ...              per-group count and sums (tally_sql.h), kept alike
// Each object carries its defining text as a comment; opening compares them (code 46 when a
// key or companion table differs), never scans the data.
//
// Locks are advisory locks of the connection's session, so the server drops them the moment
// a station's connection dies: (class, file) shared or exclusive for SHARE/OPEN, and one
// bigint key per open handle that tells whether the station named in a hold mark is alive.
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/pg_backend.h"
#include "runtime/store/stored_text.h"
#include "runtime/store/tally_sql.h"
#include "runtime/store/errors.h"

namespace dt {
namespace {

using Clock = std::chrono::steady_clock;

std::string quote_ident(const std::string& ident) {
  std::string s = "\"";
  for (char c : ident) s += c == '"' ? std::string("\"\"") : std::string(1, c);
  return s + "\"";
}

// "$n": a statement's n-th bound value.
std::string param(int n) {
  std::string s(1, '$');
  s += std::to_string(n);
  return s;
}

std::int64_t to_int(const char* p) {
  std::int64_t v = 0;
  if (p) std::from_chars(p, p + std::strlen(p), v);
  return v;
}

struct Result {
  PGresult* r = nullptr;
  Result() = default;
  explicit Result(PGresult* p) : r(p) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result(Result&& o) noexcept : r(o.r) { o.r = nullptr; }
  Result& operator=(Result&& o) noexcept {
    std::swap(r, o.r);
    return *this;
  }
  ~Result() { PQclear(r); }
  int rows() const { return r ? PQntuples(r) : 0; }
  const char* get(int row, int col) const { return PQgetvalue(r, row, col); }
  std::int64_t num(int row, int col) const { return to_int(get(row, col)); }
  bool null(int row, int col) const { return PQgetisnull(r, row, col) != 0; }
};

// Failure of a connection attempt: a refused login reads differently from no server at all.
StoreCode connect_code(PGconn* c) {
  if (!c) return kDatabaseUnreachable;
  const char* m = PQerrorMessage(c);
  if (m && std::strstr(m, "database \"") && std::strstr(m, "does not exist")) return kDatabaseNotFound;
  if (m && (std::strstr(m, "authentication failed") || std::strstr(m, "no password supplied") ||
            std::strstr(m, "password") || std::strstr(m, "role") || std::strstr(m, "pg_hba.conf")))
    return kDatabaseLogin;
  return kDatabaseUnreachable;
}

// Bound values of one statement: text format, typed by the statement itself.
struct Params {
  std::vector<std::string> vals;
  std::vector<const char*> ptrs;
  void clear() { vals.clear(); }
  void num(std::int64_t v) { vals.push_back(std::to_string(v)); }
  void text(std::string s) { vals.push_back(std::move(s)); }
  const char* const* data() {
    ptrs.clear();
    for (auto& v : vals) ptrs.push_back(v.c_str());
    return ptrs.data();
  }
  int size() const { return static_cast<int>(vals.size()); }
};

class PgFile final : public FileBackend {
 public:
  PgFile(const FileDef& def, std::string conninfo) : def_(def), conninfo_(std::move(conninfo)) {
    std::string base = def_.name;
    if (const auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
    base_ = base;
    memo_ = def_.memo_field();
    for (std::size_t i = 0; i < def_.fields.size(); ++i)
      if (!def_.fields[i].memo) cols_.push_back(static_cast<int>(i));
    if (memo_ >= 0) cols_.push_back(memo_);  // last: the record's own columns come first
    tally_ = std::make_unique<TallySql>(TallyDialect::Postgres, def_, base_ + "_", base_,
                                        [this](const std::string& n) { return quote_ident(schema_) + "." + quote_ident(n); });
  }
  ~PgFile() override { close(); }

  // ---- names and schema made from the layout ----
  const FieldDef& field(int i) const { return def_.fields[static_cast<std::size_t>(i)]; }
  std::string obj(const std::string& suffix) const { return quote_ident(schema_) + "." + quote_ident(base_ + suffix); }
  std::string table() const { return obj(""); }
  std::string index_name(std::size_t k) const { return base_ + "_" + def_.keys[k]->name; }
  std::string col(int i) const { return quote_ident(field(i).label); }

  std::string table_sql() const {
    std::string s = "CREATE TABLE " + table() + "(recno bigint PRIMARY KEY";
    for (int c : cols_) s += ", " + col(c) + (field(c).type == FieldType::String ? " text COLLATE \"C\" NOT NULL" : " bigint NOT NULL");
    return s + ")";
  }
  // Column names, types and collations as the catalogue reports them.
  std::string table_signature(bool with_memo = true) const {
    std::string s = "recno bigint -";
    for (int c : cols_)
      if (with_memo || c != memo_) s += std::string(",") + field(c).label + (field(c).type == FieldType::String ? " text \"C\"" : " bigint -");
    return s;
  }
  std::string free_sql() const { return "CREATE TABLE " + obj("_free") + "(recno bigint PRIMARY KEY)"; }
  std::string holds_sql() const { return "CREATE TABLE " + obj("_holds") + "(recno bigint PRIMARY KEY, station bigint NOT NULL)"; }

  std::string key_condition(std::size_t k, const char* qual) const {
    std::string s = "(";
    bool first = true;
    for (int c : def_.keys[k]->components) {
      if (!first) s += " OR ";
      first = false;
      s += qual + col(c) + " <> ";
      s += field(c).type == FieldType::String ? "'" + std::string(static_cast<std::size_t>(field(c).width), ' ') + "'" : "0";
    }
    return s + ")";
  }
  std::string key_term(int c, const char* qual) const {
    return field(c).type == FieldType::String ? "lower(" + std::string(qual) + col(c) + ")" : qual + col(c);
  }
  std::string key_columns(std::size_t k, const char* qual, const char* dir) const {
    std::string s;
    for (int c : def_.keys[k]->components) s += key_term(c, qual) + dir + ", ";
    return s;
  }
  std::string index_sql(std::size_t k) const {
    return "CREATE INDEX " + quote_ident(index_name(k)) + " ON " + table() + "(" + key_columns(k, "", "") + "recno) WHERE " +
           key_condition(k, "");
  }

  struct Object {
    std::string name;   // relation or trigger name
    bool trigger;
    std::string sql;    // one or more statements; comment = sql for relations
  };
  // Kept totals: a statement-level trigger per kind of write adds what the statement changed,
  // so a bulk COPY costs one update of the totals row, not one per record.
  std::vector<Object> kept_objects() const {
    if (def_.kept_sums.empty()) return {};
    std::string cols = "n bigint NOT NULL";
    for (int f : def_.kept_sums) cols += ", " + col(f) + " bigint NOT NULL";
    const std::string tot = obj("_totals");
    auto delta = [&](const char* sign, const char* rows) {
      std::string set = "n = k.n " + std::string(sign) + " d.n", sel = "count(*) AS n";
      for (int f : def_.kept_sums) {
        set += ", " + col(f) + " = k." + col(f) + " " + sign + " d." + col(f);
        sel += ", coalesce(sum(" + col(f) + "), 0) AS " + col(f);
      }
      return "UPDATE " + tot + " k SET " + set + " FROM (SELECT " + sel + " FROM " + rows + ") d;";
    };
    auto func = [&](const char* name, const std::string& body) {
      return "CREATE FUNCTION " + obj(name) + "() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN " + body +
             " RETURN NULL; END $body$";
    };
    auto trig = [&](const char* name, const char* when, const char* refs) {
      return "CREATE TRIGGER " + quote_ident(base_ + name) + " AFTER " + when + " ON " + table() + " REFERENCING " + refs +
             " FOR EACH STATEMENT EXECUTE FUNCTION " + obj(name) + "()";
    };
    return {{base_ + "_totals", false, "CREATE TABLE " + tot + "(" + cols + ")"},
            {base_ + "_kept_add", true, func("_kept_add", delta("+", "new_rows")) + "; " + trig("_kept_add", "INSERT", "NEW TABLE AS new_rows")},
            {base_ + "_kept_del", true, func("_kept_del", delta("-", "old_rows")) + "; " + trig("_kept_del", "DELETE", "OLD TABLE AS old_rows")},
            {base_ + "_kept_put", true, func("_kept_put", delta("-", "old_rows") + " " + delta("+", "new_rows")) + "; " +
                                            trig("_kept_put", "UPDATE", "OLD TABLE AS old_rows NEW TABLE AS new_rows")}};
  }
  std::string kept_fill_sql() const {
    std::string s = "INSERT INTO " + obj("_totals") + " SELECT count(*)";
    for (int f : def_.kept_sums) s += ", coalesce(sum(" + col(f) + "), 0)";
    return s + " FROM " + table();
  }

  std::string select_full() const {
    std::string s = "SELECT t.recno";
    for (int c : cols_) s += ", t." + col(c);
    return s + " FROM " + table() + " t";
  }

  std::string seek_sql(int key, SeekOp op, bool full, bool batch = false) const {
    std::string s = full ? select_full() : "SELECT t.recno FROM " + table() + " t";
    const bool asc = op == SeekOp::First || op == SeekOp::Ge || op == SeekOp::Gt;
    const char* cmp = op == SeekOp::Ge ? ">=" : op == SeekOp::Gt ? ">" : op == SeekOp::Le ? "<=" : op == SeekOp::Lt ? "<" : nullptr;
    int n = 0;
    auto limit_clause = [&] { return batch ? " LIMIT " + param(n + 1) : std::string(" LIMIT 1"); };
    if (key < 0) {
      if (cmp) s += std::string(" WHERE t.recno ") + cmp + " " + param(++n);
      return s + " ORDER BY t.recno" + (asc ? "" : " DESC") + limit_clause();
    }
    const auto k = static_cast<std::size_t>(key);
    s += " WHERE " + key_condition(k, "t.");
    if (cmp) {
      std::string rhs;
      for (int c : def_.keys[k]->components) {
        const std::string p = param(++n);
        rhs += (field(c).type == FieldType::String ? "lower(" + p + " COLLATE \"C\")" : p) + ", ";
      }
      rhs += param(++n);
      s += " AND (" + key_columns(k, "t.", "") + "t.recno) " + cmp + " (" + rhs + ")";
    }
    const char* dir = asc ? "" : " DESC";
    return s + " ORDER BY " + key_columns(k, "t.", dir) + "t.recno" + dir + limit_clause();
  }
  std::string equal_sql(std::size_t k) const {
    std::string sql = select_full() + " WHERE " + key_condition(k, "t.");
    int i = 1;
    for (int c : def_.keys[k]->components) {
      const std::string p = param(i++);
      sql += " AND " + key_term(c, "t.") + " = " + (field(c).type == FieldType::String ? "lower(" + p + " COLLATE \"C\")" : p);
    }
    return sql + " ORDER BY " + key_columns(k, "t.", "") + "t.recno LIMIT 1";
  }

 public:
  std::vector<std::string> navigation_sql(std::string schema) {
    schema_ = std::move(schema);
    std::vector<std::string> out;
    for (int key = -1; key < static_cast<int>(def_.keys.size()); ++key) {
      for (SeekOp op : {SeekOp::First, SeekOp::Last, SeekOp::Ge, SeekOp::Gt, SeekOp::Le, SeekOp::Lt})
        for (int kind = 0; kind < 3; ++kind) out.push_back(seek_sql(key, op, kind > 0, kind == 2));
      if (key >= 0) out.push_back(equal_sql(static_cast<std::size_t>(key)));
    }
    return out;
  }

  // ---- talking to the server ----
  // A statement's failure as a store code; a broken connection first of all.
  StoreCode fail(const PGresult* r) const {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return kDatabaseUnreachable;
    const char* st = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (!st) return kDatabaseError;
    const std::string s = st;
    if (s.rfind("08", 0) == 0 || s == "57P01" || s == "57P02" || s == "57P03") return kDatabaseUnreachable;
    if (s == "53100") return kDiskFull;
    if (s == "42501") return kAccessDenied;
    if (s == "25006") return kFileReadOnly;
    if (s == "42P01") return kFileNotFound;
    if (s == "42P07" || s == "23505") return kFileExists;
    return kDatabaseError;
  }
  static bool ok(const PGresult* r) {
    const auto st = PQresultStatus(r);
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_COPY_IN;
  }
  StoreCode exec(const std::string& sql) {
    Result r(PQexec(conn_, sql.c_str()));
    return ok(r.r) ? kOk : fail(r.r);
  }
  // One-off statement with bound values (schema checks, lock calls).
  StoreCode query(const std::string& sql, Params& p, Result& out) {
    out = Result(PQexecParams(conn_, sql.c_str(), p.size(), nullptr, p.data(), nullptr, nullptr, 0));
    return ok(out.r) ? kOk : fail(out.r);
  }
  // Prepared once per connection under a name; the SQL text is only made the first time.
  template <class MakeSql>
  StoreCode run(const std::string& name, MakeSql make_sql, Params& p, Result& out) {
    if (std::find(prepared_.begin(), prepared_.end(), name) == prepared_.end()) {
      const std::string sql = make_sql();
      Result r(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr));
      if (!ok(r.r)) return fail(r.r);
      prepared_.push_back(name);
    }
    out = Result(PQexecPrepared(conn_, name.c_str(), p.size(), p.data(), nullptr, nullptr, 0));
    return ok(out.r) ? kOk : fail(out.r);
  }

  // The table's identity: a table dropped and made again under a running station is
  // another file, and its writes must not land in it. Asked in the same round trip as BEGIN.
  std::string oid_sql() const {
    char* lit = PQescapeLiteral(conn_, obj("").c_str(), obj("").size());
    std::string sql = std::string("SELECT coalesce(to_regclass(") + (lit ? lit : "''") + ")::oid::text, '')";
    if (lit) PQfreemem(lit);
    return sql;
  }
  StoreCode table_oid(std::string& oid) {
    Result r(PQexec(conn_, ("BEGIN; " + oid_sql()).c_str()));
    if (!ok(r.r)) return fail(r.r);
    oid = r.rows() == 1 ? r.get(0, 0) : "";
    return kOk;
  }

  StoreCode begin() {
    if (oid_.empty()) return exec("BEGIN");
    std::string now;
    StoreCode code = table_oid(now);
    if (code == kOk && now != oid_) code = kFileReplaced;
    if (code == kFileReplaced) gone_ = true;
    if (code != kOk && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE) rollback();
    return code;
  }

  StoreCode finish(StoreCode code) {
    if (code == kOk) code = exec("COMMIT");
    if (code != kOk && conn_ && PQstatus(conn_) == CONNECTION_OK) rollback();
    return code;
  }
  // After a failure, which is what the caller reports: a rollback that fails too leaves the
  // transaction to end with the session.
  void rollback() { (void)exec("ROLLBACK"); }

  // ---- lifecycle ----
  bool is_open() const override { return conn_ != nullptr; }

  StoreCode connect(PGconn*& c) {
    // A server that does not answer must not hang the program; the text's own timeout wins.
    // Keepalives make a vanished server machine show as a broken connection within a minute.
    const char* keys[] = {"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                          "fallback_application_name", "dbname", nullptr};
    const char* vals[] = {"10", "30", "10", "3", "digtally", conninfo_.c_str(), nullptr};
    {
      char* err = nullptr;
      PQconninfoOption* parsed = PQconninfoParse(conninfo_.c_str(), &err);
      if (err) PQfreemem(err);
      if (!parsed) return kDatabaseSetting;
      PQconninfoFree(parsed);
    }
    c = PQconnectdbParams(keys, vals, 1);
    if (!c || PQstatus(c) != CONNECTION_OK) {
      const StoreCode code = connect_code(c);
      PQfinish(c);
      c = nullptr;
      return code;
    }
    PQsetClientEncoding(c, "UTF8");
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);  // the screen is not theirs
    return kOk;
  }

  // Session locks of this handle: the file's open mode, then a station key of its own.
  StoreCode take_session_locks(bool exclusive) {
    Params p;
    p.text(schema_ + "." + base_);
    Result r;
    StoreCode code = query(std::string("SELECT ") + (exclusive ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared") +
                         "(hashtext('digtally open'), hashtext($1))",
                     p, r);
    if (code != kOk) return code;
    if (std::strcmp(r.get(0, 0), "t") != 0) return kSharingViolation;
    std::random_device rd;
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
                        static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()));
    for (int tries = 0; tries < 8; ++tries) {
      const std::int64_t station = static_cast<std::int64_t>(gen() >> 2) + 1;
      Params q;
      q.num(station);
      code = query("SELECT pg_try_advisory_lock($1::bigint)", q, r);
      if (code != kOk) return code;
      if (std::strcmp(r.get(0, 0), "t") == 0) {
        station_ = station;
        return kOk;
      }
    }
    return kSharingViolation;
  }

  StoreCode open(bool exclusive) override {
    close();
    StoreCode code = connect(conn_);
    if (code != kOk) return code;
    exclusive_ = exclusive;
    code = resolve_schema();
    if (code == kOk) code = take_session_locks(exclusive);
    session_ok_ = code == kOk;
    if (code == kOk) code = check_schema();
    if (code != kOk && code != kKeyFileRebuild) {
      close();
      return code;
    }
    return code;
  }

  StoreCode resolve_schema() {
    Result r(PQexec(conn_, "SELECT current_schema()"));
    if (!ok(r.r)) return fail(r.r);
    if (r.null(0, 0)) return kFileNotFound;  // no schema on the search path to keep tables in
    schema_ = r.get(0, 0);
    return kOk;
  }

  StoreCode check_schema() {
    Params p;
    p.text(schema_);
    p.text(base_);
    Result r;
    StoreCode code = query(
        "SELECT c.relname, coalesce(obj_description(c.oid, 'pg_class'), ''), coalesce(i.indisvalid, true), "
        "(SELECT string_agg(a.attname || ' ' || format_type(a.atttypid, a.atttypmod) || ' ' || "
        "  CASE WHEN a.attcollation = 0 THEN '-' ELSE a.attcollation::regcollation::text END, ',' ORDER BY a.attnum) "
        "  FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped), c.oid::text "
        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace LEFT JOIN pg_index i ON i.indexrelid = c.oid "
        "WHERE n.nspname = $1 AND (c.relname = $2 OR left(c.relname, length($2) + 1) = $2 || '_') "
        "UNION ALL SELECT t.tgname, '', t.tgenabled <> 'D', '', '' FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
        "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = $2 AND NOT t.tgisinternal",
        p, r);
    if (code != kOk) return code;
    struct Found {
      std::string comment, signature;
      bool valid;
    };
    std::vector<std::pair<std::string, Found>> objs;
    for (int i = 0; i < r.rows(); ++i)
      objs.push_back({r.get(i, 0), {r.get(i, 1), r.null(i, 3) ? "" : r.get(i, 3), std::strcmp(r.get(i, 2), "t") == 0}});
    auto find = [&](const std::string& name) -> const Found* {
      for (const auto& o : objs)
        if (o.first == name) return &o.second;
      return nullptr;
    };
    const Found* t = find(base_);
    if (!t) return objs.empty() ? kFileNotFound : kFileDamaged;
    for (int i = 0; i < r.rows(); ++i)
      if (base_ == r.get(i, 0)) oid_ = r.get(i, 4);
    if (t->comment.empty()) return kNotADataFile;  // a table of someone else's: never touched
    if (t->comment != plain(table_sql())) return kFileDamaged;
    if (t->signature != table_signature()) return memo_ >= 0 && t->signature == table_signature(false) ? kMemoNotFound : kFileDamaged;
    const Found* fr = find(base_ + "_free");
    const Found* ho = find(base_ + "_holds");
    if (!fr || fr->comment != plain(free_sql()) || !ho || ho->comment != plain(holds_sql())) return kKeyFileRebuild;
    for (std::size_t k = 0; k < def_.keys.size(); ++k) {
      const Found* ix = find(index_name(k));
      if (!ix || !ix->valid || ix->comment != plain(index_sql(k))) return kKeyFileRebuild;
    }
    const auto kept = kept_objects();
    for (const auto& o : kept) {
      const Found* f = find(o.name);
      if (!f || !f->valid || (!o.trigger && f->comment != plain(o.sql))) return kKeyFileRebuild;
    }
    if (!kept.empty()) {
      Result c(PQexec(conn_, ("SELECT count(*) FROM " + obj("_totals")).c_str()));
      if (!ok(c.r) || c.num(0, 0) != 1) return kKeyFileRebuild;
    }
    for (const auto& o : tally_->objects()) {
      const Found* f = find(o.name);
      if (!f || !f->valid || (o.table && f->comment != plain(o.sql))) return kKeyFileRebuild;
    }
    return kOk;
  }

  void close() override {
    if (conn_) {
      if (held_ && PQstatus(conn_) == CONNECTION_OK) {
        Params p;
        p.num(station_);
        Result r;
        // A mark that stays behind names a station whose lock ends with this session, so
        // the others pass over it.
        (void)query("DELETE FROM " + obj("_holds") + " WHERE station = $1", p, r);
      }
      PQfinish(conn_);  // ends the session: its advisory locks go with it
    }
    conn_ = nullptr;
    prepared_.clear();
    oid_.clear();
    gone_ = false;
    held_ = 0;
    station_ = 0;
    stream_ = Stream{};
  }

  // Defining text without the schema, so a renamed schema still checks.
  std::string plain(std::string sql) const {
    const std::string q = quote_ident(schema_) + ".";
    for (std::size_t at; (at = sql.find(q)) != std::string::npos;) sql.erase(at, q.size());
    return sql;
  }
  std::string comment_sql(const char* kind, const std::string& name, const std::string& sql) const {
    const std::string text = plain(sql);
    char* lit = PQescapeLiteral(conn_, text.c_str(), text.size());
    std::string s = std::string("COMMENT ON ") + kind + " " + name + " IS " + (lit ? lit : "''");
    PQfreemem(lit);
    return s;
  }

  // Keys, companions and kept totals, as statements for one transaction.
  std::vector<std::string> companion_sql(bool rebuild) const {
    std::vector<std::string> v;
    if (rebuild) {
      for (std::size_t k = 0; k < def_.keys.size(); ++k) v.push_back("DROP INDEX IF EXISTS " + quote_ident(schema_) + "." + quote_ident(index_name(k)));
      v.push_back("DROP TABLE IF EXISTS " + obj("_holds"));
      v.push_back("DROP TABLE IF EXISTS " + obj("_totals"));
      for (const char* f : {"_kept_add", "_kept_del", "_kept_put"}) v.push_back("DROP FUNCTION IF EXISTS " + obj(f) + "() CASCADE");
      for (auto& d : tally_->drop()) v.push_back(std::move(d));
    }
    {
      if (rebuild) v.push_back("CREATE TABLE IF NOT EXISTS " + obj("_free") + "(recno bigint PRIMARY KEY)");
      else v.push_back(free_sql());
      v.push_back(comment_sql("TABLE", obj("_free"), free_sql()));
      v.push_back(holds_sql());
      v.push_back(comment_sql("TABLE", obj("_holds"), holds_sql()));
      for (std::size_t k = 0; k < def_.keys.size(); ++k) {
        v.push_back(index_sql(k));
        v.push_back(comment_sql("INDEX", quote_ident(schema_) + "." + quote_ident(index_name(k)), index_sql(k)));
      }
      const auto kept = kept_objects();
      for (const auto& o : kept) {
        v.push_back(o.sql);
        if (!o.trigger) v.push_back(comment_sql("TABLE", obj("_totals"), o.sql));
      }
      if (!kept.empty()) v.push_back(kept_fill_sql());
      for (const auto& o : tally_->objects()) {
        v.push_back(o.sql);
        if (o.table) v.push_back(comment_sql("TABLE", quote_ident(schema_) + "." + quote_ident(o.name), o.sql));
      }
      if (rebuild)
        for (auto& f : tally_->fill()) v.push_back(std::move(f));
    }
    return v;
  }

  StoreCode create() override {
    PGconn* c = nullptr;
    StoreCode code = connect(c);
    if (code != kOk) return code;
    std::swap(c, conn_);
    code = resolve_schema();
    if (code == kOk) {
      Params p;
      p.text(schema_);
      p.text(base_);
      Result r;
      code = query("SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND "
                   "(c.relname = $2 OR left(c.relname, length($2) + 1) = $2 || '_')", p, r);
      if (code == kOk && r.rows() > 0) code = kFileExists;
    }
    if (code == kOk) {
      // One transaction: a failure or a crash leaves no half-made file, and a second station
      // creating at the same moment gets "exists".
      code = begin();
      std::vector<std::string> v{table_sql(), comment_sql("TABLE", table(), table_sql())};
      for (auto& s : companion_sql(false)) v.push_back(std::move(s));
      for (const auto& s : v)
        if (code == kOk) code = exec(s);
      code = finish(code);
    }
    std::swap(c, conn_);
    PQfinish(c);
    return code;
  }

  StoreCode build() override {
    if (!conn_) return kFileNotOpen;
    if (!exclusive_) return kAccessDenied;
    stream_ = Stream{};
    StoreCode code = begin();
    for (const auto& s : companion_sql(true))
      if (code == kOk) code = exec(s);
    code = finish(code);
    prepared_.clear();
    // Statements left prepared on the server would refuse the names made again.
    const StoreCode dropped = exec("DEALLOCATE ALL");
    if (code != kOk) return code;
    if (dropped != kOk) return dropped;
    return check_schema();
  }

  // ---- reads ----
  void bind_value(Params& p, int f, const FieldValue& v) {
    if (f == memo_) {
      to_stored(trimmed(v.text), scratch_);
      p.text(scratch_);
    } else if (field(f).type == FieldType::String) {
      to_stored(v.text, scratch_);
      p.text(scratch_);
    } else {
      p.num(v.num);
    }
  }
  void bind_position(Params& p, int key, SeekOp op, const Row& pos, std::int64_t pos_recno) {
    if (op == SeekOp::First || op == SeekOp::Last) return;
    if (key >= 0)
      for (int c : def_.keys[static_cast<std::size_t>(key)]->components) bind_value(p, c, pos[static_cast<std::size_t>(c)]);
    p.num(pos_recno);
  }
  void column_value(const Result& r, int row, int col_idx, int f, FieldValue& v) {
    if (field(f).type == FieldType::String) {
      const char* s = r.null(row, col_idx) ? "" : r.get(row, col_idx);
      from_stored(s, std::strlen(s), static_cast<std::size_t>(field(f).width), v.text);
      v.num = 0;
    } else {
      v.num = r.num(row, col_idx);
    }
  }
  void fetch_row(const Result& r, int i, Row& row) {
    row.resize(def_.fields.size());
    int c = 1;
    for (int f : cols_) column_value(r, i, c++, f, row[static_cast<std::size_t>(f)]);
  }

  // Consecutive reads in one direction fetch growing batches with one keyset query each and
  // hand them out; any other call or end_pass() (which the record file also calls after a
  // pause) drops the batch, so no read goes on from an old view of the table.
  struct Stream {
    bool armed = false;
    bool active = false;
    int key = -2;
    SeekOp op = SeekOp::Gt;
    std::int64_t last = 0;     // record number last handed out
    Row last_row;              // and its row: the next batch starts after it
    std::vector<std::pair<std::int64_t, Row>> rows;
    std::size_t next = 0;
    long batch = 0;
    bool exhausted = false;
  };

  StoreCode fill_batch() {
    Stream& s = stream_;
    s.batch = s.batch == 0 ? 32 : std::min<long>(s.batch * 4, 4096);
    Params p;
    bind_position(p, s.key, s.op, s.last_row, s.last);
    p.num(s.batch);
    Result r;
    const std::string name = "b" + std::to_string(s.key + 1) + "_" + std::to_string(static_cast<int>(s.op));
    const StoreCode code = run(name, [&] { return seek_sql(s.key, s.op, true, true); }, p, r);
    if (code != kOk) return code;
    s.rows.resize(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
      s.rows[static_cast<std::size_t>(i)].first = r.num(i, 0);
      fetch_row(r, i, s.rows[static_cast<std::size_t>(i)].second);
    }
    s.next = 0;
    s.exhausted = r.rows() < s.batch;
    return kOk;
  }

  // The operation after a broken connection reported it tries a new one; holds and locks went
  // with the old session, so the new one takes its locks again before anything else.
  StoreCode ensure() {
    if (!conn_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    if (PQstatus(conn_) == CONNECTION_OK && session_ok_) return kOk;
    held_ = 0;
    prepared_.clear();
    stream_ = Stream{};
    if (PQstatus(conn_) != CONNECTION_OK) {
      PQreset(conn_);
      if (PQstatus(conn_) != CONNECTION_OK) return kDatabaseUnreachable;
      PQsetClientEncoding(conn_, "UTF8");
    }
    if (const StoreCode c = exec("SELECT pg_advisory_unlock_all()"); c != kOk) return c;
    const StoreCode code = take_session_locks(exclusive_);
    session_ok_ = code == kOk;
    return code;
  }

  StoreCode seek(int key, SeekOp op, const Row& pos, std::int64_t pos_recno, std::int64_t& recno, Row* row) override {
    if (StoreCode c = ensure(); c != kOk) return c;
    const bool forward = op == SeekOp::First || op == SeekOp::Ge || op == SeekOp::Gt;
    Stream& s = stream_;
    const bool continuing = s.armed && s.key == key && (s.op == SeekOp::Gt) == forward && (op == SeekOp::Gt || op == SeekOp::Lt) &&
                            s.last == pos_recno;
    if (continuing && (s.active || row)) {
      if (!s.active) {
        s.active = true;
        s.op = forward ? SeekOp::Gt : SeekOp::Lt;
        s.last_row = pos;
        s.batch = 0;
        s.rows.clear();
        s.next = 0;
        s.exhausted = false;
      }
      if (s.next >= s.rows.size()) {
        if (s.exhausted) {
          stream_ = Stream{};
          return kRecordNotAvailable;
        }
        if (const StoreCode c = fill_batch(); c != kOk) {
          stream_ = Stream{};
          return c;
        }
        if (s.rows.empty()) {
          stream_ = Stream{};
          return kRecordNotAvailable;
        }
      }
      auto& [rn, r] = s.rows[s.next];
      recno = rn;
      if (row) {
        *row = r;
        s.last = rn;
        s.last_row = std::move(r);
        ++s.next;
      }
      return kOk;
    }
    if (row) stream_ = Stream{};
    Params p;
    bind_position(p, key, op, pos, pos_recno);
    Result r;
    const std::string name = "s" + std::to_string(key + 1) + "_" + std::to_string(static_cast<int>(op)) + (row ? "f" : "n");
    const StoreCode code = run(name, [&] { return seek_sql(key, op, row != nullptr); }, p, r);
    if (code != kOk) return code;
    if (r.rows() == 0) return kRecordNotAvailable;
    recno = r.num(0, 0);
    if (row) {
      fetch_row(r, 0, *row);
      s.armed = true;
      s.key = key;
      s.op = forward ? SeekOp::Gt : SeekOp::Lt;
      s.last = recno;
    }
    return kOk;
  }

  StoreCode get_equal(int key, const Row& probe, std::int64_t& recno, Row& row) override {
    if (StoreCode c = ensure(); c != kOk) return c;
    stream_ = Stream{};
    const auto k = static_cast<std::size_t>(key);
    Params p;
    for (int c : def_.keys[k]->components) bind_value(p, c, probe[static_cast<std::size_t>(c)]);
    Result r;
    const StoreCode code = run("e" + std::to_string(key), [&] { return equal_sql(k); }, p, r);
    if (code != kOk) return code;
    if (r.rows() == 0) return kRecordNotFound;
    recno = r.num(0, 0);
    fetch_row(r, 0, row);
    return kOk;
  }

  StoreCode read(std::int64_t recno, Row& row) override {
    if (StoreCode c = ensure(); c != kOk) return c;
    stream_ = Stream{};
    return read_in(recno, row);
  }
  StoreCode read_in(std::int64_t recno, Row& row) {
    Params p;
    p.num(recno);
    Result r;
    const StoreCode code = run("read", [&] { return select_full() + " WHERE t.recno = $1"; }, p, r);
    if (code != kOk) return code;
    if (r.rows() == 0) return kRecordNotFound;
    fetch_row(r, 0, row);
    return kOk;
  }

  // ---- writes ----
  StoreCode one(const std::string& name, const std::string& sql, std::int64_t a) {
    Params p;
    p.num(a);
    Result r;
    return run(name, [&] { return sql; }, p, r);
  }
  StoreCode drop_my_hold() { return one("hold_drop", "DELETE FROM " + obj("_holds") + " WHERE station = $1", station_); }
  StoreCode lock_writes(const char* what) {
    Params p;
    p.text(schema_ + "." + base_);
    Result r;
    return run(std::string("lock_") + what,
               [&] { return std::string("SELECT pg_advisory_xact_lock(hashtext('digtally ") + what + "'), hashtext($1))"; }, p, r);
  }

  // A memo is kept without its trailing blanks; reading pads it to its width again.
  static std::string trimmed(std::string m) {
    while (!m.empty() && (m.back() == ' ' || m.back() == '\0')) m.pop_back();
    return m;
  }
  StoreCode insert_row(std::int64_t recno, const Row& row) {
    Params p;
    p.num(recno);
    for (int c : cols_) bind_value(p, c, row[static_cast<std::size_t>(c)]);
    Result r;
    return run("ins", [&] {
      std::string sql = "INSERT INTO " + table() + "(recno", vals = "$1";
      int i = 2;
      for (int c : cols_) {
        sql += ", " + col(c);
        vals += ", " + param(i++);
      }
      return sql + ") VALUES(" + vals + ")";
    }, p, r);
  }

  StoreCode insert(const Row& row, std::int64_t& recno) override {
    if (StoreCode c = ensure(); c != kOk) return c;
    stream_ = Stream{};
    StoreCode code = begin();
    if (code != kOk) return code;
    // Adds of one file go one at a time, so two stations never take the same free slot or
    // the same new number.
    code = lock_writes("add");
    if (code == kOk) code = drop_my_hold();
    std::int64_t got = 0;
    if (code == kOk) {
      Params p;
      Result r;
      code = run("free_take", [&] {
        return "DELETE FROM " + obj("_free") + " WHERE recno = (SELECT min(recno) FROM " + obj("_free") + ") RETURNING recno";
      }, p, r);
      if (code == kOk && r.rows() > 0) got = r.num(0, 0);
    }
    if (code == kOk && !got) {
      Params p;
      Result r;
      code = run("next_recno", [&] { return "SELECT coalesce(max(recno), 0) + 1 FROM " + table(); }, p, r);
      if (code == kOk) got = r.num(0, 0);
    }
    if (code == kOk) code = insert_row(got, row);
    code = finish(code);
    if (code == kOk) {
      recno = got;
      held_ = 0;
    }
    return code;
  }

  // A change of one stored record in one transaction that also ends this station's hold.
  template <class Change>
  StoreCode change_held(Change change) {
    if (StoreCode c = ensure(); c != kOk) return c;
    stream_ = Stream{};
    StoreCode code = begin();
    if (code != kOk) return code;
    code = drop_my_hold();
    if (code == kOk) code = change();
    code = finish(code);
    if (code == kOk) held_ = 0;
    return code;
  }
  // A statement on the row with record number $1: no such row means it is gone.
  template <class MakeSql>
  StoreCode on_row(const std::string& name, MakeSql sql, Params& p) {
    Result r;
    const StoreCode code = run(name, sql, p, r);
    if (code == kOk && std::strcmp(PQcmdTuples(r.r), "0") == 0) return kRecordNotAvailable;
    return code;
  }

  StoreCode update(std::int64_t recno, const Row& row) override {
    return change_held([&] {
      Params p;
      p.num(recno);
      for (int c : cols_) bind_value(p, c, row[static_cast<std::size_t>(c)]);
      return on_row("upd", [&] {
        std::string sql = "UPDATE " + table() + " SET ";
        int i = 2;
        for (int c : cols_) {
          sql += (i > 2 ? ", " : "") + col(c) + " = " + param(i);
          ++i;
        }
        return sql + " WHERE recno = $1";
      }, p);
    });
  }

  StoreCode remove(std::int64_t recno) override {
    return change_held([&] {
      Params p;
      p.num(recno);
      StoreCode code = on_row("del", [&] { return "DELETE FROM " + table() + " WHERE recno = $1"; }, p);
      if (code == kOk) code = one("free_put", "INSERT INTO " + obj("_free") + "(recno) VALUES($1) ON CONFLICT DO NOTHING", recno);
      return code;
    });
  }

  // COPY text format: backslash, tab, newline and carriage return escaped.
  static void copy_field(std::string& line, const std::string& v) {
    for (char ch : v) {
      switch (ch) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += ch;
      }
    }
  }
  StoreCode copy_in(const std::string& sql, const std::string& data) {
    Result r(PQexec(conn_, sql.c_str()));
    if (PQresultStatus(r.r) != PGRES_COPY_IN) return fail(r.r);
    if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1 || PQputCopyEnd(conn_, nullptr) != 1)
      return kDatabaseUnreachable;
    StoreCode code = kOk;
    while (PGresult* e = PQgetResult(conn_)) {
      Result rr(e);
      if (!ok(rr.r)) code = fail(rr.r);
    }
    return code;
  }

  StoreCode load(const std::vector<std::pair<std::int64_t, Row>>& batch) override {
    if (StoreCode c = ensure(); c != kOk) return c;
    stream_ = Stream{};
    StoreCode code = begin();
    if (code != kOk) return code;
    code = lock_writes("add");
    std::int64_t next = 0;
    if (code == kOk) {
      Params p;
      Result r;
      code = run("next_recno", [&] { return "SELECT coalesce(max(recno), 0) + 1 FROM " + table(); }, p, r);
      if (code == kOk) next = r.num(0, 0);
    }
    if (code == kOk && next == 1) {
      // An empty table: the keys are built once by build() afterwards.
      for (std::size_t k = 0; k < def_.keys.size() && code == kOk; ++k)
        code = exec("DROP INDEX IF EXISTS " + quote_ident(schema_) + "." + quote_ident(index_name(k)));
    }
    std::string rows, gaps;
    for (const auto& [recno, row] : batch) {
      if (code != kOk) break;
      if (recno < next) {
        code = kRecordNotAvailable;
        break;
      }
      for (; next < recno; ++next) gaps += std::to_string(next) + "\n";
      next = recno + 1;
      rows += std::to_string(recno);
      for (int c : cols_) {
        rows += '\t';
        const auto& v = row[static_cast<std::size_t>(c)];
        if (field(c).type == FieldType::String) {
          to_stored(c == memo_ ? trimmed(v.text) : v.text, scratch_);
          copy_field(rows, scratch_);
        } else {
          rows += std::to_string(v.num);
        }
      }
      rows += '\n';
    }
    auto names = [&] {
      std::string s = "(recno";
      for (int c : cols_) s += ", " + col(c);
      return s + ")";
    };
    if (code == kOk && !rows.empty()) code = copy_in("COPY " + table() + names() + " FROM STDIN", rows);
    if (code == kOk && !gaps.empty()) code = copy_in("COPY " + obj("_free") + "(recno) FROM STDIN", gaps);
    return finish(code);
  }

  // ---- holds ----
  StoreCode try_hold(std::int64_t recno, bool force, HoldResult& result, Row& row) override {
    if (StoreCode c = ensure(); c != kOk) return c;
    stream_ = Stream{};
    StoreCode code = begin();
    if (code != kOk) return code;
    code = lock_writes("hold");
    std::int64_t owner = 0;
    if (code == kOk) {
      Params p;
      p.num(recno);
      Result r;
      code = run("hold_get", [&] { return "SELECT station FROM " + obj("_holds") + " WHERE recno = $1"; }, p, r);
      if (code == kOk && r.rows() > 0) owner = r.num(0, 0);
    }
    if (code == kOk && owner != 0 && owner != station_ && !force) {
      // The owner's station lock is free only when its session has ended.
      Params p;
      p.num(owner);
      Result r;
      code = run("alive", [] { return std::string("SELECT NOT (pg_try_advisory_lock($1::bigint) AND pg_advisory_unlock($1::bigint))"); }, p, r);
      if (code == kOk && std::strcmp(r.get(0, 0), "t") == 0) {
        rollback();
        result = HoldResult::HeldElsewhere;
        return kOk;
      }
    }
    if (code == kOk) code = drop_my_hold();
    if (code == kOk) {
      Params p;
      p.num(recno);
      p.num(station_);
      Result r;
      code = run("hold_put", [&] {
        return "INSERT INTO " + obj("_holds") + "(recno, station) VALUES($1, $2) ON CONFLICT (recno) DO UPDATE SET station = EXCLUDED.station";
      }, p, r);
    }
    if (code == kOk) code = read_in(recno, row);
    code = finish(code);
    if (code == kOk) {
      held_ = recno;
      result = HoldResult::Acquired;
    }
    return code;
  }

  StoreCode release_hold() override {
    if (StoreCode c = ensure(); c != kOk) return c;
    stream_ = Stream{};
    if (!held_) return kRecordNotAvailable;
    const StoreCode code = drop_my_hold();
    if (code == kOk) held_ = 0;
    return code;
  }

  std::int64_t held_recno() const override { return held_; }

  StoreCode totals(std::span<const int> fields, bool kept, Totals& out) override {
    if (StoreCode c = ensure(); c != kOk) return c;
    stream_ = Stream{};
    for (int f : fields)
      if (std::find(def_.kept_sums.begin(), def_.kept_sums.end(), f) == def_.kept_sums.end()) kept = false;
    if (def_.kept_sums.empty()) kept = false;
    std::string sql = kept ? "SELECT n" : "SELECT count(*)";
    for (int f : fields) sql += kept ? ", " + col(f) : ", coalesce(sum(" + col(f) + "), 0)";
    sql += kept ? " FROM " + obj("_totals") : " FROM " + table();
    Params p;
    Result r;
    const StoreCode code = query(sql, p, r);
    if (code != kOk) return code;
    if (r.rows() != 1) return kDatabaseError;
    out.count = r.num(0, 0);
    out.sums.assign(fields.size(), 0);
    for (std::size_t i = 0; i < fields.size(); ++i) out.sums[i] = r.num(0, static_cast<int>(i) + 1);
    return kOk;
  }

  void end_pass() override { stream_ = Stream{}; }

  StoreCode tally(std::size_t t, std::vector<TallyRow>& out) override {
    if (StoreCode c = ensure(); c != kOk) return c;
    if (t >= def_.tallies.size()) return kAccessDenied;
    stream_ = Stream{};
    out.clear();
    Params p;
    Result r;
    const StoreCode code = query(tally_->select(t), p, r);
    if (code != kOk) return code;
    const FieldDef& f = field(def_.tallies[t].field);
    const bool text = f.type == FieldType::String && def_.tallies[t].group == TallyGroup::Field;
    for (int i = 0; i < r.rows(); ++i) {
      TallyRow& row = out.emplace_back();
      if (text) from_stored(r.get(i, 0), std::strlen(r.get(i, 0)), static_cast<std::size_t>(f.width), row.group.text);
      else row.group.num = r.num(i, 0);
      row.count = r.num(i, 1);
      for (std::size_t k = 0; k < def_.kept_sums.size(); ++k) row.sums.push_back(r.num(i, static_cast<int>(k) + 2));
    }
    return kOk;
  }

 private:
  const FileDef& def_;
  std::string conninfo_;
  std::string base_;            // table name: the file name without ".DAT"
  std::string schema_;          // the connection's current schema, resolved at open
  std::string oid_;             // the table's oid at open; empty while there is none
  bool gone_ = false;           // the table was found replaced: every later call says so
  int memo_ = -1;
  std::vector<int> cols_;
  std::unique_ptr<TallySql> tally_;
  PGconn* conn_ = nullptr;
  bool exclusive_ = false;
  bool session_ok_ = false;  // this session holds its open-mode and station locks
  std::int64_t station_ = 0;
  std::int64_t held_ = 0;
  std::vector<std::string> prepared_;
  std::string scratch_;
  Stream stream_;
};

class PgBackend final : public Backend {
 public:
  explicit PgBackend(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  std::unique_ptr<FileBackend> make_file(const FileDef& def, const std::filesystem::path&) override {
    return std::make_unique<PgFile>(def, conninfo_);
  }

 private:
  std::string conninfo_;
};

}  // namespace

std::unique_ptr<Backend> make_pg_backend(std::string conninfo) { return std::make_unique<PgBackend>(std::move(conninfo)); }

std::unique_ptr<Backend> make_backend_from_env() {
  const char* db = std::getenv("DIGTALLY_DATABASE");
  if (db && *db) return make_pg_backend(db);
  return make_sqlite_backend();
}

std::string conninfo_for_display(const std::string& conninfo) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (err) PQfreemem(err);
  if (!opts) return "(database)";
  std::string out;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (!o->val || !*o->val || std::strcmp(o->keyword, "password") == 0) continue;
    if (!out.empty()) out += ' ';
    out += std::string(o->keyword) + "=";
    const std::string v = o->val;
    const bool plain = !v.empty() && v.find_first_of(" '\\") == std::string::npos;
    if (plain) out += v;
    else {
      out += '\'';
      for (char c : v) out += (c == '\'' || c == '\\') ? std::string("\\") + c : std::string(1, c);
      out += '\'';
    }
  }
  PQconninfoFree(opts);
  return out;
}

std::vector<std::string> pg_navigation_sql(const FileDef& def, const std::string& schema) {
  return PgFile(def, "").navigation_sql(schema);
}

}  // namespace dt
