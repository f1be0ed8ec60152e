// `digtally history`: what it prints of the files' history, in which order, and what it
// refuses.
#include <cstdio>

#include "cli/command_line.h"
#include "cli/history_command.h"
#include "runtime/store/store_fixture.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

using cli::HistoryOptions;
using cli::run_history;

// Writes history as named stations with a clock the test moves, then runs the history command and
// examines its status and text. writer() gives a station its name and clock, and the tests advance
// now_ between changes so that the entries have distinct, known times. run() calls the command
// with ready options, while run_args() goes through command line parsing; both leave their text in
// out_ and err_, which the next run replaces. lines() splits out_ for the checks.
class HistoryCommandTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The commands look in this variable for a database, so a value from the surroundings could
    // turn them away from the files in dir_.
    unsetenv("DIGTALLY_DATABASE");
  }
  AppContext& writer(const char* name) {
    AppContext& c = station();
    HistoryConfig h;
    h.station = name;
    h.run = "r1";
    // Reads now_ at the time of each call, so adding to now_ later moves the clock of stations
    // already set up.
    h.now = [this] { return now_; };
    c.store.set_history_config(h);
    return c;
  }
  // Runs the command; returns its status, with what it printed in out_ and err_.
  int run(HistoryOptions o) {
    o.dir = dir_;
    return capture([&](std::FILE* out, std::FILE* err) { return run_history(o, out, err); });
  }
  // Through the command line, as `digtally history --dir DIR ARGS...`.
  int run_args(std::vector<std::string> args) {
    args.insert(args.begin(), {"digtally", "history", "--dir", dir_});
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change from here until the
    // command returns.
    for (std::string& a : args) argv.push_back(a.data());
    return capture([&](std::FILE* out, std::FILE* err) {
      return cli::run_command_line(static_cast<int>(argv.size()), argv.data(), "", "", {out, err});
    });
  }
  template <class F>
  int capture(F f) {
    char* obuf = nullptr;
    char* ebuf = nullptr;
    std::size_t olen = 0, elen = 0;
    std::FILE* out = open_memstream(&obuf, &olen);
    std::FILE* err = open_memstream(&ebuf, &elen);
    const int status = f(out, err);
    // The memory streams settle their buffers only on flush or close, so both are closed before
    // the text is read; the buffers are then the caller's to free.
    std::fclose(out);
    std::fclose(err);
    out_ = obuf;
    err_ = ebuf;
    std::free(obuf);
    std::free(ebuf);
    return status;
  }
  // Splits at line feeds only, so the carriage return of a CSV line stays on it. Text after the
  // last line feed is left out.
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::size_t at = 0;
    for (std::size_t nl; (nl = out_.find('\n', at)) != std::string::npos; at = nl + 1)
      v.push_back(out_.substr(at, nl - at));
    return v;
  }
  std::int64_t now_ = 1798200000;  // 2026-12-25 12:00:00
  std::string out_, err_;
};

TEST_F(HistoryCommandTest, NewestFirstOverTheFilesWithTheChangedFields) {
  AppContext& a = writer("alice");
  created_shared(a.FINDS, a.store);
  created_shared(a.LOCATION, a.store);
  put_find(a, day_number(1991, 11, 20), "Beach", "Coin", 3, 125);
  now_ += 60;
  a.LOC.LOCATION = "Beach";
  a.LOCATION.add();
  now_ += 60;
  // The record is read first so that put() changes only VALUE and NOTES against what is stored.
  // The comma and quotes in NOTES are there to make the CSV form below quote the field.
  a.FINDS.get(1L);
  a.FIN.VALUE.set_scaled(250);
  a.FIN.NOTES = "kept, \"shiny\"";
  a.FINDS.put();
  ASSERT_EQ(a.store.errorcode(), 0);

  ASSERT_EQ(run({}), 0) << err_;
  auto l = lines();
  // A heading and three entries, the latest change first.
  ASSERT_EQ(l.size(), 4u) << out_;
  EXPECT_EQ(l[1].substr(0, 19), "2026-12-25 12:02:00");
  EXPECT_NE(l[1].find("alice/r1"), std::string::npos);
  EXPECT_NE(l[1].find("change  FINDS"), std::string::npos) << l[1];
  EXPECT_NE(l[1].find("VALUE $1.25\u2192$2.50; NOTES \u2192kept, \"shiny\""), std::string::npos) << l[1];
  EXPECT_NE(l[2].find("add     LOCATION"), std::string::npos) << l[2];
  EXPECT_NE(l[2].find("LOCATION \u2192Beach"), std::string::npos) << l[2];
  EXPECT_NE(l[3].find("DATE \u219211/20/91; LOCATION \u2192Beach; FIND \u2192Coin"), std::string::npos) << l[3];

  HistoryOptions csv;
  csv.csv = true;
  csv.files = {"finds"};
  ASSERT_EQ(run(csv), 0) << err_;
  l = lines();
  // The LOCATION entry drops out, leaving the heading and the two FINDS entries.
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "TIME,STATION,OPERATION,FILE,RECORD,CHANGES\r");
  EXPECT_EQ(
      l[1],
      "2026-12-25 12:02:00,alice/r1,change,FINDS,1,\"VALUE $1.25\u2192$2.50; NOTES \u2192kept, \"\"shiny\"\"\"\r");
}

TEST_F(HistoryCommandTest, FiltersAndRefusals) {
  AppContext& a = writer("alice");
  AppContext& b = writer("bob");
  created_shared(a.FINDS, a.store);
  b.FINDS.share();
  put_find(a, 69035, "Beach");
  // Puts bob's entry on December 28, so a start of December 26 leaves out alice's and one of
  // December 25 keeps both. The expected line counts include the heading.
  now_ += 3 * 86400;
  put_find(b, 69036, "Creek");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::size_t lines;
  } cases[] = {
      {{"--station", "bob"}, 0, 2},      {{"--station", "alice/r1"}, 0, 2},
      {{"--since", "2026-12-26"}, 0, 2}, {{"--since", "12/25/26"}, 0, 3},
      {{"--limit", "1"}, 0, 2},          {{"names"}, 3, 1},  // no NAME.DAT
      {{"--station", "carol"}, 1, 1},    {{"treasures"}, 2, 0},
      {{"--since", "yesterday"}, 2, 0},  {{"finds", "--bogus"}, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_args(c.args), c.status) << err_;
    EXPECT_EQ(lines().size(), c.lines) << c.args[0] << "\n" << out_;
  }
}

}  // namespace
}  // namespace dt::testing
