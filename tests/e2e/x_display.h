#pragma once
// A virtual X display for the tests that run real X terminals: Xvfb on a display number it
// picks itself, and the processes started on it, ended by their ids when the test is done.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "e2e/tmux_session.h"

namespace dt::test {

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

template <class F>
bool poll_until(F done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A process started through the shell (which `exec`s it), ended by its id and reaped when the
// test is done.
class Background {
 public:
  explicit Background(const std::string& command) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, STDIN_FILENO);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Background() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  int pid() const { return pid_; }

 private:
  int pid_ = 0;
};

// Xvfb writes the display number it picked to descriptor 3.
class XDisplay {
 public:
  explicit XDisplay(const std::filesystem::path& side) : side_(side) {
    const std::filesystem::path display_file = side / "display";
    xvfb_ = std::make_unique<Background>("exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>" +
                                         shell_quote(display_file.string()) + " >" +
                                         shell_quote((side / "xvfb.log").string()) + " 2>&1");
    if (!poll_until([&] { return read_all(display_file).find('\n') != std::string::npos; })) return;
    std::string number = read_all(display_file);
    number.erase(number.find('\n'));
    env_ = "env DISPLAY=:" + number + " ";
  }
  bool started() const { return !env_.empty(); }
  // "env DISPLAY=:n ", to put before a command.
  const std::string& env() const { return env_; }
  std::string log() const { return read_all(side_ / "xvfb.log"); }

 private:
  std::filesystem::path side_;
  std::unique_ptr<Background> xvfb_;
  std::string env_;
};

}  // namespace dt::test
