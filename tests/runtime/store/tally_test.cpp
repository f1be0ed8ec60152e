// The kept tallies: equal to a GROUP BY over the file after every kind of write, from two
// stations and from the plain shells, rebuilt when missing or different; and the tally
// tables the browses and `digtally tally` show from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "engine/tally.h"
#include "finds/tallies.h"
#include "runtime/store/errors.h"
#include "runtime/store/store_fixture.h"
#include "runtime/store/tally_oracle.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

// Writes finds through the store and checks the tallies kept beside them, with tally_difference
// returning an empty string when tallies and records agree. The random run and the plain SQL test
// that writes keep the two in step, the rebuild test damages the tallies while the file is closed,
// and the last two tests read them back as rows and as the command's output. The first station
// creates the file shared before a second one joins it. FIN is the record buffer, so it is filled
// before an add or put, and a get comes before a put or del.
class TallyTest : public EngineTest {};

// The first three differ only in case and must fall into one location group, while the empty
// string stands for a find with no location. The pick(7) in fill must match this array's length.
constexpr const char* kLocations[] = {"Bear Ford", "BEAR FORD", "bear ford", "Creek", "Old Mill", "", "Zephyr Hill"};
constexpr const char* kItems[] = {"Wheat Penny", "wheat penny", "Musket Ball", "Ring"};

TEST_P(TallyTest, KeptTalliesEqualGroupByAfterEveryWriteFromTwoStations) {
  AppContext& a = station();
  AppContext& b = station();
  created_shared(a.FINDS, a.store);
  b.FINDS.share();
  ASSERT_EQ(b.store.errorcode(), 0) << b.store.error();
  // A fixed seed repeats the same writes on every run of one build, so the operation number in a
  // failure message can be reached again.
  std::mt19937 rng(20261225);
  // Gives 0 to n - 1, so n must be above zero.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Record numbers of the finds now in the file, whichever station added them; changes and deletes
  // choose from these.
  std::vector<long> stored;
  // Days at the edges of groups: the two 1995 days share a year but not a month, and the leap day
  // and the day after it fall in different months. The last two lie far outside the range of the
  // random dates.
  const std::int32_t days[] = {0,
                               4,
                               day_number(1995, 1, 1),
                               day_number(1995, 12, 31),
                               day_number(2024, 2, 29),
                               day_number(2024, 3, 1),
                               3000000,
                               -700000};
  // Hundredths on both sides of a band's edge. The pick(3) that fill adds can carry a value
  // across: 99 stays in $0-0.99, but 99 + 1 = 100 belongs to $1-9.99.
  const std::int64_t values[] = {0, 99, 100, 999, 1000, 9999, 10000, 99999, 100000, 999999};
  auto fill = [&](AppContext& c) {
    c.FIN.DATE = pick(3) == 0 ? days[pick(8)] : day_number(1995 + pick(30), 1 + pick(12), 1 + pick(28));
    c.FIN.LOCATION = kLocations[pick(7)];
    c.FIN.FIND = kItems[pick(4)];
    // The two spellings differ in case and in a trailing blank, so the tally and the GROUP BY must
    // agree on how both are treated.
    c.FIN.DETECTOR = pick(2) ? "Garrett" : "GARRETT ";
    c.FIN.DEPTH.set_scaled(pick(40));
    c.FIN.VALUE.set_scaled(values[pick(10)] + pick(3));
  };
  for (int op = 0; op < 160; ++op) {
    AppContext& c = pick(2) ? a : b;
    // Below five finds each operation is an add, so a change or delete has a record to work on.
    // After that 0 and 1 add, 2 changes and 3 deletes, which lets the file grow while groups also
    // lose finds.
    const int kind = stored.size() < 5 ? 0 : pick(4);
    if (kind <= 1) {
      c.FINDS.clear();
      fill(c);
      c.FINDS.add();
      ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
      stored.push_back(c.FINDS.pointer());
    } else {
      const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(stored.size())));
      c.FINDS.get(stored[at]);
      ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
      if (kind == 2) {
        fill(c);  // moves the find between groups of every tally, or keeps some
        c.FINDS.put();
      } else {
        c.FINDS.del();
        // The number has to leave the list with its record, or a later get would ask for a deleted
        // find.
        stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(at));
      }
      ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    }
    // The check reads through a station picked anew, so it often looks at tallies the other
    // station has just changed.
    const std::string diff = tally_difference(pick(2) ? a : b);
    ASSERT_EQ(diff, "") << "after write " << op << " (kind " << kind << ")";
  }
  // The plain shells write through the same triggers: no function of the program's in them.
  const std::string item = "Shell Coin" + std::string(10, ' '), det = "Shell" + std::string(15, ' ');
  // One script for each engine, SQLite first and PostgreSQL second. Record 90001 leaves 1 when
  // divided by 3 and 2 when divided by 7, so the added row survives both the update and the
  // delete.
  raw_sql(
      "FINDS.DAT",
      {"INSERT INTO FIN(recno, DATE, LOCATION, FIND, DETECTOR, DEPTH, VALUE) VALUES(90001, 70000, 'Shell Site' || '" +
           std::string(5, ' ') + "', '" + item + "', '" + det + "', 7, 12345); UPDATE FIN SET LOCATION = 'CREEK" +
           std::string(10, ' ') + "', VALUE = VALUE + 5 WHERE recno % 3 = 0; DELETE FROM FIN WHERE recno % 7 = 0",
       "INSERT INTO \"FINDS\"(recno, \"DATE\", \"LOCATION\", \"FIND\", \"DETECTOR\", \"DEPTH\", \"VALUE\", \"NOTES\") "
       "VALUES(90001, 70000, 'Shell Site' || '" +
           std::string(5, ' ') + "', '" + item + "', '" + det +
           "', 7, 12345, ''); UPDATE \"FINDS\" SET \"LOCATION\" = 'CREEK" + std::string(10, ' ') +
           "', \"VALUE\" = \"VALUE\" + 5 WHERE recno % 3 = 0; DELETE FROM \"FINDS\" WHERE recno % 7 = 0"});
  EXPECT_EQ(tally_difference(a), "") << "after the plain shell's writes";
}

TEST_P(TallyTest, MissingOrDifferentTallyIsRebuiltWithTheKeys) {
  struct Case {
    const char* what;
    Sql sql;
  };
  // The first statement of each pair is for SQLite, the second for PostgreSQL, where dropping the
  // function with CASCADE takes its trigger along.
  const Case cases[] = {
      {"table gone", {"DROP TABLE tally", "DROP TABLE \"FINDS_tally\""}},
      {"trigger gone", {"DROP TRIGGER tally_put", "DROP FUNCTION \"FINDS_tally_put\"() CASCADE"}},
  };
  for (const Case& k : cases) {
    fresh();
    AppContext& c = station();
    created_shared(c.FINDS, c.store);
    put_find(c, day_number(2001, 5, 5), "Creek", "Ring", 3, 500);
    // Differs from the find above in the case of its location, so the rebuild has to merge two
    // spellings into one group.
    put_find(c, day_number(2002, 6, 6), "creek", "Coin", 4, 150000);
    c.FINDS.close();
    raw_sql("FINDS.DAT", k.sql);
    // Opening must notice the damage by itself and report it, before any tally is read.
    c.FINDS.share();
    EXPECT_EQ(c.store.errorcode(), kKeyFileRebuild) << k.what;
    c.FINDS.close();
    c.FINDS.open();
    c.FINDS.build();
    ASSERT_EQ(c.store.errorcode(), 0) << k.what << ": " << c.store.error();
    EXPECT_EQ(tally_difference(c), "") << k.what;
  }
}

// A small log seen through each tally: its rows, the order switch, where Enter lands, and
// the whole-log row equal to the browse's totals.
TEST_P(TallyTest, TableOfEverySpec) {
  AppContext& c = station();
  created_shared(c.FINDS, c.store);
  put_find(c, day_number(2001, 5, 5), "creek", "Ring", 3, 500);
  put_find(c, day_number(2001, 5, 9), "Bear Ford", "Coin", 10, 150000);
  put_find(c, day_number(2001, 2, 1), "CREEK", "coin", 3, 99);
  put_find(c, day_number(2003, 7, 4), "Creek", "Buckle", 12, 2500);
  struct Case {
    const TallySpec* spec;
    std::vector<std::string> groups;  // in group order
    std::vector<std::int64_t> counts;
    std::string largest;  // first in value order
    FieldValue first;     // where the first group's finds start
  };
  // The groups show 2001 ahead by value with 500 + 150000 + 99 = 150599 against 2500. Its first
  // position is 1 January although the earliest find is from February, because a group starts
  // where its period starts. No find is worth $100 to $999.99, so that band has no row.
  const Case cases[] = {
      {&TALLY_YEAR, {"2001", "2003"}, {3, 1}, "2001", {day_number(2001, 1, 1), ""}},
      {&TALLY_MONTH, {"Feb 2001", "May 2001", "Jul 2003"}, {1, 2, 1}, "May 2001", {day_number(2001, 2, 1), ""}},
      // Case-insensitive groups show the text of their first find in key order (by date).
      {&TALLY_LOCATION, {"Bear Ford", "CREEK"}, {1, 3}, "Bear Ford", {0, "Bear Ford      "}},
      {&TALLY_ITEM, {"Buckle", "coin", "Ring"}, {1, 2, 1}, "coin", {0, "Buckle              "}},
      {&TALLY_DETECTOR, {"Garrett"}, {4}, "Garrett", {0, "Garrett             "}},
      {&TALLY_DEPTH, {"3", "10", "12"}, {2, 1, 1}, "10", {3, ""}},
      {&TALLY_VALUE,
       {"$0-0.99", "$1-9.99", "$10-99.99", "$1,000 and more"},
       {1, 1, 1, 1},
       "$1,000 and more",
       {FINDS_DAT.fields[5].min_value(), ""}},
  };
  const Totals totals = c.FINDS.totals({"DEPTH", "VALUE"});
  for (const Case& k : cases) {
    TallyTable t = read_tally(c.store, c.FINDS, &c.FIN, *k.spec);
    ASSERT_EQ(t.code, 0) << k.spec->name;
    std::vector<std::string> groups;
    std::vector<std::int64_t> counts;
    for (const TallyLine& l : t.lines) {
      groups.push_back(l.group);
      counts.push_back(l.count);
    }
    EXPECT_EQ(groups, k.groups) << k.spec->name;
    EXPECT_EQ(counts, k.counts) << k.spec->name;
    EXPECT_EQ(t.whole.count, totals.count) << k.spec->name;
    EXPECT_EQ(t.whole.sums, totals.sums) << k.spec->name;
    ASSERT_FALSE(t.lines.empty());
    EXPECT_EQ(t.lines[0].first, k.first) << k.spec->name;
    // Sorted on a copy, which leaves t in group order.
    std::vector<TallyLine> by_value = t.lines;
    order_tally(by_value, TallyOrder::Value);
    EXPECT_EQ(by_value[0].group, k.largest) << k.spec->name;
    order_tally(by_value, TallyOrder::Count);
    // Only neighbours are compared, so groups with equal counts may come in either order.
    for (std::size_t i = 1; i < by_value.size(); ++i)
      EXPECT_GE(by_value[i - 1].count, by_value[i].count) << k.spec->name;
  }
  // The extra argument keeps only the months of that year, so the two months of 2001 drop out.
  const TallyTable months = read_tally(c.store, c.FINDS, &c.FIN, TALLY_MONTH, 2003);
  ASSERT_EQ(months.lines.size(), 1u);
  EXPECT_EQ(months.lines[0].group, "Jul 2003");
  // The bar: the largest group fills it, a small one still shows half a cell.
  TallyLine big, small;
  // The sums stand in the order DEPTH, VALUE, and the bar is measured on the second.
  big.sums = {0, 150000};
  small.sums = {0, 99};
  EXPECT_EQ(tally_bar_halves(big, 150000, 10), 20);
  EXPECT_EQ(tally_bar_halves(small, 150000, 10), 1);
}

TEST_P(TallyTest, CommandPrintsTheTableAndExitsZero) {
  AppContext& c = station();
  created_shared(c.FINDS, c.store);
  put_find(c, day_number(2001, 5, 5), "creek", "Ring", 3, 500);
  put_find(c, day_number(2001, 5, 9), "Bear Ford", "Coin", 10, 150000);
  put_find(c, day_number(2003, 7, 4), "Creek", "Buckle", 12, 2500);
  // The command runs as a process of its own, so this station lets go of the file first.
  c.FINDS.close();
  std::string env = pg() ? "DIGTALLY_DATABASE=\"" + conninfo_ + "\" " : "";
  // Returns the command's output with its error text merged in. The status is what pclose gives,
  // zero only for a clean exit, or -1 if the command could not be started.
  auto run = [&](const std::string& args, int& status) {
    const std::string cmd = "cd " + dir_ + " && " + env + DIGTALLY_BINARY + " tally " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    status = p ? pclose(p) : -1;
    return out;
  };
  int status = -1;
  // The creek row adds 5.00 and 25.00 to 30.00, averages 15.00 over two finds and holds 30 / 1530,
  // or 2.0 percent. It is spelled in lower case because the earlier of its finds is.
  EXPECT_EQ(run("--by location --csv", status),
            "LOCATION,FINDS,INCHES,VALUE,AVERAGE,SHARE\r\n"
            "Bear Ford,1,10,1500.00,1500.00,98.0\r\n"
            "creek,2,15,30.00,15.00,2.0\r\n"
            "Whole log,3,25,1530.00,510.00,100.0\r\n");
  EXPECT_EQ(status, 0);
  const std::string text = run("--by year", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(text.find("2001"), std::string::npos) << text;
  // This sum, 5.00 + 1500.00, belongs to no single find, so it can only come from the row for
  // 2001.
  EXPECT_NE(text.find("$1,505.00"), std::string::npos) << text;
  EXPECT_NE(text.find("Whole log"), std::string::npos) << text;
  run("--by weather", status);
  EXPECT_NE(status, 0);
}

DT_BOTH_ENGINES(TallyTest);

}  // namespace
}  // namespace dt::testing
