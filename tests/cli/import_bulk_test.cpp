// A large import's bulk path (the text index, tallies and totals made once at the end) leaves
// the same files as the row-by-row path, and a kill in the middle of it leaves the file as
// it was.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include "cli/check.h"
#include "cli/search_command.h"
#include "cli/tally_command.h"
#include "finds/tallies.h"
#include "runtime/store/pg_backend.h"

#include "cli/cli_fixture.h"

namespace dt::testing {
namespace {

class ImportBulkTest : public CliTest {
 protected:
  // Finds over a few years, places, items and detectors, notes on some (words the search
  // finds, letters outside ASCII), so every derived part has groups and words to hold.
  static std::string finds_csv(int n, int seed) {
    static const char* kPlaces[] = {"Old Mill", "Creek Bed", "Bear Ford", "Schlo\xC3\x9F Park", "Hilltop"};
    static const char* kItems[] = {"Silver Spoon", "Wheat Penny", "Musket Ball", "Ring", "Buckle"};
    static const char* kNotes[] = {"", "", "silver with a crest", "\"by the gate, near \"\"the\"\" oak\"",
                                   "\"M\xC3\xBCnze, worn\nsecond line\""};
    std::string csv = "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n";
    for (int i = 0; i < n; ++i) {
      const int k = i * 7 + seed;
      csv += std::to_string(2019 + k % 6) + "-" + (k % 12 < 9 ? "0" : "") + std::to_string(k % 12 + 1) + "-" +
             std::to_string(10 + k % 17) + "," + kPlaces[k % 5] + "," + kItems[(k / 5) % 5] + ",Scout " +
             std::to_string(k % 3) + "," + std::to_string(k % 11) + "," + std::to_string(k % 90) + ".25," +
             kNotes[(k / 3) % 5] + "\r\n";
    }
    return csv;
  }

  static cli::ImportOptions path(bool bulk) {
    cli::ImportOptions o;
    o.bulk_from = bulk ? 0 : LLONG_MAX;
    return o;
  }

  // The derived parts as they lie in the file, before any open (which would make a missing
  // part again, as for a file of an earlier release); then the check's verdict and what the
  // commands show: the export, three tallies, two searches, the history's length.
  std::string shown() {
    std::string s;
    const Sql raw[] = {
        {"SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'",
         "SELECT count(*) FROM pg_trigger WHERE NOT tgisinternal AND tgrelid = '\"FINDS\"'::regclass"},
        {"SELECT count(*) FROM tally", "SELECT count(*) FROM \"FINDS_tally\""},
        {"SELECT sum(n * (num + length(txt))) FROM tally", "SELECT sum(n * (num + length(txt))) FROM \"FINDS_tally\""},
        {"SELECT n * 1000000 + \"VALUE\" FROM kept_totals", "SELECT n * 1000000 + \"VALUE\" FROM \"FINDS_totals\""},
        {"SELECT count(*) FROM \"FIN_TEXT\" WHERE \"FIN_TEXT\" MATCH 'silver OR gate OR oak'",
         "SELECT count(*) FROM \"FINDS_text\" WHERE words @@ to_tsquery('simple', 'silver | gate | oak')"}};
    for (const Sql& sql : raw)
      s += (pg() ? sql.pg : sql.sqlite) + ": " + std::to_string(raw_int("FINDS.DAT", sql)) + "\n";
    s += checked() + export_csv("finds").out;
    if (pg()) setenv("DIGTALLY_DATABASE", conninfo_.c_str(), 1);  // where the commands look
    for (const char* by : {"location", "month", "value"}) {
      Captured o, e;
      cli::TallyRequest t;
      t.by = tally_by_name(by);
      t.dir = dir_;
      cli::run_tally(t, o.f, e.f);
      s += o.text() + e.text();
    }
    for (const char* word : {"silver", "gate"}) {
      Captured o, e;
      cli::SearchRequest r;
      r.words = {word};
      r.dir = dir_;
      cli::run_search(r, o.f, e.f);
      s += o.text() + e.text();
    }
    unsetenv("DIGTALLY_DATABASE");
    return s + "history " +
           std::to_string(
               raw_int("FINDS.DAT", {"SELECT count(*) FROM history", "SELECT count(*) FROM \"FINDS_history\""})) +
           "\n";
  }

  std::string checked() {
    Captured o, e;
    const auto engine = pg() ? make_pg_backend(conninfo_) : make_sqlite_backend();
    const int rc = cli::check_files(*engine, dir_, false, o.f, e.f);
    return "check " + std::to_string(rc) + "\n" + o.text() + e.text();
  }
};
DT_BOTH_ENGINES(ImportBulkTest);

// Into an empty directory and into a file that holds finds already (whose words and groups
// the remade parts must keep), the two paths leave what the commands show the same.
TEST_P(ImportBulkTest, GivesTheFilesTheRowPathGives) {
  for (const int held : {0, 300}) {
    std::string seen[2];
    for (const bool bulk : {false, true}) {
      fresh();
      if (held) {
        ASSERT_EQ(import_csv("finds", finds_csv(held, 3), path(false)).status, 0);
      }
      const Ran r = import_csv("finds", finds_csv(1200, 0), path(bulk));
      ASSERT_EQ(r.status, 0) << r.err;
      seen[bulk] = shown();
    }
    EXPECT_NE(seen[0].find("check 0"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1], seen[0]) << held << " finds held before";
  }
}

// Killed at moments across the import: every time the file holds what it held before, all
// of it sound, or (the kill after the commit) all of the import.
TEST_P(ImportBulkTest, AKillDuringItLeavesTheFileAsItWas) {
  constexpr int kHeld = 200, kRows = 6000;
  const std::string csv = finds_csv(kRows, 1);
  auto import_in_child = [&]() {
    const pid_t pid = fork();
    if (pid == 0) _exit(import_csv("finds", csv, path(true)).status == 0 ? 0 : 1);
    return pid;
  };
  // One whole run first: how long the import takes here.
  fresh();
  ASSERT_EQ(import_csv("finds", finds_csv(kHeld, 5), path(false)).status, 0);
  const std::string before = shown();
  const auto t0 = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(import_in_child(), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto whole = std::chrono::steady_clock::now() - t0;
  for (const double at : {0.15, 0.4, 0.65, 0.9}) {
    fresh();
    ASSERT_EQ(import_csv("finds", finds_csv(kHeld, 5), path(false)).status, 0);
    const pid_t pid = import_in_child();
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(whole * at));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    const long n = count(&AppContext::FINDS);
    if (n == kHeld + kRows) {
      EXPECT_NE(checked().find("check 0"), std::string::npos) << "killed at " << at;
      continue;
    }
    EXPECT_EQ(n, kHeld) << "killed at " << at;
    EXPECT_EQ(shown(), before) << "killed at " << at;
  }
}

}  // namespace
}  // namespace dt::testing
