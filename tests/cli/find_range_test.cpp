// --since, --until and --location: what export, search and tally keep is what the test's own
// reading of the whole log keeps, in every key order; a tally of some finds groups them as the
// kept tally does; and search --csv imports back as the finds it printed.
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "cli/csv_io.h"
#include "cli/search_command.h"
#include "cli/tally_command.h"
#include "data/layouts.h"
#include "finds/tallies.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

using Records = std::vector<std::vector<std::string>>;

Records records_of(const std::string& csv) {
  Records out;
  std::FILE* f = fmemopen(const_cast<char*>(csv.data()), csv.size(), "rb");
  if (!f) return out;
  cli::CsvReader reader;
  EXPECT_FALSE(reader.read(f, [&](std::span<const std::string> fields, long) {
    out.emplace_back(fields.begin(), fields.end());
    return true;
  }));
  std::fclose(f);
  return out;
}

std::string folded(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class FindRangeTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (IsSkipped()) return;
    if (pg()) setenv("DIGTALLY_DATABASE", conninfo_.c_str(), 1);
    AppContext& c = station();
    created_shared(c.FINDS, c.store);
    const char* const places[] = {"Old Mill", "old mill", "Creek", "Beach", "Caf\x82"};
    const std::int64_t values[] = {0, 5, 99, 100, 2500, 99999, 150000};
    for (int i = 0; i < 60; ++i)
      put_find(c, day_number(1990 + i % 6, 1 + i * 7 % 12, 1 + i * 5 % 28), places[i % 5], i % 3 ? "Coin" : "Ring",
               i % 13, values[i % 7], i % 4 ? "" : "two, lines\r\nof \"notes\"");
    c.FINDS.close();
  }
  void TearDown() override {
    unsetenv("DIGTALLY_DATABASE");
    CliTest::TearDown();
  }
  Ran exported(const KeyDef& key, const cli::FindFilter* filter) {
    Captured o, e;
    const int rc = cli::export_csv(station(), *cli::csv_file("finds"), key, o.f, e.f, false, filter);
    return {rc, o.text(), e.text()};
  }
  cli::FindFilter filter(const char* since, const char* until, const char* location) {
    Captured e;
    const auto f = cli::read_find_range({since, until, location}, "test", e.f);
    EXPECT_TRUE(f) << e.text();
    return f.value_or(cli::FindFilter{});
  }
};
DT_BOTH_ENGINES(FindRangeTest);

struct Range {
  const char *since, *until, *location;
};
constexpr Range kRanges[] = {
    {"1992-03-01", "", ""},
    {"", "3/15/93", ""},
    {"1991-06-01", "1993-06-30", ""},
    {"", "", "OLD MILL"},
    {"1991-01-01", "1994-12-31", "old Mill"},
    {"", "", "Caf\xC3\xA9"},
    {"1995-12-31", "", "Creek"},
    {"", "", "Nowhere"},
};

// The test's own reading of a range: the whole export, in its order, filtered.
Records kept(const Records& all, const cli::FindFilter& f, const char* location) {
  Records want{all[0]};
  for (std::size_t i = 1; i < all.size(); ++i) {
    const auto& rec = all[i];
    const std::int32_t d = rec[0].empty() ? 0
                                          : day_number(std::stoi(rec[0].substr(0, 4)), std::stoi(rec[0].substr(5, 2)),
                                                       std::stoi(rec[0].substr(8, 2)));
    const bool in_days = !(f.since || f.until) || (d != 0 && (!f.since || d >= f.since) && (!f.until || d <= f.until));
    if (in_days && (!*location || folded(rec[1]) == folded(location))) want.push_back(rec);
  }
  return want;
}

TEST_P(FindRangeTest, ExportAndSearchKeepTheFindsOfTheRangeInEveryOrder) {
  for (const Range& r : kRanges) {
    const cli::FindFilter f = filter(r.since, r.until, r.location);
    for (const KeyDef* key : {&FIN_BY_DATE, &FIN_BY_LOCATION, &FIN_BY_VALUE}) {
      SCOPED_TRACE(std::string(r.since) + "|" + r.until + "|" + r.location + " by " + key->name);
      const Records all = records_of(exported(*key, nullptr).out);
      const Ran got = exported(*key, &f);
      ASSERT_EQ(got.status, 0) << got.err;
      const Records want = kept(all, f, r.location);
      EXPECT_EQ(records_of(got.out), want);
      if (key != &FIN_BY_DATE) continue;
      // search over words every find has: the same finds.
      cli::SearchRequest s;
      s.words = {"garrett"};
      s.csv = true;
      s.filter = f;
      s.dir = dir_;
      Captured o, e;
      const int status = cli::run_search(s, o.f, e.f);
      EXPECT_EQ(status, want.size() > 1 ? 0 : 1) << e.text();
      Records found = records_of(o.text()), sorted_want = want;
      std::sort(found.begin() + 1, found.end());
      std::sort(sorted_want.begin() + 1, sorted_want.end());
      EXPECT_EQ(found, sorted_want);
    }
  }
}

// A tally of every dated find, counted in one pass, is the table the kept figures give.
TEST_P(FindRangeTest, TallyOfSomeFindsGroupsThemAsTheKeptTally) {
  for (const TallySpec* spec : all_tallies()) {
    SCOPED_TRACE(spec->name);
    auto tally = [&](const cli::FindFilter& f, bool csv) {
      Captured o, e;
      const int status = cli::run_tally({spec, csv, f, dir_}, o.f, e.f);
      EXPECT_EQ(status, 0) << e.text();
      return o.text();
    };
    for (bool csv : {false, true}) EXPECT_EQ(tally(filter("1801-01-01", "", ""), csv), tally({}, csv));
    // Text in UTF-8 like every command's, aligned by characters.
    if (spec == tally_by_name("location")) {
      EXPECT_NE(tally({}, false).find("\nCaf\xC3\xA9" + std::string(14, ' ') + "12   "), std::string::npos)
          << tally({}, false);
    }
  }
  // One location: its line of the whole tally, and the whole log line the same figures.
  const TallySpec& by_location = *tally_by_name("location");
  Captured o, e;
  ASSERT_EQ(cli::run_tally({&by_location, true, filter("", "", "creek"), dir_}, o.f, e.f), 0) << e.text();
  EXPECT_EQ(o.text(),
            "LOCATION,FINDS,INCHES,VALUE,AVERAGE,SHARE\r\nCreek,12,68,3529.06,294.09,100.0\r\n"
            "Whole log,12,68,3529.06,294.09,100.0\r\n");
}

// search --csv is the export of the finds it found: imported into an empty log, exported again.
TEST_P(FindRangeTest, SearchCsvImportsBackUnchanged) {
  // Member by member: gcc 12 -O2 takes the filter's string in a braced list for uninitialized.
  cli::SearchRequest s;
  s.words = {"notes"};
  s.csv = true;
  s.dir = dir_;
  Captured o, e;
  ASSERT_EQ(cli::run_search(s, o.f, e.f), 0) << e.text();
  const std::string found = o.text();
  fresh();
  if (pg()) setenv("DIGTALLY_DATABASE", conninfo_.c_str(), 1);
  const Ran in = import_csv("finds", found);
  ASSERT_EQ(in.status, 0) << in.err;
  Records again = records_of(export_csv("finds").out), printed = records_of(found);
  EXPECT_EQ(printed.size(), 16u);
  std::sort(again.begin() + 1, again.end());
  std::sort(printed.begin() + 1, printed.end());
  EXPECT_EQ(again, printed);
}

}  // namespace
}  // namespace dt::testing

namespace dt::testing {
namespace {

// DIGTALLY_MONEY and DIGTALLY_DATES in the commands' aligned text: the sign in the tally and
// its value bands, the day first in search and in --since; CSV keeps its plain forms.
TEST_P(FindRangeTest, TheUsersOwnDateAndMoneyInTheCommandsText) {
  const LocalStyle pound{.dates = DateOrder::Dmy, .money_sign = '\x9C'};
  Captured o, e;
  cli::TallyRequest t;  // member by member, as gcc 12 -O2 wants
  t.by = tally_by_name("value");
  t.dir = dir_;
  t.style = pound;
  ASSERT_EQ(cli::run_tally(t, o.f, e.f), 0) << e.text();
  EXPECT_NE(o.text().find("\n\xC2\xA3"
                          "1-9.99"),
            std::string::npos)
      << o.text();
  EXPECT_NE(o.text().find("\xC2\xA3"
                          "1,500.00"),
            std::string::npos)
      << o.text();
  EXPECT_EQ(o.text().find('$'), std::string::npos) << o.text();

  const std::optional<cli::FindFilter> since =
      cli::read_find_range({.since = "13/1/95", .until = "", .location = ""}, "search", e.f, DateOrder::Dmy);
  ASSERT_TRUE(since);
  cli::SearchRequest s;
  s.words = {"garrett"};
  s.filter = *since;
  s.dir = dir_;
  s.style = pound;
  Captured so, se;
  ASSERT_EQ(cli::run_search(s, so.f, se.f), 0) << se.text();
  EXPECT_NE(so.text(), "");
  std::istringstream lines(so.text());
  for (std::string line; std::getline(lines, line);) {
    const auto day = parse_date(line.substr(0, 8), day_number(2026, 1, 1), false, DateOrder::Dmy);
    ASSERT_TRUE(day && *day >= day_number(1995, 1, 13)) << line;
    EXPECT_NE(line.find("\xC2\xA3"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace dt::testing
