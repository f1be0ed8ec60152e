// Ctrl+Esc (F9) in the real program while a report of many pages goes to a FIFO, a command
// and a terminal device (a pty), once while the printer takes nothing and once while it
// reads slowly. The screen must show within a second that the key was taken.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "e2e/tmux_session.h"
#include "runtime/store/store_fixture.h"

namespace dt::test {
namespace {

namespace fs = std::filesystem;
using dt::testing::StoreTest;

constexpr int kFinds = 600;  // about twelve pages: more than a pipe, a FIFO or a pty holds

// Reads `fd` in small bites with pauses until told to stop, then takes what is left.
class SlowReader {
 public:
  SlowReader(int fd, std::size_t bite, int pause_ms) : fd_(fd) {
    thread_ = std::thread([this, bite, pause_ms] {
      while (!stop_) {
        take(bite);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
      }
    });
  }
  ~SlowReader() { finish(); }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  const std::string& finish() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
      while (take(4096) > 0) {
      }
    }
    return got_;
  }

 private:
  long take(std::size_t n) {
    std::string buf(n, '\0');
    const ssize_t r = ::read(fd_, buf.data(), n);
    if (r > 0) got_.append(buf.data(), static_cast<std::size_t>(r));
    return r;
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::string got_;
  std::thread thread_;
};

// The slave side of a new pty in raw mode (no newline translation): a device whose reader is
// the test. The slave stays open here too, so reading the master never meets a hang-up.
struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    path = ::ptsname(master);
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
};

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class PrinterStopTmux : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    AppContext& c = station();
    make_files_with_lookups(c);
    if (HasFatalFailure()) return;
    for (int i = 0; i < kFinds; ++i) put_find(c, 69100 + i, "Park", "Coin", 6, 125);
    stations_.clear();
  }

  std::string program(const std::string& printer) const {
    return "cd " + shell_quote(dir_) +
           " && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 DIGTALLY_PRINTER=" + shell_quote(printer) + " " +
           shell_quote(DIGTALLY_BINARY);
  }

  // From the welcome screen to the date report on its way to the printer.
  static void start_date_report(TmuxSession& t) {
    ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Press F1 for HELP at any Screen")) << t.capture();
    t.send_keys({"Down", "Down", "Down", "Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(t.wait_for_text("Menu of Treasure Reports")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Make Sure Printer Is Turned On and Ready")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text(" ... Ctrl+Esc stops")) << t.capture();
  }

  // The printer has taken the first page, so bytes flow.
  static bool past_page_one(TmuxSession& t) {
    const std::regex later("Printing page ([2-9]|\\d\\d+) \\.\\.\\. Ctrl\\+Esc stops");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      const std::string screen = t.capture();
      if (std::regex_search(screen, later)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static void leave(TmuxSession& t) {
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text_gone("Menu of Treasure Reports")) << t.capture();
    t.send_keys({"Escape"});
    EXPECT_EQ(t.wait_exit(), 0) << t.capture();
  }
};

TEST_F(PrinterStopTmux, CtrlEscWhileThePrinterTakesNothingAbortsAtOnce) {
  const fs::path fifo = fs::path(dir_) / "printer.fifo";
  const fs::path out = fs::path(dir_) / "out";
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  struct Case {
    const char* name;
    std::string printer;
    std::function<void()> check;  // what the printer got: never a job that reads as printed
  };
  const Case kCases[] = {
      {"FIFO without a reader", fifo.string(),
       [&] {
         // Opened after the abort: no writer left and nothing waiting in it.
         const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
         ASSERT_GE(fd, 0);
         char c;
         EXPECT_EQ(::read(fd, &c, 1), 0);
         ::close(fd);
       }},
      {"command that never reads", "|sleep 30; cat > " + shell_quote(out.string()),
       [&] { EXPECT_FALSE(fs::exists(out)) << "the command went on after the abort"; }},
      {"device nobody reads", pty.path,
       [&] {
         SlowReader r(pty.master, 4096, 0);
         const std::string got = r.finish();
         // What the device took stays taken, but it is never the whole job.
         EXPECT_GT(got.size(), 0u);
         EXPECT_EQ(count(got, "Total Inches Dug"), 0u);
       }},
  };
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TmuxSession t(program(c.printer));
    ASSERT_TRUE(t.started());
    start_date_report(t);
    // Long enough for the printer to count as taking nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_NE(t.capture().find(" ... Ctrl+Esc stops"), std::string::npos) << t.capture();
    t.send_keys({"F9"});
    ASSERT_TRUE(t.wait_for_text("Printing aborted: the printer was not taking data", 1000)) << t.capture();
    EXPECT_NE(t.capture().find("Menu of Treasure Reports"), std::string::npos) << t.capture();
    c.check();
    leave(t);
  }
}

TEST_F(PrinterStopTmux, CtrlEscWhileBytesFlowSaysSoAtOnceAndStopsAtTheEndOfThePage) {
  const fs::path fifo = fs::path(dir_) / "printer.fifo";
  const fs::path out = fs::path(dir_) / "out";
  const fs::path chunk = fs::path(dir_) / "chunk";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  // About 5 KB a second: a page takes a second or so.
  const std::string slow_command = "|while :; do dd bs=256 count=1 status=none > " + shell_quote(chunk.string()) +
                                   "; [ -s " + shell_quote(chunk.string()) + " ] || break; cat " +
                                   shell_quote(chunk.string()) + " >> " + shell_quote(out.string()) +
                                   "; sleep 0.05; done";
  struct Case {
    const char* name;
    std::string printer;
    std::function<int()> open_reader;  // -1: the command reads by itself
    std::size_t bite = 256;            // read every 50 ms
  };
  const Case kCases[] = {
      {"FIFO read slowly", fifo.string(), [&] { return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); }},
      {"command reading slowly", slow_command, [] { return -1; }},
      // A terminal takes its writer's bytes in bursts of 10 KB: read fast enough that one
      // comes well within a second.
      {"device read slowly", pty.path, [&] { return pty.master; }, 1024},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove(out);
    const int fd = c.open_reader();
    std::optional<SlowReader> reader;
    if (fd >= 0) reader.emplace(fd, c.bite, 50);
    TmuxSession t(program(c.printer));
    ASSERT_TRUE(t.started());
    start_date_report(t);
    ASSERT_TRUE(past_page_one(t)) << t.capture();
    t.send_keys({"F9"});
    ASSERT_TRUE(t.wait_for_text("Stopping at the end of page ", 1000)) << t.capture();
    std::smatch m;
    const std::string screen = t.capture();
    ASSERT_TRUE(std::regex_search(screen, m, std::regex("Stopping at the end of page (\\d+)"))) << screen;
    const std::string page = m[1];
    ASSERT_TRUE(t.wait_for_text("Printing stopped after page " + page, 30000)) << t.capture();
    std::string got;
    if (reader) got = reader->finish();
    else {
      std::ifstream in(out, std::ios::binary);
      got.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (fd >= 0 && fd != pty.master) ::close(fd);
    // Every page up to the stop, whole, and nothing after: no totals, no next heading.
    const auto pages = static_cast<std::size_t>(std::stoi(page));
    EXPECT_EQ(count(got, "\f"), pages);
    EXPECT_EQ(count(got, "PAGE"), pages);
    EXPECT_EQ(count(got, "Total Inches Dug"), 0u);
    EXPECT_TRUE(got.size() >= 2 && got.compare(got.size() - 2, 2, "\f\r") == 0) << got.size();
    leave(t);
  }
}

}  // namespace
}  // namespace dt::test
