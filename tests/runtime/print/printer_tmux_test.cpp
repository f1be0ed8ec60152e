// The real program in tmux printing to destinations that take nothing: a FIFO without a
// reader and a command that never reads. The keyboard must keep answering.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/tmux_session.h"

namespace dt::test {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = DIGTALLY_BINARY;

class PrinterTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  }
  // From the welcome screen to the date report being sent (an empty log: one page).
  static void start_date_report(TmuxSession& t) {
    ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Press F1 for HELP at any Screen")) << t.capture();
    t.send_keys({"Down", "Down", "Down", "Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(t.wait_for_text("Menu of Treasure Reports")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Make Sure Printer Is Turned On and Ready")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Printing page 1 ... Ctrl+Esc stops")) << t.capture();
  }
  static std::string session(const TempDir& dir, const std::string& printer) {
    return "cd " + shell_quote(dir.path().string()) +
           " && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 DIGTALLY_PRINTER=" + shell_quote(printer) + " " +
           shell_quote(kProgram);
  }
};

TEST_F(PrinterTmux, FifoWithoutAReaderWaitsThenSaysSoAndCtrlEscGivesUp) {
  TempDir dir;
  const fs::path fifo = dir.path() / "printer.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TmuxSession t(session(dir, fifo.string()));
  ASSERT_TRUE(t.started());
  start_date_report(t);
  // Ten seconds without a byte taken: the device-error prompt says why.
  ASSERT_TRUE(t.wait_for_text("The printer is not taking data", 20000)) << t.capture();
  EXPECT_NE(t.capture().find("Press Enter to Retry, Esc to Abort"), std::string::npos) << t.capture();
  t.send_keys({"Enter"});  // keep waiting
  ASSERT_TRUE(t.wait_for_text_gone("The printer is not taking data")) << t.capture();
  ASSERT_TRUE(t.wait_for_text("Printing page 1 ... Ctrl+Esc stops")) << t.capture();
  // Ctrl+Esc (F9) while the printer takes nothing: the menu comes back at once.
  t.send_keys({"F9"});
  ASSERT_TRUE(t.wait_for_text("Printing aborted: the printer was not taking data", 1000)) << t.capture();
  EXPECT_NE(t.capture().find("Menu of Treasure Reports"), std::string::npos) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text_gone("Menu of Treasure Reports")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0) << t.capture();
}

TEST_F(PrinterTmux, CommandThatNeverReadsIsEndedWithItsProcessGroup) {
  TempDir dir;
  const fs::path pid_file = dir.path() / "pid";
  TmuxSession t(session(dir, "|echo $$ > " + shell_quote(pid_file.string()) + "; exec sleep 30"));
  ASSERT_TRUE(t.started());
  start_date_report(t);
  // The job fits in the pipe; the program then waits for the command to end, keys still work.
  t.send_keys({"F9"});
  ASSERT_TRUE(t.wait_for_text("Printing aborted", 3000)) << t.capture();
  std::ifstream in(pid_file);
  pid_t pid = 0;
  ASSERT_TRUE(in >> pid) << "the command never started";
  EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "sleep " << pid << " still runs";
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text_gone("Menu of Treasure Reports")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0) << t.capture();
}

}  // namespace
}  // namespace dt::test
