// The real binary in a real terminal (tmux on a private server): the first run in an empty
// directory, and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/tmux_session.h"

namespace dt::test {
namespace {

namespace fs = std::filesystem;

TEST(StartupE2E, FirstRunInAnEmptyDirectory) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux not installed";
  TempDir dir;
  {
    TmuxSession p("cd " + shell_quote(dir.path().string()) + " && LANG=C.UTF-8 " + DIGTALLY_BINARY);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.wait_for_text("W e l c o m e   to")) << p.capture();
    EXPECT_NE(p.capture().find("Press Return to Begin"), std::string::npos);
    // libpq and the libraries it pulls in cost a start more than all its own work: a start on
    // the files here must not load them.
    const int pid = find_process(p.pane_pid(), DIGTALLY_BINARY);
    ASSERT_GT(pid, 0);
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
    ASSERT_FALSE(mapped.empty());
    EXPECT_EQ(mapped.find("libpq"), std::string::npos) << mapped;
    p.send_keys({"Enter"});
    ASSERT_TRUE(p.wait_for_text("Main Menu")) << p.capture();
    const std::string menu = p.capture();
    for (const char* t : {"DIGTALLY", "Show Treasures Found By Date", "Program Information", "Quit",
                          "Press F1 for HELP at any Screen", "╔", "╟"})
      EXPECT_NE(menu.find(t), std::string::npos) << t << "\n" << menu;
    p.send_keys({"Escape"});
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(p.capture().find("Main Menu"), std::string::npos) << "the terminal was not given back";
  }
  for (const char* f : {"FINDS.DAT", "NAME.DAT", "LOCATION.DAT", "ITEM.DAT", "DETECTOR.DAT", "DEPTH.DAT"})
    EXPECT_TRUE(fs::is_regular_file(dir.path() / f)) << f;
}

TEST(StartupE2E, CommandLine) {
  struct Case {
    const char* args;
    int status;
    const char* stdout_has;  // nullptr: stdout empty
    const char* stderr_has;
  };
  const Case kCases[] = {
      {"--version", 0, "DIGTALLY " DIGTALLY_VERSION "\n", nullptr},
      {"--help", 0, "DIGTALLY_PRINTER", nullptr},
      {"--frobnicate", 2, nullptr, "unknown option '--frobnicate': see digtally --help"},
      {"--version extra", 2, nullptr, "see digtally --help"},
  };
  for (const auto& c : kCases) {
    TempDir dir, side;
    const std::string err = (side.path() / "err").string();
    // No terminal: these must not need one, and must leave the directory as it was.
    const CommandResult r = run_command("cd " + shell_quote(dir.path().string()) + " && " + DIGTALLY_BINARY + " " +
                                        c.args + " </dev/null 2>" + shell_quote(err));
    const std::string& out = r.out;
    const int status = r.status;
    std::ifstream in(err);
    const std::string errors{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(status, c.status) << c.args;
    if (c.stdout_has) {
      EXPECT_NE(out.find(c.stdout_has), std::string::npos) << c.args << ": " << out;
    } else {
      EXPECT_EQ(out, "") << c.args;
    }
    if (c.stderr_has) {
      EXPECT_NE(errors.find(c.stderr_has), std::string::npos) << c.args << ": " << errors;
    }
    EXPECT_TRUE(dir.empty()) << c.args;
  }
}

}  // namespace
}  // namespace dt::test
