// The real program in a real xterm on a virtual X display, with keys pressed through XTEST as
// a user's keyboard would press them: xterm's own encodings (modifyOtherKeys, its function
// keys) must reach the program as the keys they are. What the keys did shows in the data
// files, in the program's log of the keys it read, and in xterm's own dumps of its screen.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "e2e/x_display.h"

namespace dt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class XtermE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_command("command -v Xvfb && command -v xterm && command -v xdotool").status != 0)
      GTEST_SKIP() << "Xvfb, xterm or xdotool is not installed";
  }
};

TEST_F(XtermE2E, XtermKeysThroughXtestActAsTheirKeys) {
  TempDir side, data;
  XDisplay x(side.path());
  ASSERT_TRUE(x.started()) << x.log();
  const std::string& x_env = x.env();

  const fs::path key_log = side.path() / "keys.log";
  const fs::path status_file = side.path() / "status";
  const fs::path dumps = side.path() / "dumps";
  fs::create_directory(dumps);
  // F20 is taken by xterm itself: it writes its screen to a file in its directory.
  const std::string program = "cd " + shell_quote(data.path().string()) +
                              " && DIGTALLY_TEST_KEY_LOG=" + shell_quote(key_log.string()) + " " +
                              shell_quote(DIGTALLY_BINARY) + "; echo $? > " + shell_quote(status_file.string());
  Background xterm("cd " + shell_quote(dumps.string()) + " && exec " + x_env +
                   "LANG=C.UTF-8 LC_ALL=C.UTF-8 xterm -geometry 80x25+0+0 "
                   "-xrm 'XTerm.vt100.translations: #override <Key>F20: print-immediate()' -e sh -c " +
                   shell_quote(program) + " >" + shell_quote((side.path() / "xterm.log").string()) + " 2>&1");
  ASSERT_GT(xterm.pid(), 0);

  auto xdotool = [&](const std::string& args) { return run_command(x_env + "xdotool " + args + " 2>&1"); };
  // The keyboard goes to the focused window; XTEST events are real ones, which xterm takes.
  std::string window;
  ASSERT_TRUE(poll_until([&] {
    window = xdotool("search --onlyvisible --class xterm").out;
    return !window.empty();
  })) << read_all(side.path() / "xterm.log");
  window.erase(window.find('\n'));
  xdotool("mousemove 100 100");
  xdotool("windowfocus --sync " + window);

  auto key = [&](const std::string& keys) { xdotool("key --delay 30 " + keys); };
  auto type = [&](const std::string& text) { xdotool("type --delay 30 " + shell_quote(text)); };
  std::string screen;
  auto shows = [&](const std::string& text, bool want = true) {
    return poll_until([&] {
      for (const auto& e : fs::directory_iterator(dumps)) fs::remove(e.path());
      key("F20");
      if (!poll_until([&] { return !fs::is_empty(dumps); }, 2s)) return false;
      std::this_thread::sleep_for(50ms);
      screen.clear();
      for (const auto& e : fs::directory_iterator(dumps)) screen += read_all(e.path());
      return (screen.find(text) != std::string::npos) == want;
    });
  };
  const fs::path names = data.path() / "NAME.DAT";
  auto names_stored = [&] {
    return run_command("sqlite3 " + shell_quote(names.string()) + " 'SELECT \"LNAME\" FROM \"NAM\" ORDER BY 1' 2>&1")
        .out;
  };

  ASSERT_TRUE(shows("Press Return to Begin")) << screen;
  key("Return");
  ASSERT_TRUE(shows("Main Menu")) << screen;
  key("Down Down Down Down Down Down Down Return");  // Name & Address Database; empty: its add form
  ASSERT_TRUE(shows("Record will be Added")) << screen;

  // Ctrl+Esc leaves the form without storing (with modifyOtherKeys level 1 xterm sends a plain
  // ESC for it, which only goes back one field).
  type("Smith");
  key("Return");
  type("Al");
  ASSERT_TRUE(shows("First Name:Al")) << screen;
  key("ctrl+Escape");
  ASSERT_TRUE(shows("Main Menu")) << screen;
  EXPECT_EQ(names_stored(), "");

  // Ctrl+Enter stores the form.
  key("Return");
  ASSERT_TRUE(shows("Record will be Added")) << screen;
  type("Jones");
  key("ctrl+Return");
  ASSERT_TRUE(shows("Record will be Added", false)) << screen;
  EXPECT_TRUE(poll_until([&] { return names_stored().rfind("Jones", 0) == 0; })) << names_stored();
  key("Insert");
  ASSERT_TRUE(shows("Record will be Added")) << screen;
  type("Zeller");
  key("ctrl+Return");
  ASSERT_TRUE(shows("Record will be Added", false)) << screen;

  // Ctrl+PgUp: the first page, the bar on its first row (Jones), which Enter then opens.
  key("ctrl+Prior");
  key("Return");
  ASSERT_TRUE(shows("Record will be Changed")) << screen;
  EXPECT_NE(screen.find("Last Name :Jones"), std::string::npos) << screen;
  key("ctrl+Escape");
  ASSERT_TRUE(shows("Record will be Changed", false)) << screen;

  // Shift+F1 (xterm sends CSI 1;2P) shows the help.
  key("shift+F1");
  ASSERT_TRUE(shows("Help: ")) << screen;
  key("Escape");
  ASSERT_TRUE(shows("Help: ", false)) << screen;
  key("Escape");
  ASSERT_TRUE(shows("Main Menu")) << screen;
  key("Escape");
  ASSERT_TRUE(poll_until([&] { return !read_all(status_file).empty(); })) << screen;
  EXPECT_EQ(read_all(status_file), "0\n");

  EXPECT_TRUE(names_stored().find("Smith") == std::string::npos) << names_stored();
  EXPECT_NE(names_stored().find("Zeller"), std::string::npos) << names_stored();
  // Every key as the program read it: capitals typed with Shift stay characters.
  std::vector<std::string> want = {"Enter"};
  for (int i = 0; i < 7; ++i) want.push_back("Down");
  want.push_back("Enter");
  for (const char* k :
       {"S", "m",          "i",         "t",     "h",          "Enter",    "A",   "l",   "Ctrl+Esc", "Enter", "J",
        "o", "n",          "e",         "s",     "Ctrl+Enter", "Ins",      "Z",   "e",   "l",        "l",     "e",
        "r", "Ctrl+Enter", "Ctrl+PgUp", "Enter", "Ctrl+Esc",   "Shift+F1", "Esc", "Esc", "Esc"})
    want.push_back(k);
  std::string want_log;
  for (const auto& k : want) want_log += k + "\n";
  EXPECT_EQ(read_all(key_log), want_log);
}

}  // namespace
}  // namespace dt::test
