#pragma once
// Test scaffolding: one suite over both engines. "sqlite": a fresh temp directory per test;
// "postgres": a fresh schema per test on the test server (pg_server.h). Without one the
// postgres cases are skipped, saying why; a server named or started that does not answer
// fails them. Workstations (contexts) work on either.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "data/app_context.h"
#include "data/layouts.h"
#include "runtime/store/pg_server.h"

namespace dt::testing {

// A statement for each engine's plain client (sqlite3 shell, psql).
struct Sql {
  std::string sqlite, pg;
};

// key=value conninfo of the test server with the search path set to one schema.
inline std::string pg_conninfo(const std::string& schema) {
  const std::string base = pg_server().value_or("");
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(base.c_str(), &err);
  if (err) PQfreemem(err);
  std::string out, options;
  for (PQconninfoOption* o = opts; o && o->keyword; ++o) {
    if (!o->val || !*o->val) continue;
    if (std::string(o->keyword) == "options") {
      options = o->val;
      continue;
    }
    std::string v;
    for (char c : std::string(o->val)) v += (c == '\\' || c == '\'') ? std::string("\\") + c : std::string(1, c);
    out += std::string(o->keyword) + "='" + v + "' ";
  }
  if (opts) PQconninfoFree(opts);
  if (!schema.empty()) options += " -csearch_path=" + schema;
  if (!options.empty()) out += "options='" + options + "' ";
  // Names the test's own sessions, so a test can end them without touching anyone else's.
  if (!schema.empty()) out += "application_name=" + schema;
  return out;
}

// A program a test started may still be removing its -wal and -shm files as the test ends:
// removing the directory then meets files that vanish under it, so try again.
inline void remove_dir(const std::string& dir) {
  std::error_code ec;
  for (int i = 0; i < 50; ++i) {
    std::filesystem::remove_all(dir, ec);
    if (!ec) return;
    ::usleep(20'000);
  }
  ADD_FAILURE() << "cannot remove " << dir << ": " << ec.message();
}

// Base: ::testing::Test (SQLite files only, for suites that just need a directory) or
// ::testing::TestWithParam<std::string> (the engine named by the parameter).
template <class Base>
class StoreFixture : public Base {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dt_store_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    if (!pg()) return;
    admin_ = PQconnectdb(pg_conninfo("").c_str());
    if (PQstatus(admin_) != CONNECTION_OK) {
      const std::string why = PQerrorMessage(admin_);
      PQfinish(admin_);
      admin_ = nullptr;
      if (pg_server_required()) FAIL() << "the test server does not answer: " << why;
      GTEST_SKIP() << pg_server_missing();
    }
    PQsetNoticeProcessor(
        admin_, [](void*, const char*) {}, nullptr);
    static int n = 0;
    schema_ = "dt_test_" + std::to_string(getpid()) + "_" + std::to_string(++n);
    pg_exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; CREATE SCHEMA " + schema_ +
            "; SET search_path = " + schema_);
    conninfo_ = pg_conninfo(schema_);
  }
  void TearDown() override {
    stations_.clear();
    remove_dir(dir_);
    if (admin_) {
      pg_exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
      PQfinish(admin_);
      admin_ = nullptr;
    }
  }

  bool pg() const {
    if constexpr (std::is_base_of_v<::testing::WithParamInterface<std::string>, Base>)
      return this->GetParam() == "postgres";
    else return false;
  }

  // Points a workstation at this test's directory or schema.
  void use(AppContext& c) const {
    c.store.set_directory(dir_);
    if (pg()) c.store.set_backend(make_pg_backend(conninfo_));
  }

  // A new workstation on the test directory or schema.
  AppContext& station() {
    stations_.push_back(std::make_unique<AppContext>());
    use(*stations_.back());
    return *stations_.back();
  }

  // The six files made and shared, each lookup file holding one entry (Park, Coin, Garrett,
  // depth 6): where the terminal tests start. Callers check HasFatalFailure().
  void make_files_with_lookups(AppContext& c) {
    for (RecordFile* f : {&c.FINDS, &c.NAME, &c.LOCATION, &c.ITEM, &c.DETECTOR, &c.DEPTH}) {
      f->create();
      ASSERT_EQ(c.store.errorcode(), 0) << f->name() << ": " << c.store.error();
      f->share();
      ASSERT_EQ(c.store.errorcode(), 0) << f->name() << ": " << c.store.error();
    }
    c.LOC.LOCATION = "Park";
    c.LOCATION.add();
    c.ITE.FIND = "Coin";
    c.ITEM.add();
    c.DET.DETECTOR = "Garrett";
    c.DETECTOR.add();
    c.DEP.DEPTH.set_scaled(6);
    c.DEPTH.add();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  }

  void pg_exec(const std::string& sql) const {
    PGresult* r = PQexec(admin_, sql.c_str());
    const auto st = PQresultStatus(r);
    EXPECT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(admin_);
    PQclear(r);
  }
  std::string pg_text(const std::string& sql) const {
    PGresult* r = PQexec(admin_, sql.c_str());
    std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(admin_);
    PQclear(r);
    return v;
  }

  // Whether the file (or its table) exists at all.
  bool exists(const char* name) const {
    if (!pg()) return std::filesystem::exists(path(name));
    std::string table = name;
    table.resize(table.rfind('.'));
    return pg_text("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename = '" + table +
                   "'") != "0";
  }

  static void created_shared(RecordFile& f, Store& s) {
    f.create();
    ASSERT_EQ(s.errorcode(), 0) << s.error();
    f.share();
    ASSERT_EQ(s.errorcode(), 0) << s.error();
  }

  static void put_find(AppContext& c, std::int32_t date, const char* loc, const char* find = "Coin",
                       std::int64_t depth = 1, std::int64_t cents = 0, const char* notes = "") {
    c.FIN.DATE = date;
    c.FIN.LOCATION = loc;
    c.FIN.FIND = find;
    c.FIN.DETECTOR = "Garrett";
    c.FIN.DEPTH.set_scaled(depth);
    c.FIN.VALUE.set_scaled(cents);
    c.FIN.NOTES = notes;
    c.FINDS.add();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  }

  // Record numbers read by NEXT (or PREVIOUS) after SET(key) until the end.
  static std::vector<long> walk(RecordFile& f, Store& s, const KeyDef& key, bool backward = false) {
    std::vector<long> out;
    f.set(key);
    for (;;) {
      backward ? f.previous() : f.next();
      if (s.errorcode() != 0) break;
      out.push_back(f.pointer());
    }
    return out;
  }

  // An empty directory or schema again, for a table of cases in one test.
  void fresh() {
    stations_.clear();
    if (pg()) {
      pg_exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; CREATE SCHEMA " + schema_);
      return;
    }
    remove_dir(dir_);
    std::filesystem::create_directory(dir_);
  }

  // What a file holds, to show it was left alone: its bytes, or on a server the schema's
  // objects and the table's rows.
  std::string snapshot(const char* name) const {
    if (!pg()) return bytes(name);
    std::string table = name;
    table.resize(table.rfind('.'));
    std::string s = pg_text(
        "SELECT string_agg(relname || ':' || relkind::text, ',' ORDER BY relname) FROM pg_class "
        "WHERE relnamespace = current_schema()::regnamespace");
    if (exists(name)) s += " " + pg_text("SELECT count(*) FROM \"" + table + "\"");
    return s;
  }

  std::string path(const char* name) const { return (std::filesystem::path(dir_) / name).string(); }

  std::string bytes(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Runs SQL on a file with a plain connection, as a newcomer with the sqlite3 shell or psql
  // would.
  void raw_sql(const char* name, const Sql& both) const {
    if (pg()) return pg_exec(both.pg);
    const std::string& sql = both.sqlite;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path(name).c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }

  std::int64_t raw_int(const char* name, const Sql& both) const {
    if (pg()) {
      const std::string t = pg_text(both.pg);
      return t.empty() ? -1 : std::stoll(t);
    }
    const std::string& sql = both.sqlite;
    sqlite3* db = nullptr;
    sqlite3_open(path(name).c_str(), &db);
    sqlite3_stmt* s = nullptr;
    std::int64_t v = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
  }

  std::string dir_;
  std::string schema_, conninfo_;
  PGconn* admin_ = nullptr;  // the test's own plain connection, search path on its schema
  std::vector<std::unique_ptr<AppContext>> stations_;
};

using StoreTest = StoreFixture<::testing::Test>;
using EngineTest = StoreFixture<::testing::TestWithParam<std::string>>;

inline std::string engine_name(const ::testing::TestParamInfo<std::string>& p) { return p.param; }

// Runs every test of a fixture on both engines.
#define DT_BOTH_ENGINES(fixture)                                                                                \
  INSTANTIATE_TEST_SUITE_P(Engines, fixture, ::testing::Values(std::string("sqlite"), std::string("postgres")), \
                           ::dt::testing::engine_name)

// The tests of a fixture that hold for one engine alone.
#define DT_SQLITE_ONLY(fixture) \
  INSTANTIATE_TEST_SUITE_P(Files, fixture, ::testing::Values(std::string("sqlite")), ::dt::testing::engine_name)
#define DT_POSTGRES_ONLY(fixture) \
  INSTANTIATE_TEST_SUITE_P(Server, fixture, ::testing::Values(std::string("postgres")), ::dt::testing::engine_name)

}  // namespace dt::testing
