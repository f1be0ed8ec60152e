// The tally of each finds browse on the screen: its first rows, the whole-log row equal to
// the browse's totals, Tab's orders, the locator only in group order, Enter putting the
// browse on the group's first find; and its print-out.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "finds/browse_fixture.h"
#include "finds/browses.h"
#include "runtime/screen/keys.h"
#include "runtime/value/date.h"

namespace dt {
namespace {

using test::BrowseTest;
using test::ScriptConsole;

class TallyScreenTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    add_find(day_number(2001, 5, 5), "creek", "Ring", "Garrett", 3, 500);
    add_find(day_number(2001, 5, 9), "Bear Ford", "Coin", "Minelab", 10, 150000);
    add_find(day_number(2001, 2, 1), "CREEK", "coin", "Garrett", 3, 99);
    add_find(day_number(2003, 7, 4), "Creek", "Buckle", "Garrett", 12, 2500);
  }
};

TEST_F(TallyScreenTest, EachBrowsesTally) {
  struct Case {
    const BrowseDef* def;
    int totals_col;                   // the browse's total value field
    const char* heading;              // of the group column
    std::vector<std::string> groups;  // in group order
    const char* largest;              // first after Tab
    std::vector<int> enters;          // Enter lands (the date tally: a year, then its month)
    std::string lands;                // the browse's key column under the bar afterwards
  };
  const Case kCases[] = {
      {&SHO_DATE_BROWSE,
       64,
       "Year",
       {"2001", "2003"},
       "2001",
       {key::Enter, key::Enter},
       format_date(day_number(2001, 2, 1))},
      {&SHO_LOCATION_BROWSE, 61, "Location", {"Bear Ford", "CREEK"}, "Bear Ford", {key::Enter}, "Bear Ford"},
      {&SHO_FIND_BROWSE, 61, "Item", {"Buckle", "coin", "Ring"}, "coin", {key::Enter}, "coin"},
      {&SHO_DETECTOR_BROWSE, 63, "Detector", {"Garrett", "Minelab"}, "Minelab", {key::Enter}, "Minelab"},
      {&SHO_DEPTH_BROWSE, 63, "Depth", {"3", "10", "12"}, "10", {key::Enter}, "10"},
      {&SHOW_VALUE_BROWSE,
       64,
       "Value",
       {"$0-0.99", "$1-9.99", "$10-99.99", "$1,000 and more"},
       "$1,000 and more",
       {key::Enter},
       "$1500.00"},
  };
  for (const Case& k : kCases) {
    std::string browse_total;
    const int beeps = st_.con.beeps();
    st_.con.check([&](ScriptConsole& c) { browse_total = c.text(24, k.totals_col, 15); });
    st_.con.key(key::CtrlT).check([&](ScriptConsole& c) {
      EXPECT_EQ(test::trimmed(c.text(5, 2, 20)), k.heading);
      EXPECT_EQ(column(c, 7, static_cast<int>(k.groups.size()), 2, 20), k.groups) << k.heading;
      EXPECT_EQ(test::trimmed(c.text(7 + static_cast<int>(k.groups.size()), 2, 20)), "") << k.heading;
      // The whole-log row: the four finds and the browse's own total value.
      EXPECT_EQ(test::trimmed(c.text(23, 2, 20)), "Whole log");
      EXPECT_EQ(test::trimmed(c.text(23, 22, 8)), "4");
      EXPECT_EQ(c.text(23, 40, 15), browse_total) << k.heading;
      EXPECT_EQ(bar_row(c, 7, 15, 40, 0x70), 1);
    });
    st_.con.key(key::Tab).check([&](ScriptConsole& c) {
      EXPECT_EQ(test::trimmed(c.text(4, 50, 29)), "Order: Total Value");
      EXPECT_EQ(test::trimmed(c.text(7, 2, 20)), k.largest) << k.heading;
      EXPECT_EQ(c.shown()[6][66].ch, 0xDB) << "the largest group's bar is full";
      EXPECT_EQ(c.shown()[6][77].ch, 0xDB) << "the largest group's bar is full";
    });
    st_.con.type("a").advance(60);  // the locator is for group order only
    for (int e : k.enters) st_.con.key(e);
    st_.con.check([&](ScriptConsole& c) {
      EXPECT_EQ(c.text(2, 2, 10).find("Tally"), std::string::npos) << "the tally is closed";
      const int row = bar_row(c, 7, 15, 40, 0x70);
      ASSERT_GT(row, 0) << k.heading;
      EXPECT_EQ(test::trimmed(c.text(6 + row, 2, static_cast<int>(k.lands.size()))), test::trimmed(k.lands))
          << k.heading;
      EXPECT_EQ(c.beeps(), beeps + 1) << k.heading;
    });
    st_.con.key(key::CtrlEsc);
    run(*k.def);
  }
}

TEST_F(TallyScreenTest, OrdersLocatorAndEscape) {
  st_.con.key(key::CtrlT).type("cr").advance(60).check([](ScriptConsole& c) {
    EXPECT_EQ(bar_row(c, 7, 15, 40, 0x70), 2) << "typed text finds its group, case aside";
    EXPECT_EQ(test::trimmed(c.text(4, 11, 20)), "cr");
  });
  st_.con.key(key::Tab).key(key::Tab).check([](ScriptConsole& c) {
    EXPECT_EQ(test::trimmed(c.text(4, 50, 29)), "Order: Number of Finds");
    EXPECT_EQ(test::trimmed(c.text(7, 2, 20)), "CREEK");
    EXPECT_EQ(test::trimmed(c.text(7, 22, 8)), "3");
  });
  st_.con.key(key::Tab).check([](ScriptConsole& c) {
    EXPECT_EQ(test::trimmed(c.text(4, 50, 29)), "Order: Location");
    EXPECT_EQ(test::trimmed(c.text(7, 2, 20)), "Bear Ford");
  });
  st_.con.key(key::Esc).check([](ScriptConsole& c) {
    EXPECT_EQ(c.text(2, 25, 32), "Show Treasures Found By Location") << "Esc leaves the tally for its browse";
  });
  st_.con.key(key::CtrlEsc);
  run(SHO_LOCATION_BROWSE);
}

// Faults of the tally mended: each shown text as it was and as it is.
TEST_F(TallyScreenTest, MendedFaultsShowTheirNewText) {
  // 67.25 over three finds: 22.4166... was shown truncated.
  for (long cents : {2000L, 2000L, 2725L}) add_find(day_number(2002, 3, 1), "Dune", "Coin", "Garrett", 1, cents);
  struct Case {
    const char* name;
    const BrowseDef* def;
    std::vector<int> keys;
    int row, col, width;
    const char* before;
    const char* after;
  };
  const Case kCases[] = {
      {"average rounded", &SHO_LOCATION_BROWSE, {key::CtrlT}, 9, 55, 11, "     $22.41", "     $22.42"},
      {"a year's Enter hint",
       &SHO_DATE_BROWSE,
       {key::CtrlT},
       24,
       18,
       20,
       "ENTER to Show Finds ",
       "ENTER to Show Months"},
      {"a month's Enter hint",
       &SHO_DATE_BROWSE,
       {key::CtrlT, key::Enter},
       24,
       18,
       20,
       "ENTER to Show Finds ",
       "ENTER to Show Finds "},
      {"the months end with the year's row",
       &SHO_DATE_BROWSE,
       {key::CtrlT, key::Enter},
       9,
       2,
       28,
       "                            ",
       "Total of 2001              3"},
      {"the year's row after Tab too",
       &SHO_DATE_BROWSE,
       {key::CtrlT, key::Enter, key::Tab},
       9,
       2,
       20,
       "                    ",
       "Total of 2001       "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int k : c.keys) st_.con.key(k);
    st_.con.check([&](ScriptConsole& con) {
      EXPECT_EQ(con.text(c.row, c.col, c.width), c.after) << "was: " << c.before << "\n" << con.dump();
    });
    st_.con.key(key::CtrlEsc);
    run(*c.def);
  }
}

// Enter on the year's row goes back to the list on the year's first find.
TEST_F(TallyScreenTest, EnterOnTheYearsRowLandsOnItsFirstFind) {
  st_.con.keys({key::CtrlT, key::Enter, key::Down, key::Down, key::Enter}).check([](ScriptConsole& c) {
    EXPECT_EQ(c.text(2, 2, 10).find("Tally"), std::string::npos) << "the tally is closed";
    const int row = bar_row(c, 7, 15, 40, 0x70);
    ASSERT_GT(row, 0);
    EXPECT_EQ(test::trimmed(c.text(6 + row, 2, 8)), test::trimmed(format_date(day_number(2001, 2, 1))));
  });
  st_.con.key(key::CtrlEsc);
  run(SHO_DATE_BROWSE);
}

// Ctrl+P prints the rows in the order shown, through the printer check.
TEST_F(TallyScreenTest, CtrlPPrintsTheTallyAsShown) {
  st_.ctx.printer = dir_ + "/tally.prn";
  // Enter passes the printer check; a key typed after it would reach the report (Ctrl+Esc
  // stops it), so the script lets time pass first, as a user reading the paper would.
  st_.con.key(key::CtrlT).key(key::Tab).key(key::CtrlP).key(key::Enter).advance(1).check([](ScriptConsole& c) {
    EXPECT_NE(c.text(2, 1, 80).find("Tally of Treasures"), std::string::npos) << "back on the tally";
  });
  run(SHO_LOCATION_BROWSE);
  std::ifstream in(st_.ctx.printer, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const auto bear = bytes.find("Bear Ford"), creek = bytes.find("CREEK");
  ASSERT_NE(bear, std::string::npos) << bytes;
  ASSERT_NE(creek, std::string::npos) << bytes;
  EXPECT_LT(bear, creek) << "the order by value, as shown";
  EXPECT_NE(bytes.find("Treasures Tallied By Location"), std::string::npos);
  EXPECT_NE(bytes.find("Whole log"), std::string::npos);
  EXPECT_NE(bytes.find("PAGE   1"), std::string::npos);
  EXPECT_EQ(bytes.back(), '\r');
}

}  // namespace
}  // namespace dt
