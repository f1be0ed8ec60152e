// The photo store on PostgreSQL: FINDS_photo (the bytes as bytea) and the references in
// FINDS_photo_ref, in the schema of the station's database, over a connection of its own.
#include <libpq-fe.h>

#include <string>
#include <utility>

#include "runtime/store/pg_connect.h"
#include "runtime/store/photo_sql.h"

namespace dt {
namespace {

// The type number PQftype reports for bytea; take_rows decodes the columns that carry it.
constexpr unsigned kByteaOid = 17;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// bytea as the server sends it in text form ("\x" and hex digits).
std::string unhex(const char* p, std::size_t n) {
  // `\x4142` has n = 6: two bytes are reserved, and the pairs 41 and 42 give "AB". Text without
  // the prefix is returned as it came.
  std::string out;
  if (n < 2 || p[0] != '\\' || p[1] != 'x') return std::string(p, n);
  out.reserve((n - 2) / 2);
  for (std::size_t i = 2; i + 1 < n; i += 2) out += static_cast<char>(hex_digit(p[i]) << 4 | hex_digit(p[i + 1]));
  return out;
}

// Every statement goes through query(), which connects when needed, so the first use opens the
// connection and a broken one is replaced at the next call.
class PgPhotoConn final : public PhotoConn {
 public:
  explicit PgPhotoConn(std::string conninfo) : conninfo_(std::move(conninfo)) {
    // Filled by position, so the order must follow PhotoNames' fields. The quotes keep the
    // capitals, which PostgreSQL would otherwise fold to lower case.
    names_ = {"\"FINDS_photo\"",  "\"FINDS_photo_ref\"", "\"FINDS_photo_ref_history\"", "\"FINDS\"", "bytea",
              "double precision", " FOR UPDATE"};
  }
  ~PgPhotoConn() override { PQfinish(conn_); }
  PgPhotoConn(const PgPhotoConn&) = delete;
  PgPhotoConn& operator=(const PgPhotoConn&) = delete;

  const PhotoNames& names() const override { return names_; }

  bool exists() override {
    if (exists_) return true;
    PhotoRows rows;
    // to_regclass answers null for a missing table where a plain SELECT would fail. Only a yes is
    // remembered, so tables made later by another station are still found.
    if (query("SELECT to_regclass('" + names_.photo + "') IS NOT NULL", {}, &rows) != kOk) return false;
    exists_ = !rows.empty() && rows[0][0].value_or("f") == "t";
    return exists_;
  }

  // Runs all the steps in one transaction and remembers success, so later calls cost nothing. The
  // advisory lock belongs to the transaction and goes with its COMMIT or ROLLBACK.
  StoreCode make() override {
    if (made_) return kOk;
    // One station makes the tables; another waiting on the same lock then finds them there.
    std::vector<std::string> steps = {"BEGIN", "SELECT pg_advisory_xact_lock(hashtext('digtally photos'))"};
    for (const std::string& s : photo_table_sql(names_)) steps.push_back(s);
    for (const std::string& s : photo_ref_table_sql(names_)) steps.push_back(s);
    // When a find is deleted, its references go into one history row, then are removed; the order
    // matters, as the INSERT reads what the DELETE takes away. Photos 3 and 5 captioned "front"
    // and "back" become the lines `3:front` and `5:back`. An aggregate without GROUP BY yields a
    // row even from nothing, so HAVING keeps finds without photos out of the history.
    steps.push_back(
        "CREATE OR REPLACE FUNCTION \"FINDS_photo_ref_of_deleted_find\"() RETURNS trigger LANGUAGE plpgsql"
        " AS $body$ BEGIN INSERT INTO " +
        names_.history +
        " (at, station, recno, before, after) SELECT to_char(now() AT TIME ZONE 'UTC',"
        " 'YYYY-MM-DD HH24:MI:SS'), 'delete', OLD.recno, string_agg(photo || ':' || caption, chr(10)"
        " ORDER BY n), '' FROM " +
        names_.ref +
        " WHERE recno = OLD.recno HAVING count(*) > 0;"
        " DELETE FROM " +
        names_.ref + " WHERE recno = OLD.recno; RETURN NULL; END $body$");
    steps.push_back("CREATE OR REPLACE TRIGGER \"FINDS_photo_ref_of_deleted_find\" AFTER DELETE ON " + names_.finds +
                    " FOR EACH ROW EXECUTE FUNCTION \"FINDS_photo_ref_of_deleted_find\"()");
    steps.emplace_back("COMMIT");
    for (const std::string& s : steps)
      if (StoreCode code = query(s, {}, nullptr); code != kOk) {
        (void)query("ROLLBACK", {}, nullptr);
        return code;
      }
    made_ = exists_ = true;
    return kOk;
  }

  StoreCode run(PhotoPlace, const std::string& sql, const std::vector<PhotoParam>& params, PhotoRows* rows) override {
    return query(sql, params, rows);
  }
  StoreCode begin(PhotoPlace) override { return query("BEGIN", {}, nullptr); }
  StoreCode end(PhotoPlace, bool commit) override {
    // With no transaction open, as after a BEGIN that failed, there is nothing to end.
    if (!conn_ || PQtransactionStatus(conn_) == PQTRANS_IDLE) return kOk;
    if (commit) return query("COMMIT", {}, nullptr);
    (void)query("ROLLBACK", {}, nullptr);
    return kOk;
  }
  // Hands the message over and empties it, so each fault is told once.
  std::string take_fault() override { return std::exchange(fault_, {}); }

 private:
  StoreCode connect() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return kOk;
    // Accepts null, so the first connection and a replacement take the same path. conn_ is then
    // overwritten even on failure, which leaves no freed pointer behind.
    PQfinish(conn_);
    StoreCode code = kOk;
    std::string cause;
    conn_ = pg_connect(conninfo_, code, cause);
    if (!conn_) {
      fault_ = cause;
      return code == kOk ? kDatabaseUnreachable : code;
    }
    return kOk;
  }

  // The values in libpq's text form, blobs as binary.
  struct Bound {
    // `values` points into `text`, or for blobs into the caller's parameters, so both must outlive
    // the call to libpq.
    std::vector<std::string> text;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
  };
  static void bind(const std::vector<PhotoParam>& params, Bound& b) {
    // Sized once before any pointer is taken: growing the vector later would move the strings and
    // leave `values` dangling.
    b.text.resize(params.size());
    b.values.assign(params.size(), nullptr);
    b.lengths.assign(params.size(), 0);
    b.formats.assign(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const PhotoParam& p = params[i];
      // The null pointer already in `values` is how libpq is told SQL NULL.
      if (p.kind == PhotoParam::Null) continue;
      if (p.kind == PhotoParam::Blob) {
        // An empty blob may have no data pointer, and passing null would store NULL instead of
        // zero bytes.
        b.values[i] = p.s.data() ? p.s.data() : "";
        b.lengths[i] = static_cast<int>(p.s.size());
        b.formats[i] = 1;
        continue;
      }
      if (p.kind == PhotoParam::Int) b.text[i] = std::to_string(p.i);
      else if (p.kind == PhotoParam::Text) b.text[i] = std::string(p.s);
      else {
        char f[64];
        // Seventeen significant digits bring any double back unchanged; 0.1 goes out as
        // 0.10000000000000001.
        std::snprintf(f, sizeof f, "%.17g", p.d);
        b.text[i] = f;
      }
      b.values[i] = b.text[i].c_str();
    }
  }

  // Appends to `rows` without clearing it; a NULL becomes an empty optional, distinct from an
  // empty string.
  static void take_rows(PGresult* r, PhotoRows& rows) {
    for (int i = 0; i < PQntuples(r); ++i) {
      auto& row = rows.emplace_back();
      for (int c = 0; c < PQnfields(r); ++c) {
        if (PQgetisnull(r, i, c)) {
          row.emplace_back();
          continue;
        }
        const char* v = PQgetvalue(r, i, c);
        const auto n = static_cast<std::size_t>(PQgetlength(r, i, c));
        row.emplace_back(PQftype(r, c) == kByteaOid ? unhex(v, n) : std::string(v, n));
      }
    }
  }

  StoreCode query(const std::string& sql, const std::vector<PhotoParam>& params, PhotoRows* rows) {
    if (StoreCode code = connect(); code != kOk) return code;
    Bound b;
    bind(params, b);
    // No parameter types are given, so the server infers them from the statement. The last 0 asks
    // for results as text, which is why bytea arrives in hex.
    PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, b.values.data(),
                               b.lengths.data(), b.formats.data(), 0);
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      // `state` points into the result, so it is used before PQclear. It is null when the error
      // did not come from the server.
      const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      fault_ = PQresultErrorMessage(r);
      while (!fault_.empty() && fault_.back() == '\n') fault_.pop_back();
      // A lost connection is told by its own code, whatever SQLSTATE came with it.
      const bool broken = PQstatus(conn_) != CONNECTION_OK;
      const StoreCode code = broken ? kDatabaseUnreachable : code_of_sqlstate(state ? state : "", false);
      PQclear(r);
      return code;
    }
    if (rows) take_rows(r, *rows);
    PQclear(r);
    return kOk;
  }

  std::string conninfo_;
  PhotoNames names_;
  PGconn* conn_ = nullptr;
  bool exists_ = false, made_ = false;
  std::string fault_;
};

}  // namespace

// Building the connection object contacts no server; an unreachable one shows at the first
// statement.
std::unique_ptr<PhotoStore> make_pg_photo_store(const std::string& conninfo, std::string station) {
  return make_photo_store(std::make_unique<PgPhotoConn>(conninfo), std::move(station));
}

}  // namespace dt
