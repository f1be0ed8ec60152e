#pragma once
// A workstation for start-up tests: the scripted console, which also keeps every bottom-row
// text the screen showed (start-up messages come and go between key waits), its screen, and
// a context wired as the program wires it, on the test's directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/run_program.h"
#include "harness/script_console.h"
#include "runtime/screen/program_end.h"

namespace dt::test {

class BottomRowConsole : public ScriptConsole {
 public:
  struct Shown {
    std::string text;  // the 80 columns of row 25
    int attr;          // colour of its first non-blank cell
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  std::vector<Shown> bottom_rows;  // each change to a non-blank row, in order

  void present(const CellGrid& cells, int cursor_row, int cursor_col, bool cursor_visible) override {
    ScriptConsole::present(cells, cursor_row, cursor_col, cursor_visible);
    const std::string row = row_text(25);
    const auto first = row.find_first_not_of(' ');
    if (first == std::string::npos) return;
    Shown s{row, attr(25, static_cast<int>(first) + 1)};
    if (bottom_rows.empty() || !(bottom_rows.back() == s)) bottom_rows.push_back(s);
  }
};

// A fresh temporary directory for each test.
class AppDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dt_app_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

struct AppStation {
  BottomRowConsole con;
  Screen screen{con};
  AppContext ctx;
  explicit AppStation(const std::string& dir) {
    ctx.store.set_directory(dir);
    wire_context(ctx, screen);
  }
  // The ProgramEnd status, or kReturned.
  template <class F>
  int run(F&& procedure) {
    try {
      procedure();
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    return kReturned;
  }
};

// `text` centred in the 80 columns of a screen row.
inline std::string centred80(const std::string& text) {
  const std::size_t left = (80 - text.size()) / 2;
  std::string row(left, ' ');
  row += text;
  row.resize(80, ' ');
  return row;
}

}  // namespace dt::test
