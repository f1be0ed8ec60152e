#pragma once
// Scaffolding of the load, crash and storage-fault tests: a fresh directory per test,
// records whose every field and memo derive from one stamp (so a torn or mixed record shows),
// child processes, and the sizes tools/fault-run turns up through the environment.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/app_context.h"

namespace dt::testing {

// A size from the environment (tools/fault-run), else the suite's small default.
inline long env_size(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}

// A figure line for tools/fault-run, which collects every "FIGURE " line.
template <class... Args>
void figure(const char* fmt, Args... args) {
  std::printf("FIGURE ");
  std::printf(fmt, args...);
  std::printf("\n");
  std::fflush(stdout);
}

inline const char* const kPlaces[] = {"Beach", "Old farm", "Creek bed", "beach", "Church lot"};
inline const char* const kDetectors[] = {"Garrett", "Fisher", "Minelab"};

// Every field of a find from its stamp; locations and detectors repeat so keys hold runs of
// equal values.
inline void stamp_find(FinRecord& f, std::int64_t s) {
  f.DATE = static_cast<std::int32_t>(69035 + s % 9000);
  f.LOCATION = kPlaces[s % 5];
  f.FIND = std::string("F").append(std::to_string(s));  // "F" + string: a false -Wrestrict of gcc 12 -O2
  f.DETECTOR = kDetectors[s % 3];
  f.DEPTH.set_scaled(s % 37);
  f.VALUE.set_scaled(s % 250000);
  std::string n;
  while (n.size() < 100) n += std::to_string(s) + " ";
  f.NOTES = n;
}

inline std::int64_t stamp_of(const FinRecord& f) {
  const std::string t = f.FIND.trimmed();
  if (t.size() < 2 || t[0] != 'F') return -1;
  return std::atoll(t.c_str() + 1);
}

inline bool consistent(const FinRecord& f) {
  const std::int64_t s = stamp_of(f);
  if (s < 0) return false;
  FinRecord want;
  stamp_find(want, s);
  return f.DATE == want.DATE && f.LOCATION == want.LOCATION && f.FIND == want.FIND && f.DETECTOR == want.DETECTOR &&
         f.DEPTH == want.DEPTH && f.VALUE == want.VALUE && f.NOTES == want.NOTES;
}

// Names carry the long memo: 4000 characters.
inline void stamp_name(NamRecord& n, std::int64_t s) {
  n.LNAME = "N" + std::to_string(s);
  n.FNAME = s % 2 ? "Pat" : "";
  n.ADDRESS = std::to_string(s % 999) + " Main St";
  n.CITY = "Springfield";
  n.STATE = "IL";
  n.ZIPCODE = std::to_string(10000 + s % 89999);
  n.PHONE.set_scaled(5550000000LL + s % 10000000);
  std::string c;
  while (c.size() < 4000) c += "line " + std::to_string(s) + "; ";
  n.COMMENTS = c;
}

inline std::int64_t stamp_of(const NamRecord& n) {
  const std::string t = n.LNAME.trimmed();
  if (t.size() < 2 || t[0] != 'N') return -1;
  return std::atoll(t.c_str() + 1);
}

inline bool consistent(const NamRecord& n) {
  const std::int64_t s = stamp_of(n);
  if (s < 0) return false;
  NamRecord want;
  stamp_name(want, s);
  return n.LNAME == want.LNAME && n.FNAME == want.FNAME && n.ADDRESS == want.ADDRESS && n.CITY == want.CITY &&
         n.STATE == want.STATE && n.ZIPCODE == want.ZIPCODE && n.PHONE == want.PHONE && n.COMMENTS == want.COMMENTS;
}

// The server the load and crash runs use instead of files when tools/fault-run sets
// DT_FAULT_PG (libpq key=value text); empty: SQLite files.
inline std::string fault_pg() {
  const char* v = std::getenv("DT_FAULT_PG");
  return v ? v : "";
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dt_fault_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    if (!pg()) return;
    schema_ = "dt_fault_" + std::to_string(getpid());
    pg_exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; CREATE SCHEMA " + schema_);
    conninfo_ = fault_pg() + " options='-csearch_path=" + schema_ + "'";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    if (pg()) pg_exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }

  bool pg() const { return !fault_pg().empty(); }
  // Points a workstation at the test's directory, or its schema on the server.
  void use(AppContext& c) const {
    c.store.set_directory(dir_);
    if (pg()) c.store.set_backend(make_pg_backend(conninfo_));
  }
  // One statement on a connection of its own; the first column of the result's rows.
  std::vector<std::string> pg_exec(const std::string& sql) const {
    std::vector<std::string> out;
    PGconn* c = PQconnectdb(fault_pg().c_str());
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.c_str());
    for (int i = 0; i < PQntuples(r); ++i) out.emplace_back(PQgetvalue(r, i, 0));
    PQclear(r);
    PQfinish(c);
    return out;
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string bytes(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // A workstation of this process on the test directory.
  std::unique_ptr<AppContext> station() const {
    auto c = std::make_unique<AppContext>();
    use(*c);
    return c;
  }

  // Runs body in a child process with its own workstation; the child ends with body's
  // result as its exit status.
  template <class Body>
  pid_t child(Body body) const {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      int rc;
      {
        AppContext c;
        use(c);
        rc = body(c);
      }
      _exit(rc);
    }
    return pid;
  }

  static int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // PRAGMA integrity_check through a plain connection: "ok" or SQLite's complaint.
  std::string integrity(const std::string& name) const {
    if (pg()) return "ok";  // the server keeps its own pages whole
    sqlite3* db = nullptr;
    std::string out = "cannot open";
    if (sqlite3_open_v2(path(name).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      out = "cannot check";
      if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
  }

  // Runs SQL on a file with a plain connection, behind the program's back.
  void raw_sql(const std::string& name, const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path(name).c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }

  std::string dir_;
  std::string schema_, conninfo_;
};

}  // namespace dt::testing
