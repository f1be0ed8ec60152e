// The commands through the real binary: exit statuses for every kind of outcome, each
// subcommand's arguments and their documentation, an import killed mid-way, and the progress
// bar only on a terminal.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <span>
#include <sstream>
#include <thread>

#include "cli/cli_fixture.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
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

struct Case {
  const char* args;
  int status;
  const char* out_has;  // nullptr: nothing on standard output
  const char* err_has;  // nullptr: nothing on standard error
};

// Runs each case as `digtally ARGS` in dir.
void expect_cases(const TempDir& dir, std::span<const Case> cases) {
  const std::string d = shell_quote(dir.path().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run_command("cd " + d + " && " + DIGTALLY_BINARY + " " + c.args + " 2>err");
    const std::string err = slurp(dir.path() / "err");
    EXPECT_EQ(r.status, c.status) << err;
    if (c.out_has) EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    else EXPECT_EQ(r.out, "");
    if (c.err_has) EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
    else EXPECT_EQ(err, "");
  }
}

TEST(CommandLine, ExitStatusesAndWhereTheTextGoes) {
  TempDir dir;
  const std::string d = shell_quote(dir.path().string());
  std::ofstream(dir.path() / "good.csv") << "LOCATION\r\nOld Mill\r\nCreek\r\n";
  std::ofstream(dir.path() / "bad.csv") << "LOCATION\r\nOld Mill\r\nA location far too long\r\n";
  const Case kCases[] = {
      {"export locations", 3, nullptr, "digtally export: LOCATION.DAT: FILE NOT FOUND\n"},
      {"tally --by year", 3, nullptr, "digtally tally: Cannot Share FINDS.DAT - Error: FILE NOT FOUND\n"},
      {"search mill", 3, nullptr, "digtally search: FINDS.DAT: FILE NOT FOUND\n"},
      {"import locations missing.csv", 3, nullptr,
       "digtally import: cannot read missing.csv: No such file or directory"},
      {"import locations bad.csv", 1, nullptr,
       "line 3, LOCATION: \"A location far too long\" is 23 characters, more than 15"},
      {"import locations good.csv", 0, "LOCATION.DAT: 2 locations imported\n", nullptr},
      {"export locations", 0, "LOCATION\r\nCreek\r\nOld Mill\r\n", nullptr},
      {"export locations -o out.csv", 0, nullptr, nullptr},
      {"export locations -o missing/out.csv", 3, nullptr,
       "digtally export: cannot write missing/out.csv: No such file or directory\n"},
      {"export names --vcard --spreadsheet-safe", 2, nullptr, "--spreadsheet-safe: is for CSV"},
      {"export locations --by date", 2, nullptr, "digtally export: --by: only the finds have key orders to choose"},
      {"export finds --by height", 2, nullptr,
       "digtally export: --by: height not in {date,location,item,detector,depth,value}"},
      {"export finds --vcard", 2, nullptr, "--vcard: only the names export as vCards"},
      {"import finds", 2, nullptr, "digtally import: csv is required: see digtally import --help"},
      {"export --help", 0, "Usage: digtally export [OPTIONS] records", nullptr},
      {"import --help", 0, "3 a store error", nullptr},
      {"dig", 2, nullptr, "digtally: unknown command 'dig': see digtally --help"},
  };
  expect_cases(dir, kCases);
  EXPECT_EQ(slurp(dir.path() / "out.csv"), "LOCATION\r\nCreek\r\nOld Mill\r\n");
  // A store that cannot be reached is a store error, and the password stays unseen.
  const CommandResult r =
      run_command("cd " + d + " && DIGTALLY_DATABASE='postgresql://ann:s3cret@127.0.0.1:1/x?connect_timeout=2' " +
                  DIGTALLY_BINARY + " export finds 2>&1");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("FINDS.DAT: DATABASE NOT REACHABLE"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
}

// The forms each subcommand takes, and each wrong one refused with status 2 and what is wrong.
TEST(CommandLine, EverySubcommandsArguments) {
  TempDir dir;
  std::ofstream(dir.path() / "seed.csv") << "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n"
                                            "1992-04-12,Old Mill,Ring,Ace,4,1.25,hoard of coins\r\n"
                                            "1992-05-03,Creek,Dime,Ace,2,0.10,\r\n";
  ASSERT_EQ(run_command("cd " + shell_quote(dir.path().string()) + " && " + DIGTALLY_BINARY + " import finds seed.csv")
                .status,
            0);
  const Case kCases[] = {
      {"tally --by location", 0, "Creek              1            2           $0.10", nullptr},
      {"tally --by=item --csv", 0, "ITEM,FINDS,INCHES,VALUE,AVERAGE,SHARE\r\nDime,1,2,0.10,0.10,7.4\r\n", nullptr},
      {"tally --csv --by year", 0, "\r\n1992,2,6,1.35,0.68,100.0\r\n", nullptr},
      {"tally --help", 0, "Usage: digtally tally [OPTIONS]", nullptr},
      {"tally", 2, nullptr, "digtally tally: --by is required: see digtally tally --help\n"},
      {"tally --by weather", 2, nullptr, "--by: weather not in {year,month,location,item,detector,depth,value}"},
      {"tally --by year extra", 2, nullptr, "digtally tally: The following argument was not expected: extra"},
      // A word may start with "-" (it leaves finds out): only --help (and -h alone) is help.
      {"search mill", 0, " 4/12/92  Old Mill ", nullptr},
      {"search --csv -hoard ace", 0,
       "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n1992-05-03,Creek,Dime,Ace,2,0.10,\r\n", nullptr},
      {"search -- -coins ace", 0, " 5/03/92  Creek ", nullptr},
      {"search -h", 0, "Usage: digtally search [OPTIONS] [words...]", nullptr},
      {"search export", 1, nullptr, "Nothing found for export\n"},
      {"search \"$(printf 'ace \\033]0;x\\007')\"", 1, nullptr, "Nothing found for ace (U+001B)]0;x(U+0007)\n"},
      {"search -mill", 1, nullptr, "digtally search: add a word to look for"},
      {"search", 2, nullptr, "digtally search: words is required: see digtally search --help\n"},
      {"search mill --bogus", 2, nullptr, "digtally search: The following argument was not expected: --bogus"},
      {"history finds --limit 1 --csv", 0, "TIME,STATION,OPERATION,FILE,RECORD,CHANGES\r\n", nullptr},
      {"history --limit 0", 2, nullptr, "digtally history: --limit: 0 is not a number of 1 or more"},
      {"history treasures", 2, nullptr, "records: treasures not in {finds,names,locations,items,detectors,depths}"},
      {"history --since yesterday", 2, nullptr, "digtally history: --since yesterday is not a date"},
      {"copy .", 2, nullptr, "digtally copy: to is required: see digtally copy --help\n"},
      {"copy . x y", 2, nullptr, "digtally copy: The following argument was not expected: y"},
      {"copy --help", 0, "Usage: digtally copy [OPTIONS] from to", nullptr},
      {"--version", 0, "DIGTALLY ", nullptr},
      {"--help --version", 2, nullptr, "digtally: --help and --version go alone"},
  };
  expect_cases(dir, kCases);
}

// Positions out: only when asked, one map format at a time, and the web map's folder.
TEST(CommandLine, PositionsOutOnlyWhenAsked) {
  TempDir dir;
  std::ofstream(dir.path() / "seed.csv") << "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES,LATITUDE,LONGITUDE\r\n"
                                            "1992-04-12,Old Mill,Ring,Ace,4,1.25,,52.2053,0.1218\r\n"
                                            "1992-05-03,Creek,Dime,Ace,2,0.10,,,\r\n";
  ASSERT_EQ(run_command("cd " + shell_quote(dir.path().string()) + " && " + DIGTALLY_BINARY + " import finds seed.csv")
                .status,
            0);
  const Case kCases[] = {
      {"export finds", 0, "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n1992-04-12,Old Mill,Ring,Ace,4,1.25,\r\n",
       nullptr},
      {"export finds --positions", 0, "1992-04-12,Old Mill,Ring,Ace,4,1.25,,52.20530000,0.12180000,\r\n", nullptr},
      {"export finds --geojson", 0, "\"coordinates\":[0.1218000,52.2053000]", nullptr},
      {"export finds --gpx --precision 1000 -o finds.gpx", 0, nullptr, nullptr},
      {"export finds --kml --location creek", 0, "<Document><name>Finds</name>\n</Document>",
       "digtally export: no find has a position"},
      {"export finds --geojson --kml", 2, nullptr, "--geojson, --kml, --gpx: choose one"},
      {"export finds --precision 100", 2, nullptr, "--precision: is for the map formats"},
      {"export finds --precision 0 --kml", 2, nullptr, "--precision: Value 0 not in range"},
      {"export names --positions", 2, nullptr, "--positions: only the finds have positions"},
      {"export finds --gpx --positions", 2, nullptr, "go without --vcard, --spreadsheet-safe and --positions"},
      {"tally --by item --positions", 2, nullptr, "--positions: goes with --by location"},
      {"tally --by location --positions", 0, "52.205300, 0.121800          0 m", nullptr},
      {"map --html web", 0, nullptr, nullptr},
      {"map --html web --tiles 'https://x.org/{z}/{x}.png'", 2, nullptr, "has no {y} in it"},
      {"map --html seed.csv", 3, nullptr, "digtally map: cannot make the folder seed.csv"},
      {"map", 2, nullptr, "--html is required"},
  };
  expect_cases(dir, kCases);
  EXPECT_NE(slurp(dir.path() / "finds.gpx").find("<wpt lat=\"52.20"), std::string::npos);
  EXPECT_NE(slurp(dir.path() / "web" / "index.html").find("\"item\":\"Ring\""), std::string::npos);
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
  // Kill once the import has read half its input, its rows going in uncommitted (a bound,
  // not a timing: a large import keeps its pages in memory, so the log shows nothing yet).
  const std::string io = "/proc/" + std::to_string(child) + "/io";
  const auto half = static_cast<long long>(std::filesystem::file_size(csv) / 2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  bool midway = false;
  while (std::chrono::steady_clock::now() < deadline) {
    long long read = 0;
    if (std::ifstream in(io); in.ignore(6) >> read && read > half) {  // "rchar: N"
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

// Runs a shell command with a pseudo-terminal as its standard input, output and error (those
// it does not redirect); returns what reached the terminal and the exit status.
CommandResult on_a_terminal(const std::string& command) {
  CommandResult r;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return r;
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  char buf[4096];
  // read() fails (EIO) once the command and all it started have closed the terminal.
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
  close(master);
  int st = 0;
  waitpid(child, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The commands themselves: a bar for large work when standard error is a terminal, wiped at
// the end; nothing of it when it is a file.
TEST(Progress, ImportAndExportDrawItOnATerminalOnly) {
  TempDir dir;
  const std::string at = "cd " + shell_quote(dir.path().string()) + " && " + DIGTALLY_BINARY;
  {
    std::ofstream out(dir.path() / "places.csv", std::ios::binary);
    out << "LOCATION\r\n";
    for (int i = 0; i < 51000; ++i) out << "Place " << i << "\r\n";  // the export's bar starts at 50,000
  }
  ASSERT_EQ(run_command(at + " import locations places.csv >/dev/null").status, 0);
  // Over 4 MiB, where the import's bar starts. Its first row is refused, so the rest is only
  // read and checked: the whole bar without the writes, and the test stays quick.
  const std::filesystem::path csv = dir.path() / "big.csv";
  {
    std::ofstream out(csv, std::ios::binary);
    out << "DATE,LOCATION,FIND,NOTES\r\n2026-02-30,Place 1,Coin 1,\r\n";
    for (int i = 0; i < 56000; ++i)
      out << "2026-10-19,Place " << i % 50 << ",Coin " << i % 70 << ",\"a note of three lines\r\nto pass 4 MiB\r\nrow "
          << i << "\"\r\n";
    out << "2026-02-30,Place 1,Coin 1,\r\n";
  }
  ASSERT_GT(std::filesystem::file_size(csv), 4u << 20);
  const char* const refused = "line 2, DATE: 2026-02-30 is not a date";

  const CommandResult imported = on_a_terminal(at + " import finds big.csv");
  EXPECT_EQ(imported.status, 1);
  EXPECT_NE(imported.out.find("Importing FINDS.DAT ["), std::string::npos) << imported.out.substr(0, 200);
  EXPECT_NE(imported.out.find("100%"), std::string::npos);
  EXPECT_NE(imported.out.find(refused), std::string::npos);
  const CommandResult exported = on_a_terminal(at + " export locations -o out.csv");
  EXPECT_EQ(exported.status, 0) << exported.out;
  EXPECT_NE(exported.out.find("Exporting LOCATION.DAT ["), std::string::npos) << exported.out.substr(0, 200);
  EXPECT_EQ(exported.out.back(), '\r') << "the bar is wiped at the end";

  EXPECT_EQ(run_command(at + " import finds big.csv 2>err").status, 1);
  const std::string err = slurp(dir.path() / "err");
  EXPECT_NE(err.find(refused), std::string::npos) << err;
  EXPECT_EQ(err.find_first_of("[\r"), std::string::npos) << err;
  EXPECT_EQ(run_command(at + " export locations -o out.csv 2>err").status, 0);
  EXPECT_EQ(slurp(dir.path() / "err"), "");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The man page's synopsis lines of a command: from ".B digtally NAME" up to ".br".
std::string man_synopsis(const std::vector<std::string>& man, const std::string& name) {
  std::string out;
  bool in = false;
  for (const std::string& l : man) {
    if (l == ".SH DESCRIPTION") break;
    if (l.rfind(".B digtally ", 0) == 0) in = l.rfind(".B digtally " + name, 0) == 0;
    if (in && l != ".br") out += l + "\n";
  }
  return out;
}

// The README's lines that show a command run, with its continuation lines in a code block.
std::string readme_shown(const std::vector<std::string>& readme, const std::string& name) {
  std::string out;
  bool more = false;
  for (const std::string& l : readme) {
    more = l.find("digtally " + name) != std::string::npos || (more && l.rfind("        ", 0) == 0);
    if (more) out += l + "\n";
  }
  return out;
}

// Any of the option's names as a whole word of the text.
bool names_option(const std::string& text, const CLI::Option& o) {
  std::vector<std::string> names;
  for (const std::string& l : o.get_lnames()) names.push_back("--" + l);
  for (const std::string& n : o.get_snames()) names.push_back("-" + n);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return std::any_of(std::begin(" ]\n"), std::end(" ]\n") - 1,
                       [&](char after) { return text.find(n + after) != std::string::npos; });
  });
}

// --help is made from the declarations; README.md and the man page repeat them by hand, so
// every subcommand must be there with each of its options and the shared exit statuses.
TEST(CommandLine, ReadmeAndManPageNameEverySubcommandAndOption) {
  const std::string share = DIGTALLY_SOURCE_SHARE_DIR;
  const std::string readme = slurp(share + "/../README.md");
  std::string man = slurp(share + "/digtally.1");
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(man.empty());
  for (std::size_t at; (at = man.find("\\-")) != std::string::npos;) man.erase(at, 1);
  const std::vector<std::string> man_lines = lines_of(man), readme_lines = lines_of(readme);
  const std::string man_statuses = man.substr(man.find("\nThe commands\n"));
  const std::size_t list_at = readme.find("the usage of one command (");
  const std::string readme_list = readme.substr(list_at, readme.find(')', list_at) - list_at);
  for (const cli::ExitStatus s : {cli::kDone, cli::kRefused, cli::kUsage, cli::kStoreFailed}) {
    const std::string n = std::to_string(s);
    EXPECT_NE(readme.find("\n| " + n + " | "), std::string::npos) << "README.md: exit status " << n;
    EXPECT_NE(man_statuses.find("\n.B " + n + "\n"), std::string::npos) << "digtally.1: exit status " << n;
  }
  CLI::App app;
  for (const cli::Command& c : cli::commands()) {
    SCOPED_TRACE(c.name);
    const std::string synopsis = man_synopsis(man_lines, c.name), shown = readme_shown(readme_lines, c.name);
    EXPECT_NE(synopsis, "") << "digtally.1 has no synopsis";
    EXPECT_NE(shown, "") << "README.md never shows it";
    EXPECT_NE(man_statuses.find(std::string(" ") + c.name + " "), std::string::npos) << "digtally.1: EXIT STATUS";
    EXPECT_NE(readme_list.find(std::string("`") + c.name + "`"), std::string::npos) << "README.md: " << readme_list;
    CLI::App* sub = app.add_subcommand(c.name);
    c.define(*sub, {stdout, stderr});
    for (const CLI::Option* o : sub->get_options()) {
      if (o->get_positional() || o == sub->get_help_ptr()) continue;
      EXPECT_TRUE(names_option(synopsis, *o)) << "digtally.1's synopsis lacks " << o->get_name() << ":\n" << synopsis;
      EXPECT_TRUE(names_option(shown, *o)) << "README.md never shows " << o->get_name() << ":\n" << shown;
    }
  }
}
}  // namespace
}  // namespace dt::testing
