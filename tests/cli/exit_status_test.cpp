// Every command with every exit status it can give, through the real binary: done, refused or
// nothing found, a wrong command line, and a store error (a directory or file not there, output
// that cannot be written). Also where --dir and DIGTALLY_DIR point the commands.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/tmux_session.h"

namespace dt::testing {
namespace {

using test::run_command;
using test::shell_quote;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
}

TEST(ExitStatus, EveryCommandWithEveryStatus) {
  test::TempDir tmp;
  const std::filesystem::path base = tmp.path(), data = base / "data", empty = base / "empty", spoilt = base / "spoilt";
  for (const auto& d : {data, empty, spoilt}) std::filesystem::create_directory(d);
  std::ofstream(base / "finds.csv") << "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n"
                                       "1992-04-12,Old Mill,Ring,Ace,4,1.25,hoard\r\n"
                                       "1992-05-03,Creek,Dime,Ace,2,0.10,\r\n";
  std::ofstream(base / "bad.csv") << "LOCATION\r\nA location far too long\r\n";
  std::ofstream(base / "names.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Baker;Al;;;\r\nEND:VCARD\r\n";
  std::ofstream(base / "wide.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Bakerbakerbakerbakerbaker;;;;\r\nEND:VCARD\r\n";
  const std::string bin = DIGTALLY_BINARY;
  auto sh = [&](const std::string& line) {
    std::string cmd = line;
    replace_all(cmd, "BIN", bin);
    replace_all(cmd, "@DATA", shell_quote(data.string()));
    replace_all(cmd, "@EMPTY", shell_quote(empty.string()));
    replace_all(cmd, "@SPOILT", shell_quote(spoilt.string()));
    return run_command("cd " + shell_quote(base.string()) + " && unset DIGTALLY_DIR DIGTALLY_DATABASE; " + cmd +
                       " 2>err");
  };
  ASSERT_EQ(sh("BIN import finds finds.csv --dir @DATA").status, 0) << slurp(base / "err");
  ASSERT_EQ(sh("BIN backup backups --dir @DATA").status, 0) << slurp(base / "err");
  ASSERT_EQ(sh("cp @DATA/*.DAT @SPOILT && sqlite3 @SPOILT/FINDS.DAT 'DELETE FROM tally'").status, 0);
  const std::string backup = (base / "backups").string() + "/" +
                             std::filesystem::directory_iterator(base / "backups")->path().filename().string();

  struct Case {
    std::string line;  // BIN, @DATA, @EMPTY and @SPOILT stand for the binary and the three directories
    int status;
    const char* err_has;  // nullptr: nothing on standard error
  };
  const Case kCases[] = {
      {"BIN copy @DATA", 2, "digtally copy: to is required"},
      {"BIN copy @DATA 'postgresql://127.0.0.1:1/x?connect_timeout=2'", 3, "DATABASE NOT REACHABLE"},
      {"BIN export finds --dir @DATA", 0, nullptr},
      {"BIN export finds --dir @DATA --since 2030-01-01", 0, nullptr},  // an empty export is a file still
      {"BIN export finds --dir @DATA --since someday", 2, "--since someday is not a date"},
      {"BIN export finds --dir @EMPTY", 3, "FINDS.DAT: FILE NOT FOUND"},
      {"BIN export finds --dir @DATA >/dev/full", 3, "cannot write the output: No space left on device"},
      {"BIN import locations bad.csv --dir @DATA", 1, "more than 15"},
      {"BIN import names wide.vcf --vcard --dir @DATA", 1, "card 1 (line 1), LNAME from N:"},
      {"BIN import names names.vcf --vcard --dir @DATA", 0, nullptr},
      {"BIN import finds --vcard names.vcf", 2, "--vcard: only the names import from vCards"},
      {"BIN import names missing.vcf --vcard --dir @DATA", 3, "cannot read missing.vcf"},
      {"BIN import finds finds.csv --dir /nonexistent", 3, "digtally import: /nonexistent: no such directory"},
      {"BIN tally --by item --dir @DATA", 0, nullptr},
      {"BIN tally --by item --dir @DATA --location Nowhere", 1, "no finds to tally"},
      {"BIN tally --by item --until 1990-01-01 --since 1991-01-01", 2, "is after --until"},
      {"BIN tally --by item --dir @EMPTY", 3, "FILE NOT FOUND"},
      {"BIN tally --by item --dir @DATA >/dev/full", 3, "cannot write the output"},
      {"BIN search ring --dir @DATA", 0, nullptr},
      {"BIN search ring --dir @DATA --location creek", 1, "Nothing found for ring"},
      {"BIN search", 2, "words is required"},
      {"BIN search ring --dir @EMPTY", 3, "FILE NOT FOUND"},
      {"BIN search ring --dir @DATA >/dev/full", 3, "cannot write the output: No space left on device"},
      // A reader gone while SIGPIPE is ignored: the write fails, which is said.
      {"(trap '' PIPE; { sleep 0.3; BIN search ring --dir @DATA; echo $? >status; } | true; exit $(cat status))", 3,
       "cannot write the output: Broken pipe"},
      {"BIN history --dir @DATA", 0, nullptr},
      {"BIN history --dir @DATA --station nobody", 1, nullptr},
      {"BIN history --limit 0", 2, "--limit: 0 is not a number of 1 or more"},
      {"BIN history --dir /nonexistent", 3, "digtally history: /nonexistent: no such directory"},
      {"BIN history --dir @EMPTY", 3, "no data files in"},
      {"BIN history finds --dir @DATA >/dev/full", 3, "cannot write the output"},
      {"BIN backup backups --dir @DATA --keep 5", 0, nullptr},
      {"BIN backup", 2, "dir is required"},
      {"BIN backup backups --dir /nonexistent", 3, "no such directory"},
      {"BIN check --dir @DATA", 0, nullptr},
      {"BIN check --dir @SPOILT", 1, nullptr},
      {"BIN check --bogus", 2, "--bogus"},
      {"BIN check --dir @EMPTY", 3, "no data files in"},
      {"BIN restore " + backup + " --dir @SPOILT --force", 0, nullptr},
      {"DIGTALLY_DATABASE=x BIN restore " + backup, 1, "restore puts back files"},
      {"BIN restore", 2, "backup is required"},
      {"BIN restore /nonexistent --dir @DATA", 3, nullptr},
      // The data directory from the environment; --dir wins over it.
      {"DIGTALLY_DIR=@DATA BIN search ring", 0, nullptr},
      {"DIGTALLY_DIR=@EMPTY BIN search ring --dir @DATA", 0, nullptr},
      {"DIGTALLY_DIR=/nonexistent BIN check", 3, "digtally check: /nonexistent: no such directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const test::CommandResult r = sh(c.line);
    const std::string err = slurp(base / "err");
    EXPECT_EQ(r.status, c.status) << err << r.out;
    if (c.err_has) {
      EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
    } else if (c.status == 0) {
      EXPECT_EQ(err, "");
    }
  }
}

}  // namespace
}  // namespace dt::testing
