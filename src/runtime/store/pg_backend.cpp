// The PostgreSQL engine: each record file is a table of one database, so stations on several
// machines share the data through the server instead of a network file system. The statements
// and the rules of writing and holding are the shared core's (sql_core.h); here are the
// table's spelling of them, its session locks and its connection.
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
//   "FINDS_history"(id, at, station, ...) one row per write, in the write's own transaction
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/errors.h"
#include "runtime/store/pg_backend.h"
#include "runtime/store/pg_connect.h"
#include "runtime/store/pg_wait.h"
#include "runtime/store/sql_file.h"
#include "runtime/store/stored_text.h"
#include "runtime/store/text_search.h"

namespace dt {
namespace {

using Clock = std::chrono::steady_clock;

std::string quote_ident(const std::string& ident) {
  std::string s = "\"";
  for (char c : ident) s += c == '"' ? std::string("\"\"") : std::string(1, c);
  return s + "\"";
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

// The rows of a result, one at a time.
class PgRow final : public SqlRow {
 public:
  explicit PgRow(const Result& r) : r_(&r) {}
  const PgRow& at(int i) {
    i_ = i;
    return *this;
  }
  bool null(int col) const override { return r_->null(i_, col); }
  std::int64_t num(int col) const override { return r_->num(i_, col); }
  std::string_view text(int col) const override {
    if (r_->null(i_, col)) return {};
    return {r_->get(i_, col), static_cast<std::size_t>(PQgetlength(r_->r, i_, col))};
  }

 private:
  const Result* r_;
  int i_ = 0;
};

// Bound values of one statement: text format, typed by the statement itself.
struct Params {
  std::vector<std::string> vals;
  std::vector<bool> nulls;
  std::vector<const char*> ptrs;
  void clear() {
    vals.clear();
    nulls.clear();
  }
  void num(std::int64_t v) {
    vals.push_back(std::to_string(v));
    nulls.push_back(false);
  }
  void text(std::string s) {
    vals.push_back(std::move(s));
    nulls.push_back(false);
  }
  void null() {
    vals.emplace_back();
    nulls.push_back(true);
  }
  const char* const* data() {
    ptrs.clear();
    for (std::size_t i = 0; i < vals.size(); ++i) ptrs.push_back(nulls[i] ? nullptr : vals[i].c_str());
    return ptrs.data();
  }
  int size() const { return static_cast<int>(vals.size()); }
};

// One station's connection, shared by every file the station opens: one server session per
// station, not one per file. Advisory locks are per session and re-entrant, so the session
// also keeps what its files took (open modes, station keys) to answer what the server would
// not: a second handle of the station must not pass its own station's locks. It also knows
// whose transaction is open, so one file never commits or rolls back another's work.
struct PgSession {
  explicit PgSession(std::string info) : conninfo(std::move(info)) {}
  PgSession(const PgSession&) = delete;
  PgSession& operator=(const PgSession&) = delete;
  ~PgSession() { PQfinish(conn); }

  std::string conninfo;
  PGconn* conn = nullptr;
  std::string fault;        // libpq's words of the last failed connection attempt
  int users = 0;            // open handles, and a create() under way
  std::uint64_t epoch = 0;  // counts the sessions made: a handle's locks belong to one
  std::string schema;       // current_schema() of this session; empty: not asked yet
  bool no_schema = false;   // asked: the search path names none
  std::unordered_set<std::string> prepared;
  struct Opened {
    int shared = 0;
    bool exclusive = false;
  };
  std::unordered_map<std::string, Opened> opened;  // by schema.table, what this session holds
  std::vector<std::int64_t> stations;              // station keys this session holds
  // Unlocks of closed handles that met an aborted transaction, which refuses every statement:
  // run once it has ended, so other stations are not kept out until the session ends.
  struct Owed {
    bool exclusive;
    std::string name;
    std::int64_t station;
  };
  std::vector<Owed> owed;
  const void* tx_owner = nullptr;   // the handle whose own transaction is open
  const char* begin_sql = "BEGIN";  // how the next transaction begins
  // A run of writes (begin_writes) that other files of the station may join: one transaction
  // for them all, committed by the last to end it and rolled back by any that ends it so.
  int run_members = 0;
  std::uint64_t run_id = 0, runs = 0;
  bool run_over = false;  // rolled back while members remain: their writes are refused
  // The handle whose next batch of a pass is asked for ahead and on its way: any other
  // statement first reads it (settle), and the handle then asks again.
  const void* ahead_owner = nullptr;
  bool copy_pending = false;  // a COPY's data is sent, its result not read yet

  bool alive() const { return conn && PQstatus(conn) == CONNECTION_OK; }

  StoreCode connect() {
    StoreCode code = kOk;
    PGconn* c = pg_connect(conninfo, code, fault);
    if (!c) return code;
    conn = c;
    fresh();
    return kOk;
  }
  // After a broken connection: a new session, with none of the old one's locks or statements.
  StoreCode reconnect() {
    if (!conn) return connect();
    PQreset(conn);
    if (PQstatus(conn) != CONNECTION_OK) {
      fault = pg_scrub(PQerrorMessage(conn), conninfo);
      return kDatabaseUnreachable;
    }
    fresh();
    return kOk;
  }
  void fresh() {
    ++epoch;
    prepared.clear();
    opened.clear();
    stations.clear();
    owed.clear();
    tx_owner = nullptr;
    run_members = 0;
    run_id = ++runs;
    run_over = false;
    ahead_owner = nullptr;
    copy_pending = false;
  }
  StoreCode acquire() {
    if (!alive()) {
      if (const StoreCode code = reconnect(); code != kOk) return code;
    }
    ++users;
    return kOk;
  }
  // The last user's leaving ends the session: the server drops whatever it still holds.
  void release() {
    if (--users > 0) return;
    PQfinish(conn);
    conn = nullptr;
    schema.clear();
    no_schema = false;
    fresh();
  }
  void pay_unlocks() {
    if (owed.empty() || !alive() || PQtransactionStatus(conn) != PQTRANS_IDLE) return;
    for (const Owed& o : owed) {
      const std::string key = std::to_string(o.station);
      const char* vals[] = {o.name.c_str(), key.c_str()};
      PQclear(PQexecParams(conn,
                           o.exclusive ? "SELECT pg_advisory_unlock(hashtext('digtally open'), hashtext($1)), "
                                         "pg_advisory_unlock($2::bigint)"
                                       : "SELECT pg_advisory_unlock_shared(hashtext('digtally open'), hashtext($1)), "
                                         "pg_advisory_unlock($2::bigint)",
                           2, nullptr, vals, nullptr, nullptr, 0));
    }
    owed.clear();
  }
  bool own_station(std::int64_t key) const {
    return std::find(stations.begin(), stations.end(), key) != stations.end();
  }
};

// How PostgreSQL tables spell the shared statements: $N parameters, strings folded with
// lower() under the "C" collation (ASCII letters only, as the other engine's NOCASE), the memo
// a column of the record's row, companions named after the table in the connection's schema.
class PgDialect final : public SqlDialect {
 public:
  explicit PgDialect(const FileDef& def) : def_(def) {
    base = def.name;
    if (const auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  }
  std::string base;    // table name: the file name without ".DAT"
  std::string schema;  // the connection's current schema, resolved at open

  std::string qualified(const std::string& name) const { return quote_ident(schema) + "." + quote_ident(name); }
  std::string obj(const std::string& suffix) const { return qualified(base + suffix); }

  std::string param(int n) const override {
    std::string s(1, '$');
    s += std::to_string(n);
    return s;
  }
  std::string table() const override { return obj(""); }
  std::string memo_table() const override { return {}; }
  std::string free_table() const override { return obj("_free"); }
  std::string holds_table() const override { return obj("_holds"); }
  std::string kept_table() const override { return obj("_totals"); }
  std::string history_table() const override { return obj("_history"); }
  std::string object_name(SqlPart part, std::size_t key) const override {
    switch (part) {
      case SqlPart::Memo: return {};
      case SqlPart::FreeSlots: return base + "_free";
      case SqlPart::Holds: return base + "_holds";
      case SqlPart::Key: return base + "_" + def_.keys[key]->name;
      case SqlPart::Kept: return base + "_totals";
      case SqlPart::Text: return base + "_text";
      case SqlPart::History: return base + "_history";
      case SqlPart::Tally: return base + "_tally";
    }
    return {};
  }
  std::string drop_sql(const SchemaObject& o) const override {
    switch (o.kind) {
      case SchemaObject::Table: return "DROP TABLE IF EXISTS " + qualified(o.name);
      case SchemaObject::Index: return "DROP INDEX IF EXISTS " + qualified(o.name);
      case SchemaObject::Trigger: return "DROP FUNCTION IF EXISTS " + qualified(o.name) + "() CASCADE";
      case SchemaObject::View: return "DROP VIEW IF EXISTS " + qualified(o.name);
    }
    return {};
  }
  std::string recno_column() const override { return "recno bigint PRIMARY KEY"; }
  std::string column_type(FieldType type, bool) const override {
    // text, not char(n), which would drop the trailing spaces the keys compare
    return type == FieldType::String ? "text COLLATE \"C\" NOT NULL" : "bigint NOT NULL";
  }
  std::string nullable_type(FieldType type) const override { return type == FieldType::String ? "text" : "bigint"; }
  std::string row_lock() const override { return " FOR UPDATE"; }
  std::string table_options() const override { return {}; }
  std::string key_term(const std::string& column, bool string) const override {
    return string ? "lower(" + column + ")" : column;
  }
  std::string probe_term(const std::string& param, bool string) const override {
    return string ? "lower(" + param + " COLLATE \"C\")" : param;
  }
  std::string not_equal() const override { return " <> "; }
  bool recno_in_index() const override { return true; }
  // Statement triggers: each kind of write adds what the statement changed, so a bulk COPY
  // costs one update of the kept row, not one per record.
  std::vector<SchemaObject> kept_triggers(const KeptTable& kept) const override {
    auto delta = [&](const char* sign, const char* rows) {
      std::string set = "n = k.n " + std::string(sign) + " d.n", sel = "count(*) AS n";
      for (const std::string& c : kept.sums) {
        set += ", " + c + " = k." + c + " " + sign + " d." + c;
        sel += ", coalesce(sum(" + c + "), 0) AS " + c;
      }
      return "UPDATE " + kept.table + " k SET " + set + " FROM (SELECT " + sel + " FROM " + rows + ") d;";
    };
    auto trig = [&](const char* name, const std::string& body, const char* when, const char* refs) {
      const std::string fn = obj(name);
      return SchemaObject{SqlPart::Kept, SchemaObject::Trigger, base + name,
                          "CREATE FUNCTION " + fn + "() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN " + body +
                              " RETURN NULL; END $body$; CREATE TRIGGER " + quote_ident(base + name) + " AFTER " +
                              when + " ON " + table() + " REFERENCING " + refs +
                              " FOR EACH STATEMENT EXECUTE FUNCTION " + fn + "()",
                          kKeyFileRebuild};
    };
    return {trig("_kept_add", delta("+", "new_rows"), "INSERT", "NEW TABLE AS new_rows"),
            trig("_kept_del", delta("-", "old_rows"), "DELETE", "OLD TABLE AS old_rows"),
            trig("_kept_put", delta("-", "old_rows") + " " + delta("+", "new_rows"), "UPDATE",
                 "OLD TABLE AS old_rows NEW TABLE AS new_rows")};
  }
  TallyDialect tally_dialect() const override { return TallyDialect::Postgres; }
  std::string object_ref(const std::string& name) const override { return qualified(name); }

  // The text index: the words the program split and folded, as a tsvector (what the
  // 'simple' configuration gives: no stemming, no stop words), GIN-indexed, and the text
  // order (DATE * 2^32 + recno) to read the matches in; each write puts its own row.
  std::vector<SchemaObject> text_objects() const override {
    const std::string x = obj("_text");
    std::vector<SchemaObject> v{
        {SqlPart::Text, SchemaObject::Table, base + "_text",
         "CREATE TABLE " + x + "(recno bigint PRIMARY KEY, sort bigint NOT NULL, words tsvector NOT NULL)",
         kKeyFileRebuild},
        {SqlPart::Text, SchemaObject::Index, base + "_text_words",
         "CREATE INDEX " + quote_ident(base + "_text_words") + " ON " + x + " USING gin(words)", kKeyFileRebuild}};
    if (def_.text_order >= 0)
      v.push_back({SqlPart::Text, SchemaObject::Index, base + "_text_sort",
                   "CREATE INDEX " + quote_ident(base + "_text_sort") + " ON " + x + "(sort)", kKeyFileRebuild});
    return v;
  }
  bool words_by_program() const override { return true; }
  std::string text_put_sql() const override {
    return "INSERT INTO " + obj("_text") +
           "(recno, sort, words) VALUES($1, $2, $3::tsvector) ON CONFLICT (recno) DO UPDATE "
           "SET sort = EXCLUDED.sort, words = EXCLUDED.words";
  }
  std::string text_delete_sql() const override { return "DELETE FROM " + obj("_text") + " WHERE recno = $1"; }
  std::string text_from() const override { return obj("_text") + " x JOIN " + table() + " t ON t.recno = x.recno"; }
  std::string text_sort() const override { return "x.sort"; }
  std::string text_match(const std::string& param) const override { return "x.words @@ " + param + "::tsquery"; }
  std::string text_recnos(const std::string& param) const override {
    return "SELECT recno FROM " + obj("_text") + " WHERE words @@ " + param + "::tsquery";
  }
  std::string text_query(const TextQuery& q) const override { return pg_tsquery(q); }

 private:
  const FileDef& def_;
};

// Made before the shared part, which speaks through it.
struct PgDialectHolder {
  explicit PgDialectHolder(const FileDef& def) : dialect_(def) {}
  PgDialect dialect_;
};

class PgFile final : private PgDialectHolder, public SqlFile {
 public:
  PgFile(const FileDef& def, std::shared_ptr<PgSession> session)
      : PgDialectHolder(def),
        SqlFile(def, dialect_),
        def_(def),
        s_(std::move(session)),
        conn_(s_->conn),
        base_(dialect_.base),
        schema_(dialect_.schema),
        memo_(core_.memo()),
        cols_(core_.columns()) {}
  ~PgFile() override { close(); }

  const FieldDef& field(int i) const { return def_.fields[static_cast<std::size_t>(i)]; }
  std::string obj(const std::string& suffix) const { return dialect_.obj(suffix); }

  // Column names, types and collations as the catalogue reports them.
  std::string table_signature(bool with_memo = true) const {
    std::string s = "recno bigint -";
    for (int c : cols_)
      if (with_memo || c != memo_)
        s += std::string(",") + field(c).label + (field(c).type == FieldType::String ? " text \"C\"" : " bigint -");
    return s;
  }

 public:
  std::vector<std::string> navigation_sql(std::string schema) {
    schema_ = std::move(schema);
    return core_.navigation_sql(true);
  }

  // ---- talking to the server ----
  // A statement's failure as a store code; a broken connection first of all.
  StoreCode fail(const PGresult* r) const {
    const char* st = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string words = r && PQresultErrorMessage(r) && *PQresultErrorMessage(r) ? PQresultErrorMessage(r)
                                                                                 : (conn_ ? PQerrorMessage(conn_) : "");
    while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) words.pop_back();
    fault_ = pg_scrub(st ? std::string("SQLSTATE ") + st + ": " + words : words, s_->conninfo);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return kDatabaseUnreachable;
    if (!st) return kDatabaseError;
    return code_of_sqlstate(st, false);
  }
  std::string take_fault() override {
    if (fault_.empty() && !s_->fault.empty()) return std::exchange(s_->fault, {});
    s_->fault.clear();
    return std::exchange(fault_, {});
  }
  static bool ok(const PGresult* r) {
    const auto st = PQresultStatus(r);
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_COPY_IN;
  }
  // Before any statement: the result of a COPY sent without waiting is read (its failure is
  // the statement's), and a batch asked for ahead is read and dropped.
  StoreCode settle() {
    StoreCode code = kOk;
    if (s_->copy_pending) {
      s_->copy_pending = false;
      while (PGresult* e = PQgetResult(conn_)) {
        Result r(e);
        if (code == kOk && !ok(r.r)) code = fail(r.r);
      }
    }
    settle_ahead();
    return code;
  }
  void settle_ahead() {
    if (!s_->ahead_owner) return;
    s_->ahead_owner = nullptr;
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
  }
  StoreCode exec(const std::string& sql) {
    // A ROLLBACK still goes out after a COPY that failed: ending that is what it is for.
    if (const StoreCode c = settle(); c != kOk && sql != "ROLLBACK") return c;
    Result r(PQexec(conn_, sql.c_str()));
    return ok(r.r) ? kOk : fail(r.r);
  }
  // One-off statement with bound values (schema checks, lock calls).
  StoreCode query(const std::string& sql, Params& p, Result& out) {
    if (const StoreCode c = settle(); c != kOk) return c;
    out = Result(PQexecParams(conn_, sql.c_str(), p.size(), nullptr, p.data(), nullptr, nullptr, 0));
    return ok(out.r) ? kOk : fail(out.r);
  }
  // Prepared once per session under the table's name and its own, so the station's files never
  // take each other's statements; the SQL text is only made the first time.
  StoreCode exec_prepared(const std::string& name, MakeSql make_sql, Params& p, Result& out) {
    if (const StoreCode c = settle(); c != kOk) return c;
    const std::string full = base_ + "." + name;
    if (!s_->prepared.count(full)) {
      const std::string sql = make_sql();
      Result r(PQprepare(conn_, full.c_str(), sql.c_str(), 0, nullptr));
      if (!ok(r.r)) return fail(r.r);
      s_->prepared.insert(full);
    }
    out = Result(pg_exec_waiting(conn_, may_wait_ ? busy_ : nullptr, [&] {
      return PQsendQueryPrepared(conn_, full.c_str(), p.size(), p.data(), nullptr, nullptr, 0);
    }));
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
  StoreCode table_oid(std::string& oid, bool with_begin) {
    if (const StoreCode c = settle(); c != kOk) return c;
    Result r(PQexec(conn_, ((with_begin ? std::string(s_->begin_sql) + "; " : "") + oid_sql()).c_str()));
    if (!ok(r.r)) return fail(r.r);
    oid = r.rows() == 1 ? r.get(0, 0) : "";
    return kOk;
  }
  StoreCode check_oid(bool with_begin) {
    if (oid_.empty()) return with_begin ? exec(s_->begin_sql) : kOk;
    std::string now;
    StoreCode code = table_oid(now, with_begin);
    if (code == kOk && now != oid_) code = kFileReplaced;
    if (code == kFileReplaced) gone_ = true;
    return code;
  }

  // A transaction of this file alone. Inside another file's, its COMMIT would end theirs: a
  // fault of the caller, refused.
  StoreCode begin() override {
    if (s_->tx_owner || s_->run_members > 0) return kAccessDenied;
    const StoreCode code = check_oid(true);
    if (code != kOk && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
      (void)exec("ROLLBACK");
    if (code == kOk) s_->tx_owner = this;
    return code;
  }

  // A transaction this file did not begin (begin() refused) is another's to end.
  StoreCode finish(StoreCode code) override {
    if (s_->tx_owner != this) return code == kOk ? kAccessDenied : code;
    if (code == kOk) code = commit();
    if (code != kOk && conn_ && PQstatus(conn_) == CONNECTION_OK) rollback();
    s_->tx_owner = nullptr;
    s_->pay_unlocks();
    return code;
  }
  // After a failure, which is what the caller reports: a rollback that fails too leaves the
  // transaction to end with the session.
  void rollback() override {
    if (s_->tx_owner != this) return;
    (void)exec("ROLLBACK");
    s_->tx_owner = nullptr;
    s_->pay_unlocks();
  }
  // The server answers COMMIT of a transaction a failed statement aborted with a rollback, not
  // an error: its writes are gone, which must not read as kept.
  bool aborted() {
    const StoreCode sent = settle();  // a COPY not waited for that failed aborted it too
    return sent != kOk || PQtransactionStatus(conn_) == PQTRANS_INERROR;
  }
  StoreCode commit() {
    if (!aborted()) return exec("COMMIT");
    (void)exec("ROLLBACK");
    return kDatabaseError;
  }

  // A run of writes joins the one the station's other files have open, so several files'
  // writes (an import's lookups and records) are one transaction.
  StoreCode begin_run() override {
    PgSession& s = *s_;
    if (s.tx_owner || s.run_over) return kAccessDenied;
    if (s.run_members > 0) {
      if (const StoreCode code = check_oid(false); code != kOk) return code;
      ++s.run_members;
      run_id_ = s.run_id;
      return kOk;
    }
    if (const StoreCode code = begin(); code != kOk) return code;
    s.tx_owner = nullptr;
    s.run_members = 1;
    s.run_id = ++s.runs;
    run_id_ = s.run_id;
    return kOk;
  }
  StoreCode begin_snapshot() override {
    s_->begin_sql = s_->run_members > 0 ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";
    const StoreCode code = begin_writes();
    s_->begin_sql = "BEGIN";
    return code;
  }
  StoreCode end_run_writes(bool commit) override {
    PgSession& s = *s_;
    const bool mine = run_id_ != 0 && run_id_ == s.run_id && s.run_members > 0;
    run_id_ = 0;
    if (!mine) return commit ? kDatabaseUnreachable : kOk;  // ended with the session it ran on
    --s.run_members;
    if (s.run_over) {
      s.run_over = s.run_members > 0;
      return commit ? kAccessDenied : kOk;
    }
    const bool dropped = commit && aborted();  // nothing left to commit, for this file or the rest
    if (!commit || dropped) {
      (void)exec("ROLLBACK");
      s.run_over = s.run_members > 0;
      s.pay_unlocks();
      return dropped ? kDatabaseError : kOk;
    }
    if (s.run_members > 0) return kOk;  // the last of the run's files commits them all
    const StoreCode code = exec("COMMIT");
    if (code != kOk && PQstatus(conn_) == CONNECTION_OK) (void)exec("ROLLBACK");
    s.pay_unlocks();
    return code;
  }

  // ---- lifecycle ----
  bool is_open() const override { return open_; }

  std::string lock_name() const { return schema_ + "." + base_; }

  // Session locks of this handle: the file's open mode, then a station key of its own, in one
  // round trip. The server lets a session take again what it holds (even exclusive over its
  // own shared), so between this station's own handles the session's tally decides.
  StoreCode take_session_locks(bool exclusive) {
    PgSession& s = *s_;
    PgSession::Opened& mine = s.opened[lock_name()];
    if (exclusive ? (mine.shared > 0 || mine.exclusive) : mine.exclusive) return kSharingViolation;
    std::random_device rd;
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
                        static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()));
    auto new_key = [&] {
      std::int64_t key = 0;
      do key = static_cast<std::int64_t>(gen() >> 2) + 1;
      while (s.own_station(key));
      return key;
    };
    const char* mode = exclusive ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared";
    std::int64_t station = new_key();
    Params p;
    p.text(lock_name());
    p.num(station);
    Result r;
    StoreCode code = query(std::string("SELECT CASE WHEN ") + mode +
                               "(hashtext('digtally open'), hashtext($1)) THEN pg_try_advisory_lock($2::bigint) END",
                           p, r);
    if (code != kOk) return code;
    if (r.null(0, 0)) return kSharingViolation;
    for (int tries = 1; std::strcmp(r.get(0, 0), "t") != 0; ++tries) {
      if (tries == 8) {
        Params u;
        u.text(lock_name());
        (void)query(std::string(exclusive ? "SELECT pg_advisory_unlock" : "SELECT pg_advisory_unlock_shared") +
                        "(hashtext('digtally open'), hashtext($1))",
                    u, r);
        return kSharingViolation;
      }
      station = new_key();
      Params q;
      q.num(station);
      if ((code = query("SELECT pg_try_advisory_lock($1::bigint)", q, r)) != kOk) return code;
    }
    if (exclusive) mine.exclusive = true;
    else ++mine.shared;
    s.stations.push_back(station);
    station_ = station;
    locked_ = true;
    return kOk;
  }
  // Lets go of exactly what take_session_locks took: the station's other handles keep theirs.
  void drop_session_locks() {
    PgSession& s = *s_;
    if (!locked_ || epoch_ != s.epoch) return;
    locked_ = false;
    if (s.users > 1 && s.alive() && aborted()) {
      s.owed.push_back({exclusive_, lock_name(), station_});
    } else if (s.users > 1 && s.alive()) {
      Params p;
      p.text(lock_name());
      p.num(station_);
      Result r;
      (void)query(std::string("SELECT ") + (exclusive_ ? "pg_advisory_unlock" : "pg_advisory_unlock_shared") +
                      "(hashtext('digtally open'), hashtext($1)), pg_advisory_unlock($2::bigint)",
                  p, r);
    }
    PgSession::Opened& mine = s.opened[lock_name()];
    if (exclusive_) mine.exclusive = false;
    else --mine.shared;
    std::erase(s.stations, station_);
  }

  StoreCode open(bool exclusive) override {
    close();
    StoreCode code = s_->acquire();
    if (code != kOk) return code;
    open_ = true;
    epoch_ = s_->epoch;
    exclusive_ = exclusive;
    code = resolve_schema();
    if (code == kOk) code = take_session_locks(exclusive);
    if (code == kOk) code = check_schema();
    if (code != kOk && code != kKeyFileRebuild) {
      close();
      return code;
    }
    return code;
  }

  // Asked once a session: the search path does not change under it.
  StoreCode resolve_schema() {
    PgSession& s = *s_;
    if (s.schema.empty() && !s.no_schema) {
      if (const StoreCode c = settle(); c != kOk) return c;
      Result r(PQexec(conn_, "SELECT current_schema()"));
      if (!ok(r.r)) return fail(r.r);
      if (r.null(0, 0)) s.no_schema = true;
      else s.schema = r.get(0, 0);
    }
    if (s.no_schema) return kFileNotFound;  // no schema on the search path to keep tables in
    schema_ = s.schema;
    return kOk;
  }

  StoreCode check_schema(std::vector<std::string>* wrong = nullptr) {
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
        "UNION ALL SELECT t.tgname, '', t.tgenabled <> 'D', '', '' FROM pg_trigger t JOIN pg_class c ON c.oid = "
        "t.tgrelid "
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
    if (t->comment != plain(core_.table_sql())) return kFileDamaged;
    if (t->signature != table_signature())
      return memo_ >= 0 && t->signature == table_signature(false) ? kMemoNotFound : kFileDamaged;
    return core_.check_parts(
        [&](const SchemaObject& o) {
          const Found* f = find(o.name);
          return noted(f && f->valid && (o.kind == SchemaObject::Trigger || f->comment == plain(o.sql)), o, wrong);
        },
        [&] { return kept_rows(); }, &redo_);
  }

  StoreCode schema_faults(std::vector<std::string>& wrong) override {
    const StoreCode code = check_schema(&wrong);
    return code == kKeyFileRebuild ? kOk : code;
  }
  StoreCode run_sql(const std::string& sql) override { return exec(sql); }

  void set_busy_wait(BusyWait* wait) override { busy_ = wait; }
  void close() override {
    if (open_) {
      end_stream();
      if (writes_run_) (void)end_run_writes(false);  // what a closed file left unfinished is not kept
      if (held_ && epoch_ == s_->epoch && s_->alive()) {
        Params p;
        p.num(station_);
        Result r;
        // A mark that stays behind names a station whose lock ends with this handle, so
        // the others pass over it.
        (void)query(core_.hold_drop_sql(), p, r);
      }
      drop_session_locks();
      s_->release();  // the station's last file ends the session
    }
    open_ = false;
    locked_ = false;
    end_run();
    run_id_ = 0;
    oid_.clear();
    filtering_ = false;
    gone_ = false;
    held_ = 0;
    station_ = 0;
    end_stream();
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

  // Keys, companions and kept totals, as statements for one transaction; each relation
  // carries its defining text as its comment.
  std::vector<std::string> companion_sql(const std::vector<bool>* redo) const {
    return core_.parts_sql(redo, [&](const SchemaObject& o, std::vector<std::string>& out) {
      if (o.kind != SchemaObject::Trigger)
        out.push_back(
            comment_sql(o.kind == SchemaObject::Index ? "INDEX" : "TABLE", dialect_.qualified(o.name), o.sql));
    });
  }

  StoreCode create() override {
    StoreCode code = s_->acquire();
    if (code != kOk) return code;
    code = resolve_schema();
    if (code == kOk) {
      Params p;
      p.text(schema_);
      p.text(base_);
      Result r;
      code = query(
          "SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND "
          "(c.relname = $2 OR left(c.relname, length($2) + 1) = $2 || '_')",
          p, r);
      if (code == kOk && r.rows() > 0) code = kFileExists;
    }
    if (code == kOk) {
      // One transaction: a failure or a crash leaves no half-made file, and a second station
      // creating at the same moment gets "exists".
      code = begin();
      std::vector<std::string> v{core_.table_sql(), comment_sql("TABLE", dialect_.table(), core_.table_sql())};
      for (auto& s : companion_sql(nullptr)) v.push_back(std::move(s));
      for (const auto& s : v)
        if (code == kOk) code = exec(s);
      code = finish(code);
    }
    s_->release();
    return code;
  }

  StoreCode build() override {
    if (!open_) return kFileNotOpen;
    if (!exclusive_) return kAccessDenied;
    end_stream();
    StoreCode code = check_schema();  // what is missing or damaged: only that is made again
    if (code != kOk && code != kKeyFileRebuild) return code;
    const std::vector<bool> redo = redo_;
    code = begin();
    if (code != kOk) return code;  // nothing made: the session's statements stand
    for (const auto& s : companion_sql(&redo))
      if (code == kOk) code = exec(s);
    if (code == kOk && core_.words_by_program() && core_.remakes(&redo, SqlPart::Text)) code = fill_words();
    code = finish(code);
    text_dropped_ = false;
    s_->prepared.clear();
    // Statements left prepared on the server would refuse the names made again.
    const StoreCode dropped = exec("DEALLOCATE ALL");
    if (code != kOk) return code;
    if (dropped != kOk) return dropped;
    return check_schema();
  }

  // The words of every record again, a batch at a time, within the caller's transaction.
  StoreCode fill_words() {
    constexpr std::size_t kBatch = 2000;
    for (std::int64_t last = 0;;) {
      const SqlValue after{last};
      std::string data;
      Row row;
      std::size_t n = 0;
      StoreCode code = call(
          {}, [&] { return core_.scan_sql(kBatch); }, {&after, 1},
          [&](const SqlRow& r) {
            fetch_row(r, row);
            last = r.num(0);
            ++n;
            data += std::to_string(last) + "\t" + std::to_string(core_.text_position(row, last)) + "\t";
            copy_field(data, core_.words_of(row));
            data += "\n";
            return true;
          },
          nullptr, false);
      if (code != kOk || n == 0) return code;
      code = copy_in("COPY " + obj("_text") + "(recno, sort, words) FROM STDIN", data);
      if (code != kOk) return code;
    }
  }

  // ---- reads ----
  StoreCode call(const std::string& name, MakeSql sql, std::span<const SqlValue> values, EachRow each, bool* changed,
                 bool write) override {
    Params p;
    bind_values(p, values);
    Result r;
    const MayWait waits(may_wait_, write);
    const StoreCode code = name.empty() ? query(sql(), p, r) : exec_prepared(name, sql, p, r);
    if (code != kOk) return code;
    PgRow row(r);
    for (int i = 0; i < r.rows(); ++i)
      if (!each(row.at(i))) break;
    if (changed) *changed = std::strcmp(PQcmdTuples(r.r), "0") != 0;
    return kOk;
  }

  // A pass fetches growing batches with one keyset query each and hands them out; the server
  // finds the next batch while this one is handed out: it is asked for as soon as this one's
  // last row is known, and read when the pass gets there, unless another statement came first
  // (settle) or the pass ended.
  struct Stream {
    int key = -2;
    SeekOp op = SeekOp::Gt;
    std::int64_t last = 0;  // the record number the next batch starts after
    Row last_row;           // and its row
    Result batch;
    PgRow row{batch};
    int next = 0;
    long size = 0;
    bool exhausted = false;
    bool ahead = false;  // the next batch is asked for
  };
  StoreCode stream_open(int key, SeekOp op, const Row& pos, std::int64_t pos_recno) override {
    close_stream();
    stream_ = std::make_unique<Stream>();
    stream_->key = key;
    stream_->op = op;
    stream_->last_row = pos;
    stream_->last = pos_recno;
    stream_->size = 32;
    return kOk;
  }
  StoreCode stream_step(const SqlRow*& row) override {
    Stream& s = *stream_;
    row = nullptr;
    if (s.next >= s.batch.rows()) {
      if (s.exhausted) return kOk;
      if (const StoreCode c = fill_batch(); c != kOk) return c;
      if (s.batch.rows() == 0) return kOk;
    }
    row = &s.row.at(s.next++);
    return kOk;
  }
  // A batch asked for ahead is read at once: the server keeps the table locked until it is.
  void close_stream() override {
    stream_.reset();
    if (s_->ahead_owner == this) settle_ahead();
  }
  StoreCode fill_batch() {
    Stream& s = *stream_;
    Result r;
    if (s.ahead && s_->ahead_owner == this) {
      s_->ahead_owner = nullptr;
      r = Result(PQgetResult(conn_));
      while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
      if (!ok(r.r)) return fail(r.r);
    } else {
      std::vector<SqlValue> values;
      seek_values(s.key, s.op, s.last_row, s.last, s.size, values);
      Params p;
      bind_values(p, values);
      const StoreCode code = exec_prepared(
          seek_name('b', s.key, s.op), [&] { return seek_text(s.key, s.op, true, SeekRows::Bound); }, p, r);
      if (code != kOk) return code;
    }
    s.ahead = false;
    s.batch = std::move(r);
    s.next = 0;
    const int n = s.batch.rows();
    s.exhausted = n < s.size;
    if (n == 0) return kOk;
    fetch_row(PgRow(s.batch).at(n - 1), s.last_row, core_.seek_memo());
    s.last = s.batch.num(n - 1, 0);
    s.size = std::min<long>(s.size * 4, 4096);
    if (!s.exhausted) ask_ahead();
    return kOk;
  }
  void ask_ahead() {
    Stream& s = *stream_;
    const std::string full = base_ + "." + seek_name('b', s.key, s.op);
    if (s_->ahead_owner || s_->copy_pending || !s_->prepared.count(full)) return;
    std::vector<SqlValue> values;
    seek_values(s.key, s.op, s.last_row, s.last, s.size, values);
    Params p;
    bind_values(p, values);
    if (PQsendQueryPrepared(conn_, full.c_str(), p.size(), p.data(), nullptr, nullptr, 0) != 1) return;
    s_->ahead_owner = this;
    s.ahead = true;
  }

  // An empty table: the keys and the text index are built once by build() afterwards.
  StoreCode drop_for_load() override {
    StoreCode code = kOk;
    for (const SchemaObject& o : core_.objects())
      if ((o.kind == SchemaObject::Index || o.part == SqlPart::Text) && code == kOk) code = exec(dialect_.drop_sql(o));
    if (code == kOk) text_dropped_ = true;
    return code;
  }
  // The rows, the free slots between them and their words with one COPY each.
  StoreCode load_rows(const std::vector<std::pair<std::int64_t, Row>>& batch, std::int64_t next) override {
    std::string rows, gaps, words;
    for (const auto& [recno, row] : batch) {
      for (; next < recno; ++next) gaps += std::to_string(next) + "\n";
      next = recno + 1;
      if (core_.words_by_program() && !text_dropped_) {
        words += std::to_string(recno) + "\t" + std::to_string(core_.text_position(row, recno)) + "\t";
        copy_field(words, core_.words_of(row));
        words += "\n";
      }
      rows += std::to_string(recno);
      copy_columns(rows, row);
      rows += '\n';
    }
    StoreCode code = kOk;
    if (!rows.empty()) code = copy_in("COPY " + dialect_.table() + column_names() + " FROM STDIN", rows);
    if (code == kOk && !gaps.empty()) code = copy_in("COPY " + dialect_.free_table() + "(recno) FROM STDIN", gaps);
    if (code == kOk && !words.empty())
      code = copy_in("COPY " + obj("_text") + "(recno, sort, words) FROM STDIN", words);
    return code;
  }
  // A record's columns in COPY text, each after a tab; the memo without its trailing blanks.
  void copy_columns(std::string& line, const Row& row) {
    for (int c : core_.columns()) {
      line += '\t';
      const FieldValue& v = row[static_cast<std::size_t>(c)];
      if (field(c).type == FieldType::String) {
        to_stored(c == memo_ ? SqlCore::memo_text(v.text) : v.text, scratch_);
        copy_field(line, scratch_);
      } else {
        line += std::to_string(v.num);
      }
    }
  }
  std::string column_names() const {
    std::string s = "(recno";
    for (int c : core_.columns()) s += ", " + core_.column(c);
    return s + ")";
  }
  std::size_t rows_per_insert() const override { return 500; }

  // The operation after a broken connection reported it tries a new one; holds and locks went
  // with the old session, so the new one takes its locks again before anything else.
  StoreCode ensure() {
    if (!open_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    PgSession& s = *s_;
    if (s.alive() && locked_ && epoch_ == s.epoch) {
      // Another file of the run rolled it back: what this one would write has nowhere to go.
      if (writes_run_ && (run_id_ != s.run_id || s.run_over)) return kAccessDenied;
      return kOk;
    }
    // A run of writes died with its session; a new one must not take the rest on its own.
    if (writes_run_) return kDatabaseUnreachable;
    end_stream();
    if (!s.alive())
      if (const StoreCode c = s.reconnect(); c != kOk) return c;
    if (epoch_ != s.epoch) {  // the station's session is a new one: this handle's locks went with the old
      epoch_ = s.epoch;
      locked_ = false;
      held_ = 0;
      station_ = 0;
    }
    return take_session_locks(exclusive_);
  }

  // ---- writes ----
  StoreCode lock_writes(const char* what) override {
    const MayWait waits(may_wait_, true);
    Params p;
    p.text(schema_ + "." + base_);
    Result r;
    return exec_prepared(
        std::string("lock_") + what,
        [&] { return std::string("SELECT pg_advisory_xact_lock(hashtext('digtally ") + what + "'), hashtext($1))"; }, p,
        r);
  }

  // ---- the connection the shared rules run on ----
  StoreCode usable() override { return ensure(); }
  // Letting go of a hold inside another file's transaction would come back with its rollback.
  StoreCode check_replaced() override {
    return s_->tx_owner || (s_->run_members > 0 && !s_->run_over && !writes_run_) ? kAccessDenied : kOk;
  }
  // The owner's station lock is free only when its session has ended. A key of this station's
  // own session is alive: the server would let the session take it again.
  StoreCode station_alive(std::int64_t station, bool& alive) override {
    if (s_->own_station(station)) {
      alive = true;
      return kOk;
    }
    Params p;
    p.num(station);
    Result r;
    const StoreCode code = exec_prepared(
        "alive",
        [] { return std::string("SELECT NOT (pg_try_advisory_lock($1::bigint) AND pg_advisory_unlock($1::bigint))"); },
        p, r);
    alive = code == kOk && r.rows() == 1 && std::strcmp(r.get(0, 0), "t") == 0;
    return code;
  }
  bool locks_rows() const override { return true; }
  void bind_values(Params& p, std::span<const SqlValue> values) {
    for (const SqlValue& v : values) {
      if (v.null) {
        p.null();
      } else if (v.raw) {
        p.text(*v.text);
      } else if (v.text) {
        to_stored(*v.text, scratch_);
        p.text(scratch_);
      } else {
        p.num(v.num);
      }
    }
  }
  // The adds of a batch go to a temporary table of the transaction with one COPY; the lot
  // then into the table, the text index and the history with one statement each.
  bool stages_adds() const override { return true; }
  std::string stage_table() const {
    char name[48];
    std::snprintf(name, sizeof name, "pg_temp.\"digtally_adds_%jx\"",
                  static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(this)));
    return name;
  }
  StoreCode stage_rows(std::span<const Row> rows, const std::int64_t* recnos, std::int64_t first_id,
                       std::span<const std::string> at, bool first) override {
    const bool words = core_.words_by_program();
    std::string cols = "(recno";
    for (int c : cols_) cols += ", " + core_.column(c);
    cols += ", hid, at";
    if (words) cols += ", sort, words";
    cols += ")";
    if (first) {
      std::string make = "CREATE TEMP TABLE IF NOT EXISTS " + stage_table() + "(recno bigint";
      // "C" as the history's own column: the prune compares the times as it does.
      for (int c : cols_)
        make += ", " + core_.column(c) + (field(c).type == FieldType::String ? " text COLLATE \"C\"" : " bigint");
      make += ", hid bigint, at text COLLATE \"C\"";
      if (words) make += ", sort bigint, words text";
      if (const StoreCode code = exec(make + ") ON COMMIT DROP"); code != kOk) return code;
    }
    std::string data;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      data += std::to_string(recnos[i]);
      copy_columns(data, row);
      data += '\t' + std::to_string(first_id + static_cast<std::int64_t>(i)) + '\t';
      copy_field(data, at[i]);
      if (words) {
        data += '\t' + std::to_string(core_.text_position(row, recnos[i])) + '\t';
        copy_field(data, core_.words_of(row));
      }
      data += '\n';
    }
    return copy_in("COPY " + stage_table() + cols + " FROM STDIN", data, false);
  }
  std::string literal(const std::string& s) const {
    char* lit = PQescapeLiteral(conn_, s.c_str(), s.size());
    std::string out = lit ? lit : "''";
    if (lit) PQfreemem(lit);
    return out;
  }
  StoreCode move_staged(const std::string& oldest, std::int64_t lowest, std::int64_t rows,
                        std::int64_t first_id) override {
    const std::string from = " FROM " + stage_table();
    const std::string h = dialect_.history_table(), before = literal(oldest), low = std::to_string(lowest),
                      most = std::to_string(rows), first = std::to_string(first_id);
    std::string cols = "recno";
    for (int c : cols_) cols += ", " + core_.column(c);
    std::string sql = "INSERT INTO " + dialect_.table() + "(" + cols + ") SELECT " + cols + from + "; ";
    std::string hist = "INSERT INTO " + dialect_.history_table() + "(id, at, station, run, op, recno", vals;
    for (const char* side : {"b_", "a_"})
      for (std::size_t f = 0; f < def_.fields.size(); ++f) {
        hist += ", " + SqlCore::quote(side + std::string(def_.fields[f].label));
        vals += side[0] == 'b' ? ", NULL" : ", " + core_.column(static_cast<int>(f));
      }
    // The prune looks at the oldest `rows` rows; those of them it would take among the new
    // ones are left out, and it runs over the older rows alone: the same rows stay.
    const std::string window = "(SELECT id FROM " + h + " WHERE id < " + first + " ORDER BY id LIMIT " + most + ")";
    sql += hist + ") SELECT hid, at, " + literal(hist_.station) + ", " + literal(hist_.run) + ", " +
           literal(history_op_name(HistoryOp::Add)) + ", recno" + vals + from + " WHERE NOT (hid - " + first + " < " +
           most + " - (SELECT count(*) FROM " + window + " w) AND (at < " + before + " OR hid < " + low + ")); ";
    sql += "DELETE FROM " + h + " WHERE id IN " + window + " AND (at < " + before + " OR id < " + low + "); ";
    // New numbers have no words yet (a delete takes them out with the record), as load() counts on.
    if (core_.words_by_program())
      sql += "INSERT INTO " + obj("_text") + "(recno, sort, words) SELECT recno, sort, words::tsvector" + from + "; ";
    return exec(sql + "TRUNCATE " + stage_table());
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
  // Without `wait` the server takes the rows while the program goes on; the next statement
  // reads how it went.
  StoreCode copy_in(const std::string& sql, const std::string& data, bool wait = true) {
    if (const StoreCode c = settle(); c != kOk) return c;
    Result r(PQexec(conn_, sql.c_str()));
    if (PQresultStatus(r.r) != PGRES_COPY_IN) return fail(r.r);
    if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1 || PQputCopyEnd(conn_, nullptr) != 1)
      return kDatabaseUnreachable;
    if (!wait) {
      s_->copy_pending = true;
      return kOk;
    }
    StoreCode code = kOk;
    while (PGresult* e = PQgetResult(conn_)) {
      Result rr(e);
      if (!ok(rr.r)) code = fail(rr.r);
    }
    return code;
  }

  void end_pass() override { end_stream(); }

 private:
  const FileDef& def_;
  // Writes wait for the rows and locks of other stations' transactions through the busy wait;
  // reads never wait for them, and a long read is no wait.
  struct MayWait {
    MayWait(bool& flag, bool on) : flag_(flag), was_(flag) { flag_ = on; }
    ~MayWait() { flag_ = was_; }
    MayWait(const MayWait&) = delete;
    MayWait& operator=(const MayWait&) = delete;
    bool& flag_;
    bool was_;
  };
  BusyWait* busy_ = nullptr;
  bool may_wait_ = false;
  std::shared_ptr<PgSession> s_;  // the station's connection
  mutable std::string fault_;     // the server's words of the last failure, until taken
  PGconn*& conn_;                 // its handle, renewed when the connection is
  const std::string& base_;       // the dialect's: table name, the file name without ".DAT"
  std::string& schema_;           // the dialect's: the connection's current schema, resolved at open
  std::string oid_;               // the table's oid at open; empty while there is none
  bool gone_ = false;             // the table was found replaced: every later call says so
  int memo_ = -1;
  std::vector<int> cols_;
  bool open_ = false;
  bool exclusive_ = false;
  bool locked_ = false;  // holds its open-mode and station locks in session epoch_
  std::uint64_t epoch_ = 0;
  std::uint64_t run_id_ = 0;  // the run of writes it is part of
  std::string scratch_;
  std::unique_ptr<Stream> stream_;  // the pass, while one is open
  bool text_dropped_ = false;       // a load into the empty table dropped the text index
  std::vector<bool> redo_;          // what the last check found BUILD must make again
};

class PgBackend final : public Backend {
 public:
  explicit PgBackend(std::string conninfo) : session_(std::make_shared<PgSession>(std::move(conninfo))) {}
  std::unique_ptr<FileBackend> make_file(const FileDef& def, const std::filesystem::path&) override {
    return std::make_unique<PgFile>(def, session_);
  }

 private:
  // One per store, that is per station: the files of one station share it, two stations
  // in one process (tests) each have their own.
  std::shared_ptr<PgSession> session_;
};

}  // namespace

std::unique_ptr<Backend> make_pg_backend(std::string conninfo) {
  return std::make_unique<PgBackend>(std::move(conninfo));
}

std::vector<std::string> pg_navigation_sql(const FileDef& def, const std::string& schema) {
  return PgFile(def, std::make_shared<PgSession>("")).navigation_sql(schema);
}

}  // namespace dt
