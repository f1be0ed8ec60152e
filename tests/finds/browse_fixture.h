#pragma once
// Browse tests: a fresh directory with the six files per test, one scripted station on it,
// and a form that writes through the store (or leaves without writing) so that the
// browse's answers to a written and an unwritten record can both be driven.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/app_context.h"
#include "data/layouts.h"
#include "engine/browse.h"
#include "harness/script_console.h"
#include "runtime/value/format.h"

namespace dt::test {

// What the test form does when a browse calls it.
struct TestForm {
  RecordFile AppContext::*file = &AppContext::FINDS;
  bool write = true;
  std::function<void(AppContext&)> fill;  // sets the buffer for an add or a change
  std::vector<int> calls;                 // ACTION_CODE at each call
};
inline TestForm* g_form = nullptr;

inline void test_form(AppContext& ctx) {
  TestForm& f = *g_form;
  f.calls.push_back(ctx.ACTION_CODE);
  const int action = ctx.ACTION_CODE;
  if (f.fill && (action == 1 || action == 2)) f.fill(ctx);  // also when leaving: the buffer keeps the edits
  if (!f.write) return;
  RecordFile& file = ctx.*f.file;
  if (action == 1) file.add();
  else if (action == 2) file.put();
  else if (action == 3) file.del();
  else return;
  if (ctx.store.errorcode() == 0) ctx.ACTION_CODE = 0;
}

inline std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  std::size_t a = 0;
  while (a < s.size() && s[a] == ' ') ++a;
  return s.substr(a);
}
inline std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dt_browse_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = root_ = tmpl;
    open_files(st_.ctx);
    g_form = &form_;
  }
  void TearDown() override {
    g_form = nullptr;
    std::filesystem::remove_all(root_);
  }

  // Closes the station's files and opens a new, empty set in a directory of its own.
  void fresh_files() {
    AppContext& c = st_.ctx;
    for (RecordFile* f : {&c.FINDS, &c.NAME, &c.LOCATION, &c.ITEM, &c.DETECTOR, &c.DEPTH}) f->close();
    dir_ += "/x";
    std::filesystem::create_directories(dir_);
    open_files(c);
  }

  void open_files(AppContext& c) {
    c.store.set_directory(dir_);
    for (RecordFile* f : {&c.FINDS, &c.NAME, &c.LOCATION, &c.ITEM, &c.DETECTOR, &c.DEPTH}) {
      if (!std::filesystem::exists(std::filesystem::path(dir_) / f->name())) f->create();
      f->share();
      ASSERT_EQ(c.store.errorcode(), 0) << f->name() << ": " << c.store.error();
    }
  }

  void add_find(std::int32_t date, const std::string& loc, const std::string& find, const std::string& det,
                std::int64_t depth, std::int64_t cents) {
    AppContext& c = st_.ctx;
    c.FIN = FinRecord{};
    c.FIN.DATE = date;
    c.FIN.LOCATION = loc.c_str();
    c.FIN.FIND = find.c_str();
    c.FIN.DETECTOR = det.c_str();
    c.FIN.DEPTH.set_scaled(depth);
    c.FIN.VALUE.set_scaled(cents);
    c.FINDS.add();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  }

  // n finds whose every key component is distinct, so each key orders them differently.
  void add_finds(int n) {
    for (int i = 0; i < n; ++i) {
      char loc[16], item[21], det[21];
      std::snprintf(loc, sizeof loc, "Loc %02d", (i * 23) % 40);
      std::snprintf(item, sizeof item, "Item %02d", (i * 29) % 40);
      std::snprintf(det, sizeof det, "Det %02d", (i * 31) % 40);
      add_find(69035 + ((i * 17) % 40) * 3, loc, item, det, 1 + (i * 7) % 97, 100 + ((i * 37) % 40) * 1234);
    }
  }

  // The finds in the order of a key, as the store reads them.
  std::vector<FinRecord> in_order(const KeyDef& key) {
    std::vector<FinRecord> out;
    AppContext& c = st_.ctx;
    c.FINDS.set(key);
    for (;;) {
      c.FINDS.next();
      if (c.store.errorcode() != 0) break;
      out.push_back(c.FIN);
    }
    c.FIN = FinRecord{};
    return out;
  }

  // The browse under test with the test form in place of its own.
  BrowseDef with_test_form(const BrowseDef& def) {
    BrowseDef d = def;
    d.form = &test_form;
    return d;
  }

  int run(const BrowseDef& def) {
    return st_.run([&] { run_browse(st_.ctx, def); });
  }

  // Texts in a column of the table rows (window = whole screen for the finds browses).
  static std::vector<std::string> column(const ScriptConsole& c, int top, int rows, int col, int width) {
    std::vector<std::string> out;
    for (int r = top; r < top + rows; ++r) out.push_back(trimmed(c.text(r, col, width)));
    return out;
  }

  // Row of the table (1-based) whose cell at `col` shows the bar's swapped colours.
  static int bar_row(const ScriptConsole& c, int top, int rows, int col, int normal_attr) {
    for (int r = top; r < top + rows; ++r)
      if (c.attr(r, col) == swap_attr(normal_attr)) return r - top + 1;
    return 0;
  }

  std::string root_, dir_;
  Station st_;
  TestForm form_;
};

}  // namespace dt::test
