// The real program in a real terminal (tmux) at the edges of its life: a terminal too small
// for it, a stop from outside in the middle of a form, and an installed copy finding its help.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "e2e/tmux_session.h"

namespace dt::test {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = DIGTALLY_BINARY;
const std::string kEnv = "env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ";

// Records in one of the program's files, read with the sqlite3 shell; -1 when it cannot tell.
int record_count(const fs::path& file, const std::string& table) {
  const auto r =
      run_command("sqlite3 " + shell_quote(file.string()) + " 'SELECT count(*) FROM \"" + table + "\"' 2>&1");
  return r.status == 0 && !r.out.empty() ? std::atoi(r.out.c_str()) : -1;
}

bool has_wal_left(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().string().ends_with("-wal")) return true;
  return false;
}

class ProgramTerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(ProgramTerminalE2E, TooSmallScreenWrapsWordsAndCtrlCLeaves) {
  TempDir dir;
  TmuxSession t("cd " + shell_quote(dir.path().string()) + " && " + kEnv + shell_quote(kProgram), 80, 25);
  ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
  t.resize(30, 12);
  ASSERT_TRUE(t.wait_for_text("Ctrl+C")) << t.capture();
  // Joined again at the line ends, the lines give the whole message: no word was cut.
  std::string joined;
  for (std::string line : t.lines()) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    EXPECT_LE(line.size(), 30u) << line;
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined,
            "DIGTALLY needs a terminal of at least 80x24 (this one is 30x12): please enlarge it, or press "
            "Ctrl+C to leave.");
  // Other keys do nothing here; Ctrl+C ends the program as SIGINT does, the files closed.
  t.send_keys({"Enter", "Escape"});
  t.send_keys({"C-c"});
  EXPECT_EQ(t.wait_exit(), 1) << t.capture();
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "FINDS.DAT"));
  EXPECT_FALSE(has_wal_left(dir.path())) << "a file was not closed";
}

// A stop that no handler sees (SIGSTOP) while a form is open: the shell takes the terminal back
// in its own cooked mode, and `fg` gives it back so. Enter must still be Enter (in cooked mode
// it arrives as LF, the stand-in for Ctrl+Enter, which would accept the half-typed form).
TEST_F(ProgramTerminalE2E, StopFromOutsideAndFgKeepTheProgramsMode) {
  TempDir dir;
  TmuxSession t("cd " + shell_quote(dir.path().string()) + " && " + kEnv + "PS1='shell> ' bash --norc --noprofile -i");
  ASSERT_TRUE(t.wait_for_text("shell>")) << t.capture();
  t.send_text(shell_quote(kProgram));
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Enter"});  // the date browse, on an empty log straight into the add form
  ASSERT_TRUE(t.wait_for_text("Record will be Added")) << t.capture();
  t.send_text("5/3/92");
  ASSERT_TRUE(t.wait_for_text("DATE    :5/3/92")) << t.capture();

  const int pid = find_process(t.pane_pid(), kProgram);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(t.wait_for_text("Stopped")) << t.capture();
  t.send_text("fg");
  t.send_keys({"Enter"});
  // The redraw after the continue wipes what the shell wrote.
  ASSERT_TRUE(t.wait_for_text_gone("Stopped")) << t.capture();
  ASSERT_TRUE(t.wait_for_text("Record will be Added")) << t.capture();

  t.send_keys({"Enter"});
  t.send_text("Q");
  ASSERT_TRUE(t.wait_for_text("LOCATION:Q")) << "Enter did not move to the next field\n" << t.capture();
  EXPECT_EQ(t.capture().find("Update Location"), std::string::npos) << t.capture();
  EXPECT_EQ(record_count(dir.path() / "FINDS.DAT", "FIN"), 0);

  // Raw still: Ctrl+C is a key, not SIGINT; F9 (Ctrl+Esc) leaves the form without storing.
  t.send_keys({"C-c"});
  t.send_keys({"F9"});
  ASSERT_TRUE(t.wait_for_text_gone("Record will be Added")) << t.capture();
  EXPECT_EQ(find_process(t.pane_pid(), kProgram), pid);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(t.wait_for_text("shell>")) << t.capture();
  EXPECT_EQ(record_count(dir.path() / "FINDS.DAT", "FIN"), 0);
}

// An installed copy run elsewhere, with the source tree's help switched off: it finds
// ../share/digtally/FIND.HLP beside itself.
TEST_F(ProgramTerminalE2E, InstalledProgramFindsItsHelpBesideIt) {
  TempDir prefix, work;
  const auto install = run_command(shell_quote(DIGTALLY_CMAKE) + " --install " + shell_quote(DIGTALLY_BUILD_DIR) +
                                   " --prefix " + shell_quote(prefix.path().string()) + " 2>&1");
  ASSERT_EQ(install.status, 0) << install.out;
  const fs::path installed = prefix.path() / "bin" / "digtally";
  const fs::path help = prefix.path() / "share" / "digtally" / "FIND.HLP";
  ASSERT_TRUE(fs::is_regular_file(installed)) << install.out;
  ASSERT_TRUE(fs::is_regular_file(help)) << install.out;
  // Where Debian's bash-completion, zsh and man look.
  EXPECT_TRUE(fs::is_regular_file(prefix.path() / "share/bash-completion/completions/digtally")) << install.out;
  EXPECT_TRUE(fs::is_regular_file(prefix.path() / "share/zsh/vendor-completions/_digtally")) << install.out;
  EXPECT_TRUE(fs::is_regular_file(prefix.path() / "share/man/man1/digtally.1")) << install.out;

  auto f1_at_main_menu = [&](std::string& screen) {
    TmuxSession t("cd " + shell_quote(work.path().string()) + " && " + kEnv + "DIGTALLY_TEST_NO_SOURCE_HELP=1 " +
                  shell_quote(installed.string()));
    if (!t.wait_for_text("Press Return to Begin")) return false;
    t.send_keys({"Enter"});
    if (!t.wait_for_text("Main Menu")) return false;
    t.send_keys({"F1"});
    const bool shown = t.wait_for_text("Help: Main Menu");
    screen = t.capture();
    t.send_keys({"Escape"});
    t.wait_for_text_gone("Help: Main Menu");
    t.send_keys({"Escape"});
    t.wait_exit();
    return shown;
  };
  std::string screen;
  ASSERT_TRUE(f1_at_main_menu(screen)) << screen;
  EXPECT_NE(screen.find("The Main Menu is where every part of DIGTALLY starts."), std::string::npos) << screen;

  // Without the installed file nothing else is found: the fallback really is off.
  fs::remove(help);
  f1_at_main_menu(screen);
  EXPECT_NE(screen.find("FIND.HLP was not found"), std::string::npos) << screen;
}

}  // namespace
}  // namespace dt::test
