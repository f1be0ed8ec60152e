// The real binary in a real terminal (tmux on a private server): the first run in an empty
// directory, and the command line; on a bare pseudo-terminal, the keyboard question.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

// The program started in `dir` on a bare pseudo-terminal of 80x25 that answers the keyboard
// question with `answer` and an Enter right behind it; all it wrote until "Main Menu" showed
// (or 20 seconds passed). Empty when the question never came.
std::string answering_terminal(const fs::path& dir, const std::string& answer) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return {};
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(126);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("DIGTALLY_DATABASE");
    ::execl(DIGTALLY_BINARY, DIGTALLY_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  bool answered = false;
  char buf[4096];
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen.find("Main Menu") == std::string::npos && std::chrono::steady_clock::now() < give_up) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
    // The keyboard question, then (after the picture questions) the device attributes.
    const std::size_t question = seen.find("\x1b[?u");
    if (!answered && question != std::string::npos && seen.find("\x1b[c", question) != std::string::npos) {
      answered = true;
      const std::string reply = answer + "\r";
      if (::write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
    }
  }
  ::kill(pid, SIGTERM);
  // Read on until it is gone, so it never waits on a full terminal.
  for (pollfd p{master, POLLIN, 0}; ::waitpid(pid, nullptr, WNOHANG) != pid;)
    if (::poll(&p, 1, 100) > 0 && ::read(master, buf, sizeof buf) <= 0) break;
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  return answered ? seen : std::string();
}

// The keyboard question's answer is read at the first key wait, after the files are open: the
// protocol it names goes on then, and a key that came right behind the answer is kept. Also
// when the opening outlasts the wait for the answer (another station writing to FINDS.DAT).
TEST(StartupE2E, KeyboardAnswerTakenAtTheFirstKeyWait) {
  struct Case {
    const char* answer;
    const char* push;  // what the program must turn on
    const char* not_push;
    bool slow_opening;
  };
  const Case kCases[] = {
      {"\x1b[?0u\x1b[?62;22c", "\x1b[>1u", "\x1b[>4;2m", false},  // has the CSI u protocol
      {"\x1b[?64;1;2;6;22c", "\x1b[>4;2m", "\x1b[>1u", false},    // DA1 alone: modifyOtherKeys
      {"\x1b[?0u\x1b[?62;22c", "\x1b[>1u", "\x1b[>4;2m", true},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    std::thread writer;
    if (c.slow_opening) {
      ASSERT_FALSE(answering_terminal(dir.path(), c.answer).empty());  // makes the files
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open((dir.path() / "FINDS.DAT").c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
      writer = std::thread([db] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
      });
    }
    const std::string seen = answering_terminal(dir.path(), c.answer);
    if (writer.joinable()) writer.join();
    ASSERT_FALSE(seen.empty()) << "no keyboard question: " << c.answer;
    const std::size_t menu = seen.find("Main Menu");
    EXPECT_NE(menu, std::string::npos) << "the Enter after the answer was lost: " << c.answer;
    const std::size_t push = seen.find(c.push);
    EXPECT_NE(push, std::string::npos) << c.answer;
    EXPECT_LT(push, menu) << c.answer;
    EXPECT_EQ(seen.find(c.not_push), std::string::npos) << c.answer;
    EXPECT_LT(seen.find("SHARING FILE: FINDS.DAT"), push) << "the files are opened before the answer is read";
  }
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
