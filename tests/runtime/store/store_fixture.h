#pragma once
// Test scaffolding: a fresh temp directory per test and workstations (contexts) on it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/app_context.h"
#include "data/layouts.h"

namespace dt::testing {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dt_store_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    stations_.clear();
    std::filesystem::remove_all(dir_);
  }

  // A new workstation on the test directory.
  AppContext& station() {
    stations_.push_back(std::make_unique<AppContext>());
    stations_.back()->store.set_directory(dir_);
    return *stations_.back();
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

  std::string path(const char* name) const { return (std::filesystem::path(dir_) / name).string(); }

  std::string bytes(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Runs SQL on a file with a plain connection, as a newcomer with the sqlite3 shell would.
  void raw_sql(const char* name, const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path(name).c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }

  std::int64_t raw_int(const char* name, const std::string& sql) const {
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
  std::vector<std::unique_ptr<AppContext>> stations_;
};

}  // namespace dt::testing
