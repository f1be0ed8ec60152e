// ESCDELAY as ncurses programs take it: an arrow key whose bytes come 50 ms apart (a slow
// link) is one arrow when the Esc waits longer than that, and Esc then [B under the default.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "e2e/tmux_session.h"

namespace dt::test {
namespace {

class PtyProgram {
 public:
  // The key echo program on a new 80x25 pty, with ESCDELAY set unless `esc_delay` is empty.
  PtyProgram(const std::string& esc_delay, const std::string& key_log) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      ::setenv("TERM", "xterm", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::setenv("DIGTALLY_TEST_KEY_LOG", key_log.c_str(), 1);
      if (esc_delay.empty()) ::unsetenv("ESCDELAY");
      else ::setenv("ESCDELAY", esc_delay.c_str(), 1);
      ::execl(DIGTALLY_KEY_ECHO, DIGTALLY_KEY_ECHO, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~PtyProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads what the program draws for `ms`, true once `text` has been seen.
  bool drain(int ms, const std::string& text = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      if (!text.empty() && out_.find(text) != std::string::npos) return true;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {  // the program has closed the terminal
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          continue;
        }
        out_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return text.empty() || out_.find(text) != std::string::npos;
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The exit status, or -1 when it is still running after `ms`.
  int wait_exit(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      drain(20);
    }
    return -1;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string out_;
};

std::string keys_read(const std::filesystem::path& log) {
  std::ifstream in(log);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EscDelay, ArrowBytesFiftyMillisecondsApartAreOneArrowUnderEscDelay100) {
  struct Case {
    const char* esc_delay;
    const char* keys;  // as the program named them, one a line
  } const kCases[] = {
      {"100", "Down\nEsc\n"}, {"", "Esc\n"},  // the default waits 25 ms: the Esc alone ends the program
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("ESCDELAY=") + c.esc_delay);
    TempDir dir;
    const auto log = dir.path() / "keys";
    PtyProgram p(c.esc_delay, log.string());
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.drain(3000, "Press Esc"));
    p.drain(500);  // past the keyboard question's wait
    for (const char* part : {"\x1b", "[", "B"}) {
      p.send(part);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    p.drain(300);
    p.send("\x1b");                    // a lone Esc ends the program
    EXPECT_EQ(p.wait_exit(20000), 0);  // the sanitizers' exit checks can take seconds
    EXPECT_EQ(keys_read(log), c.keys);
  }
}

}  // namespace
}  // namespace dt::test
