// The real binary in a real terminal (tmux on a private server): the first run in an empty
// directory, and the command line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace dt {
namespace {

namespace fs = std::filesystem;

// Output and exit status of a shell command.
std::pair<std::string, int> shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {"", -1};
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int st = ::pclose(p);
  return {out, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

std::string temp_dir() {
  char tmpl[] = "/tmp/dt_e2e_XXXXXX";
  return ::mkdtemp(tmpl) ? tmpl : "";
}

// One program in an 80x25 tmux pane. The shell around it writes the program's exit status to
// a file beside the directory (tmux's own record of it is not always there under load).
class TmuxProgram {
 public:
  TmuxProgram(const std::string& dir, const std::string& program)
      : conf_(dir + ".tmux.conf"),
        status_(dir + ".status"),
        socket_("dt_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(++count_)) {
    std::ofstream(conf_) << "set -g remain-on-exit on\nset -g default-terminal tmux-256color\n";
    const std::string cmd = "LANG=C.UTF-8 " + program + "; echo $? >" + status_ + ".new && mv " + status_ + ".new " + status_;
    started_ = shell(tmux() + " new-session -d -x 80 -y 25 -s t -c " + dir + " '" + cmd + "'").second == 0;
  }
  ~TmuxProgram() {
    shell(tmux() + " kill-server 2>/dev/null");
    fs::remove(conf_);
    fs::remove(status_);
  }
  bool started() const { return started_; }
  std::string screen() { return shell(tmux() + " capture-pane -p -t t").first; }
  void send(const std::string& keys) { shell(tmux() + " send-keys -t t " + keys); }
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The exit status once the program has ended.
  std::optional<int> exit_status() {
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(status_);
      int status = -1;
      if (in >> status) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  std::string tmux() const { return "tmux -L " + socket_ + " -f " + conf_; }
  static inline int count_ = 0;
  std::string conf_;
  std::string status_;
  std::string socket_;
  bool started_ = false;
};

bool have_tmux() { return shell("command -v tmux >/dev/null 2>&1").second == 0; }

TEST(StartupE2E, FirstRunInAnEmptyDirectory) {
  if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
  const std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  {
    TmuxProgram p(dir, DIGTALLY_BINARY);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.wait_for("W e l c o m e   to")) << p.screen();
    EXPECT_NE(p.screen().find("Press Return to Begin"), std::string::npos);
    p.send("Enter");
    ASSERT_TRUE(p.wait_for("Main Menu")) << p.screen();
    const std::string menu = p.screen();
    for (const char* t : {"DIGTALLY", "Show Treasures Found By Date", "Program Information", "Quit",
                          "Press F1 for HELP at any Screen", "╔", "╟"})
      EXPECT_NE(menu.find(t), std::string::npos) << t << "\n" << menu;
    p.send("Escape");
    EXPECT_EQ(p.exit_status(), 0);
    EXPECT_EQ(p.screen().find("Main Menu"), std::string::npos) << "the terminal was not given back";
  }
  for (const char* f : {"FINDS.DAT", "NAME.DAT", "LOCATION.DAT", "ITEM.DAT", "DETECTOR.DAT", "DEPTH.DAT"})
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir) / f)) << f;
  fs::remove_all(dir);
}

TEST(StartupE2E, CommandLine) {
  struct Case {
    const char* args;
    int status;
    const char* stdout_has;  // nullptr: stdout empty
    const char* stderr_has;
  };
  const Case kCases[] = {
      {"--version", 0, "DIGTALLY 1.04\n", nullptr},
      {"--help", 0, "DIGTALLY_PRINTER", nullptr},
      {"--frobnicate", 2, nullptr, "Usage: digtally"},
      {"--version extra", 2, nullptr, "Usage: digtally"},
  };
  for (const auto& c : kCases) {
    const std::string dir = temp_dir();
    const std::string err = dir + ".err";
    // No terminal: these must not need one, and must leave the directory as it was.
    const auto [out, status] =
        shell("cd " + dir + " && " + DIGTALLY_BINARY + " " + c.args + " </dev/null 2>" + err);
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
    EXPECT_TRUE(fs::is_empty(dir)) << c.args;
    fs::remove(err);
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace dt
