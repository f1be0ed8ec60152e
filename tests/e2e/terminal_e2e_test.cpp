// The built program in a real terminal (tmux): what reaches the screen, keys, exit statuses,
// and that the terminal is given back on every way out.
#include <signal.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "e2e/tmux_session.h"

namespace dt::test {
namespace {

// The terminal tests run the key echo program; the entry tests run the program itself.
const std::string kBinary = DIGTALLY_KEY_ECHO;
const std::string kProgram = DIGTALLY_BINARY;

// A shell in tmux that marks the normal screen, runs the program in `dir` and reports its status.
std::string program_in(const TempDir& dir) {
  return "cd " + shell_quote(dir.path().string()) +
         " && printf 'shell-before\\n' && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " + shell_quote(kBinary) +
         "; s=$?; printf 'shell-after %d\\n' $s; exit $s";
}

class TerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  }
  // The screen after the program ended: the shell's own lines, none of the program's.
  static void expect_restored(TmuxSession& t, int status) {
    const std::string screen = t.capture_with_history();
    EXPECT_NE(screen.find("shell-before"), std::string::npos) << screen;
    EXPECT_NE(screen.find("shell-after " + std::to_string(status)), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Press Esc"), std::string::npos) << screen;
  }
};

TEST_F(TerminalE2E, DrawsBoxCharactersAndEscRestoresTheTerminal) {
  TempDir dir;
  TmuxSession t(program_in(dir));
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for_text("Press Esc")) << t.capture();
  const auto rows = t.lines();
  ASSERT_GE(rows.size(), 16u);
  EXPECT_EQ(rows[9].substr(0, 20), std::string(20, ' '));
  EXPECT_EQ(rows[9].rfind("╔═", 20), 20u) << rows[9];
  EXPECT_NE(rows[9].find("DIGTALLY " DIGTALLY_VERSION), std::string::npos);
  EXPECT_NE(rows[9].find("═╗"), std::string::npos) << rows[9];
  EXPECT_EQ(rows[10].find("║"), 20u) << rows[10];
  EXPECT_EQ(rows[15].find("╚"), 20u) << rows[15];
  EXPECT_NE(rows[15].find("╝"), std::string::npos) << rows[15];

  // Attribute 0x17 (white on blue) behind the box, 0x1f (bright white on blue) for its lines.
  const std::string coloured = t.capture_with_attributes();
  EXPECT_EQ(coloured.rfind("\x1b[37m\x1b[44m", 0), 0u) << coloured.substr(0, 40);
  EXPECT_NE(coloured.find("\x1b[97m╔"), std::string::npos);

  // Raw mode: Ctrl+C and Ctrl+Z are keys, not signals; the demo only beeps at them.
  t.send_keys({"C-c", "C-z", "x"});
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
  expect_restored(t, 0);
  EXPECT_TRUE(dir.empty());
}

// Keys as tmux encodes them for its own terminal type reach the program as our key codes.
TEST_F(TerminalE2E, KeysArriveAsTheirCodes) {
  TempDir dir;
  TmuxSession t(program_in(dir));
  ASSERT_TRUE(t.wait_for_text("Press Esc")) << t.capture();
  struct Case {
    std::string tmux_key;
    std::string shown;
  } const kCases[] = {
      {"Enter", "Key: Enter (257)"},
      {"C-j", "Key: Ctrl+Enter (280)"},
      {"F2", "Key: Ctrl+Enter (280)"},
      {"C-c", "Key: Ctrl+C (579)"},
      {"C-Home", "Key: Ctrl+Home (283)"},
      {"C-End", "Key: Ctrl+End (287)"},
      {"Home", "Key: Home (261)"},
      {"End", "Key: End (268)"},
      {"C-PPage", "Key: Ctrl+PgUp (284)"},
      {"M-NPage", "Key: Ctrl+PgDn (288)"},
      {"BTab", "Key: Shift+Tab (276)"},
      {"S-F1", "Key: Shift+F1 (2061)"},
      {"F1", "Key: F1 (2049)"},
      {"DC", "Key: Del (272)"},
      {"BSpace", "Key: Backspace (258)"},
      {"x", "Key: x (120)"},
  };
  for (const auto& c : kCases) {
    t.send_keys({c.tmux_key});
    EXPECT_TRUE(t.wait_for_text(c.shown, 3000)) << c.tmux_key << "\n" << t.capture();
    t.send_keys({"Tab"});  // a different key between cases, so each case sees its own key
    ASSERT_TRUE(t.wait_for_text("Key: Tab (259)", 3000)) << t.capture();
  }
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST_F(TerminalE2E, F9StandsInForCtrlEsc) {
  TempDir dir;
  TmuxSession t(program_in(dir));
  ASSERT_TRUE(t.wait_for_text("Press Esc")) << t.capture();
  t.send_keys({"F9"});
  EXPECT_EQ(t.wait_exit(), 0);
  expect_restored(t, 0);
}

TEST_F(TerminalE2E, TooSmallTerminalShowsMessageAndResumes) {
  TempDir dir;
  TmuxSession t(program_in(dir), 100, 30);
  ASSERT_TRUE(t.wait_for_text("Press Esc")) << t.capture();
  // Centred on the larger terminal: the box starts 10 columns and 2 rows further in.
  const auto rows = t.lines();
  ASSERT_GE(rows.size(), 12u);
  EXPECT_EQ(rows[11].find("╔"), 30u) << rows[11];
  t.resize(70, 20);
  EXPECT_TRUE(t.wait_for_text("needs a terminal of at least 80x24")) << t.capture();
  EXPECT_TRUE(t.wait_for_text("please enlarge it")) << "a word cut at the edge\n" << t.capture();
  t.resize(80, 25);
  EXPECT_TRUE(t.wait_for_text("Press Esc")) << t.capture();
  EXPECT_TRUE(t.wait_for_text_gone("needs a terminal")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST_F(TerminalE2E, TerminationSignalsEndWithStatusOneAndRestore) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    TempDir dir;
    TmuxSession t(program_in(dir));
    ASSERT_TRUE(t.wait_for_text("Press Esc")) << t.capture();
    const int pid = find_process(t.pane_pid(), kBinary);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, sig), 0);
    EXPECT_EQ(t.wait_exit(), 1) << "signal " << sig;
    expect_restored(t, 1);
  }
}

TEST_F(TerminalE2E, StopGivesTheTerminalBackAndContinueRedraws) {
  TempDir dir;
  TmuxSession t(program_in(dir));
  ASSERT_TRUE(t.wait_for_text("Press Esc")) << t.capture();
  const int pid = find_process(t.pane_pid(), kBinary);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  EXPECT_TRUE(t.wait_for_text("shell-before")) << t.capture();
  EXPECT_TRUE(t.wait_for_text_gone("Press Esc")) << t.capture();
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_TRUE(t.wait_for_text("Press Esc")) << t.capture();
  t.send_keys({"Enter"});
  EXPECT_TRUE(t.wait_for_text("Key: Enter (257)")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
  expect_restored(t, 0);
}

TEST_F(TerminalE2E, CrashSignalRestoresAndReRaises) {
  TempDir dir;
  TmuxSession t(program_in(dir));
  ASSERT_TRUE(t.wait_for_text("Press Esc")) << t.capture();
  const int pid = find_process(t.pane_pid(), kBinary);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGABRT), 0);
  EXPECT_EQ(t.wait_exit(), 128 + SIGABRT);
  expect_restored(t, 128 + SIGABRT);
}

TEST(ProgramEntry, ArgumentsAndMissingTerminal) {
  TempDir dir;
  const std::string in_dir = "cd " + shell_quote(dir.path().string()) + " && ";
  const std::string bin = shell_quote(kProgram);

  auto version = run_command(in_dir + bin + " --version 2>&1");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "DIGTALLY " DIGTALLY_VERSION "\n");

  auto help = run_command(in_dir + bin + " --help 2>/dev/null");
  EXPECT_EQ(help.status, 0);
  for (const char* text :
       {"FINDS.DAT", "LOCATION.DAT", "ITEM.DAT", "DETECTOR.DAT", "DEPTH.DAT", "NAME.DAT", "DIGTALLY_PRINTER",
        "Ctrl+Enter  also F2, Ctrl+J", "Ctrl+Esc    also F9", "Ctrl+PgUp   also Alt+PgUp"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;

  // One line that says what to do, nothing on stdout.
  struct Bad {
    std::string args, line;
  } const kBad[] = {
      {"--frobnicate", "digtally: unknown option '--frobnicate': see digtally --help\n"},
      {"--version extra", "digtally: unexpected argument 'extra': see digtally --help\n"},
  };
  for (const auto& b : kBad) {
    auto unknown = run_command(in_dir + bin + " " + b.args + " 2>&1 >/dev/null");
    EXPECT_EQ(unknown.status, 2) << b.args;
    EXPECT_EQ(unknown.out, b.line);
    EXPECT_EQ(run_command(in_dir + bin + " " + b.args + " 2>/dev/null").out, "") << b.args;
  }

  // Not a terminal: one line on stderr, status 1, nothing written to stdout or the directory.
  auto no_tty = run_command(in_dir + bin + " 2>&1 | cat");
  EXPECT_EQ(no_tty.out, "digtally: needs an interactive terminal (standard input and output must be a terminal)\n");
  auto no_tty_status = run_command(in_dir + bin + " >/dev/null 2>&1");
  EXPECT_EQ(no_tty_status.status, 1);
  EXPECT_TRUE(dir.empty());
}

TEST_F(TerminalE2E, UnknownTermIsRefused) {
  TempDir dir;
  TmuxSession t("cd " + shell_quote(dir.path().string()) + " && env TERM=no-such-terminal " + shell_quote(kProgram) +
                " 2>&1; s=$?; printf 'status %d\\n' $s; exit $s");
  EXPECT_EQ(t.wait_exit(), 1);
  const std::string screen = t.capture_with_history();
  EXPECT_NE(screen.find("digtally: unknown terminal type 'no-such-terminal' (check TERM)"), std::string::npos)
      << screen;
  EXPECT_TRUE(dir.empty());
}

// Whether the text at `at` of a captured line (capture-pane -e) is shown in reverse.
bool reverse_at(const std::string& line, std::size_t at) {
  bool reverse = false;
  for (std::size_t i = 0; i < at && i < line.size(); ++i) {
    if (line[i] != '\x1b' || i + 1 >= line.size() || line[i + 1] != '[') continue;
    const std::size_t end = line.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
    if (end == std::string::npos) break;
    if (line[end] == 'm') {
      std::istringstream params(line.substr(i + 2, end - i - 2));
      std::string p;
      bool any = false;
      while (std::getline(params, p, ';')) {
        any = true;
        if (p.empty() || p == "0") reverse = false;
        else if (p == "7") reverse = true;
        else if (p == "27") reverse = false;
      }
      if (!any) reverse = false;
    }
    i = end;
  }
  return reverse;
}

// Without colours the bar must still stand out from the other items: only the cells whose
// background is lighter than their text (the bar, black on light grey) go into reverse.
TEST_F(TerminalE2E, MonochromeTerminalShowsOnlyTheMenuBarInReverse) {
  TempDir dir;
  TmuxSession t("cd " + shell_quote(dir.path().string()) + " && env TERM=vt220 LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                shell_quote(kProgram));
  ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  std::istringstream in(t.capture_with_attributes());
  int seen = 0;
  for (std::string line; std::getline(in, line);) {
    for (const char* item : {"Show Treasures Found By Date", "Show Treasures Found By Location", "Quit"}) {
      const std::size_t at = line.find(item);
      if (at == std::string::npos) continue;
      ++seen;
      EXPECT_EQ(reverse_at(line, at), std::string(item) == "Show Treasures Found By Date") << item;
    }
  }
  EXPECT_EQ(seen, 3);
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
}  // namespace dt::test
