// import's reading options through the real binary: DIGTALLY_DATES as the default order, the
// command line over it, and each wrong option refused with status 2 and what is wrong.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/tmux_session.h"

namespace dt::testing {
namespace {

using test::run_command;
using test::shell_quote;
using test::TempDir;

// Runs the built program through the shell in a temporary directory that holds two small CSV
// files, and checks the exit status and a piece of the joined output for each command. The cases
// share the directory and run in order, so what one imports is there for the next. Status 2 marks
// an unusable option, status 1 a file that could not be read as asked.
TEST(ImportOptions, DatesFromTheEnvironmentUnlessNamedAndEachWrongOption) {
  TempDir dir;
  // 25 cannot be a month, so this date fits only the day-first order.
  std::ofstream(dir.path() / "dmy.csv") << "DATE\r\n25/12/1992\r\n";
  std::ofstream(dir.path() / "tab.csv") << "DATE\tLOCATION,X\r\n1992-12-25\tMill, Old\r\n";
  struct Case {
    const char* command;
    int status;
    const char* has;  // in standard output and error
  };
  const Case kCases[] = {
      {"import finds dmy.csv", 1, "all dates read as day/month/year: try --dates dmy\n"},
      {"DIGTALLY_DATES=dmy import finds dmy.csv", 0, "FINDS.DAT: 1 find imported\n"},
      {"DIGTALLY_DATES=dmy import finds dmy.csv --dates mdy", 1, "25/12/1992 is not a month/day/year date\n"},
      {"DIGTALLY_DATES=european import finds dmy.csv", 2,
       "digtally import: DIGTALLY_DATES: 'european' is not mdy, dmy or ymd"},
      {"import finds dmy.csv --dates dym", 2, "--dates: dym not in {mdy,dmy,ymd}"},
      {"import finds tab.csv --delimiter ab", 2, "'ab' is not one character (or tab) to separate fields"},
      {"import finds tab.csv --delimiter tab", 1, "unknown column \"LOCATION,X\""},
      {"import finds tab.csv --encoding ebcdic", 2, "--encoding: ebcdic not in {utf8,cp1252,latin1,cp437}"},
      {"import --help", 0, "--decimal-comma"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    std::string cmd = c.command;
    // The program's path goes in just before the word import, so a leading DIGTALLY_DATES=dmy
    // stays in front and the shell sets it for that run.
    const std::size_t at = cmd.find("import");
    cmd.insert(at, std::string(DIGTALLY_BINARY) + " ");
    const auto r = run_command("cd " + shell_quote(dir.path().string()) + " && " + cmd + " 2>&1");
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.has), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace dt::testing
