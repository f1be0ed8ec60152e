// The commands through the real binary: exit statuses for every kind of outcome, an import
// killed mid-way, and the progress bar only on a terminal.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "cli/cli_fixture.h"
#include "cli/progress.h"
#include "e2e/tmux_session.h"

namespace dt::testing {
namespace {

using test::CommandResult;
using test::run_command;
using test::shell_quote;
using test::TempDir;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CommandLine, ExitStatusesAndWhereTheTextGoes) {
  TempDir dir;
  const std::string d = shell_quote(dir.path().string());
  std::ofstream(dir.path() / "good.csv") << "LOCATION\r\nOld Mill\r\nCreek\r\n";
  std::ofstream(dir.path() / "bad.csv") << "LOCATION\r\nOld Mill\r\nA location far too long\r\n";
  struct Case {
    const char* args;
    int status;
    const char* out_has;  // nullptr: nothing on standard output
    const char* err_has;  // nullptr: nothing on standard error
  };
  const Case kCases[] = {
      {"export locations", 3, nullptr, "digtally export: LOCATION.DAT: FILE NOT FOUND\n"},
      {"import locations missing.csv", 1, nullptr,
       "digtally import: cannot read missing.csv: No such file or directory"},
      {"import locations bad.csv", 1, nullptr,
       "line 3, LOCATION: \"A location far too long\" is 23 characters, more than 15"},
      {"import locations good.csv", 0, "LOCATION.DAT: 2 locations imported\n", nullptr},
      {"export locations", 0, "LOCATION\r\nCreek\r\nOld Mill\r\n", nullptr},
      {"export locations -o out.csv", 0, nullptr, nullptr},
      {"export locations --by date", 2, nullptr, "digtally export: --by: only the finds have key orders to choose"},
      {"export finds --by height", 2, nullptr,
       "digtally export: --by: height not in {date,location,item,detector,depth,value}"},
      {"export finds --vcard", 2, nullptr, "--vcard: only the names export as vCards"},
      {"import finds", 2, nullptr, "digtally import: csv is required: see digtally import --help"},
      {"export --help", 0, "Usage: digtally export [OPTIONS] records", nullptr},
      {"import --help", 0, "3 a store error", nullptr},
      {"dig", 2, nullptr, "digtally: unknown command 'dig': see digtally --help"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run_command("cd " + d + " && " + DIGTALLY_BINARY + " " + c.args + " 2>err");
    const std::string err = slurp(dir.path() / "err");
    EXPECT_EQ(r.status, c.status) << err;
    if (c.out_has) EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    else EXPECT_EQ(r.out, "");
    if (c.err_has) EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
    else EXPECT_EQ(err, "");
  }
  EXPECT_EQ(slurp(dir.path() / "out.csv"), "LOCATION\r\nCreek\r\nOld Mill\r\n");
  // A store that cannot be reached is a store error, and the password stays unseen.
  const CommandResult r =
      run_command("cd " + d + " && DIGTALLY_DATABASE='postgresql://ann:s3cret@127.0.0.1:1/x?connect_timeout=2' " +
                  DIGTALLY_BINARY + " export finds 2>&1");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("FINDS.DAT: DATABASE NOT REACHABLE"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
}

// kill -9 while the rows are going in: the file is as it was, and takes an import again.
TEST(CommandLine, ImportKilledMidwayLeavesTheFilesAsTheyWere) {
  TempDir dir;
  const std::filesystem::path csv = dir.path() / "big.csv";
  {
    std::ofstream out(csv, std::ios::binary);
    out << "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n";
    for (int i = 0; i < 200000; ++i)
      out << "2026-10-19,Place " << i % 50 << ",Coin " << i % 70 << ",Scout 250," << i % 24 << ",1.25,\"note " << i
          << "\r\nsecond line\"\r\n";
  }
  const std::string d = shell_quote(dir.path().string());
  std::ofstream(dir.path() / "seed.csv") << "DATE,LOCATION,FIND\r\n1992-04-12,Park,Ring\r\n1992-05-03,Creek,Dime\r\n";
  ASSERT_EQ(run_command("cd " + d + " && " + DIGTALLY_BINARY + " import finds seed.csv").status, 0);
  auto state = [&] {
    std::string s;
    for (const char* what : {"finds", "locations", "items", "detectors", "depths"})
      s += run_command("cd " + d + " && " + DIGTALLY_BINARY + " export " + what).out;
    return s;
  };
  const std::string before = state();

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(DIGTALLY_BINARY, DIGTALLY_BINARY, "import", "finds", "big.csv", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Kill once uncommitted rows have reached the write-ahead log (a bound, not a timing).
  const auto wal = dir.path() / "FINDS.DAT-wal";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  bool midway = false;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (std::filesystem::file_size(wal, ec) > (4u << 20) && !ec) {
      midway = true;
      break;
    }
    int st;
    if (waitpid(child, &st, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(midway) << "the import ended (or never wrote) before it could be cut off";
  EXPECT_EQ(state(), before);
  const CommandResult again = run_command("cd " + d + " && " + DIGTALLY_BINARY + " import finds seed.csv");
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out, "FINDS.DAT: 2 finds imported\n");
}

TEST(Progress, DrawnOnATerminalOnlyAndOnlyForLargeWork) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::FILE* tty = fdopen(slave, "w");
  {
    cli::Progress bar(tty, "Importing FINDS.DAT", 1000, 100);
    EXPECT_TRUE(bar.shown());
    bar.update(500);
  }
  std::fflush(tty);
  // Everything written so far, however the terminal hands it over.
  std::string drawn;
  fcntl(master, F_SETFL, O_NONBLOCK);
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) drawn.append(buf, static_cast<std::size_t>(n));
  EXPECT_NE(drawn.find("Importing FINDS.DAT ["), std::string::npos) << drawn;
  EXPECT_NE(drawn.find(" 50%"), std::string::npos) << drawn;
  {
    cli::Progress small(tty, "Importing FINDS.DAT", 99, 100);
    EXPECT_FALSE(small.shown()) << "small work gets no bar";
  }
  std::fclose(tty);
  close(master);

  Captured file;
  {
    cli::Progress bar(file.f, "Importing FINDS.DAT", 1000, 100);
    EXPECT_FALSE(bar.shown());
    bar.update(500);
  }
  EXPECT_EQ(file.text(), "") << "standard error that is not a terminal gets nothing";
}

}  // namespace
}  // namespace dt::testing
