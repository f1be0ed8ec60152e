#pragma once
// What the PostgreSQL engine's files share: libpq's results and bound values as values, and
// the station's one connection to the server.
#include <libpq-fe.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/store/errors.h"
#include "runtime/store/sql_file.h"
#include "runtime/store/sql_row.h"

namespace dt {

// A result of libpq, let go of with its owner.
struct PgResult {
  PGresult* r = nullptr;
  PgResult() = default;
  explicit PgResult(PGresult* p) : r(p) {}
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  PgResult(PgResult&& o) noexcept : r(o.r) { o.r = nullptr; }
  PgResult& operator=(PgResult&& o) noexcept {
    std::swap(r, o.r);
    return *this;
  }
  ~PgResult() { PQclear(r); }
  int rows() const { return r ? PQntuples(r) : 0; }
  const char* get(int row, int col) const { return PQgetvalue(r, row, col); }
  std::int64_t num(int row, int col) const {
    std::int64_t v = 0;
    const char* p = get(row, col);
    std::from_chars(p, p + PQgetlength(r, row, col), v);
    return v;
  }
  bool null(int row, int col) const { return PQgetisnull(r, row, col) != 0; }
};

// The rows of a result, one at a time.
class PgRow final : public SqlRow {
 public:
  explicit PgRow(const PgResult& r) : r_(&r) {}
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
  void fetch(const SqlFile& file, Row& row, bool memo) const override { file.decode_row(*this, row, memo); }

 private:
  const PgResult* r_;
  int i_ = 0;
};

// Bound values of one statement: text format, typed by the statement itself.
struct PgParams {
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

  StoreCode connect();
  // After a broken connection: a new session, with none of the old one's locks or statements.
  StoreCode reconnect();
  void fresh();
  StoreCode acquire();
  // The last user's leaving ends the session: the server drops whatever it still holds.
  void release();
  void pay_unlocks();
  bool own_station(std::int64_t key) const;
};

}  // namespace dt
