// The six finds browses one by one: their screens, columns and colours, and how each
// locator turns its text into a key value.
#include <gtest/gtest.h>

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

// The expected screen positions of one browse. Columns count from 1, as text() and attr() take
// them. kLayouts fills the members by position, so a member added or moved here means changing all
// six entries in step.
struct Layout {
  // Names the browse in failure messages, and also picks the expected first row: the test compares
  // it with "SHO_LOCATION", so changing that entry's name changes what is expected.
  const char* name;
  const BrowseDef* def;
  int title_col;
  const char* title;
  int prompt_col;
  const char* prompt;
  int colon;
  // A name ending in _h is the column of a heading on row 5, one ending in _f that of the cell
  // below it; location, item and detector have one column for both. The two differ where heading
  // and cell end together: by depth, "Date" starts at 9 and the eight-character date at 5, both
  // ending at 12.
  int date_h, date_f, location, item, detector, depth_h, depth_f, value_h, value_f;
  int enter, change, esc, exit;
  const char* exit_text;
  // Rows 23 and 24 share the label and totals columns; the divider is checked on row 23.
  int label, totals, divider;
  // Unsigned because 0xB3 and 0xBA lie above 127: in a signed char they would be negative, and the
  // braces in kLayouts would reject them as narrowing.
  unsigned char divider_char;
};

const Layout kLayouts[] = {
    {"SHO_DATE",
     &SHO_DATE_BROWSE,
     27,
     "Show Treasures Found By Date",
     22,
     "Search for Item by Date Found",
     51,
     2,
     2,
     11,
     27,
     48,
     67,
     69,
     75,
     72,
     24,
     29,
     20,
     24,
     "to EXIT or Go Back",
     47,
     64,
     42,
     0xB3},
    {"SHO_LOCATION",
     &SHO_LOCATION_BROWSE,
     25,
     "Show Treasures Found By Location",
     24,
     "Search for LOCATION",
     43,
     18,
     18,
     2,
     27,
     48,
     67,
     69,
     75,
     72,
     24,
     29,
     19,
     23,
     "to EXIT or Go Back",
     44,
     61,
     41,
     0xBA},
    {"SHO_FIND",
     &SHO_FIND_BROWSE,
     27,
     "Show Treasures Found By Item",
     23,
     "Search for ITEM",
     38,
     23,
     23,
     32,
     2,
     48,
     67,
     69,
     75,
     72,
     23,
     28,
     18,
     22,
     "to EXIT or Go Back",
     44,
     61,
     40,
     0xBA},
    {"SHO_DETECTOR",
     &SHO_DETECTOR_BROWSE,
     23,
     "Show Treasures Found By Detector Used",
     19,
     "Search by DETECTOR Used",
     42,
     23,
     23,
     32,
     48,
     2,
     67,
     69,
     75,
     72,
     22,
     27,
     18,
     22,
     "to Exit or Go Back",
     46,
     63,
     40,
     0xBA},
    {"SHO_DEPTH",
     &SHO_DEPTH_BROWSE,
     27,
     "Show Treasures Found By Depth",
     27,
     "Search for Items by DEPTH",
     53,
     9,
     5,
     14,
     30,
     51,
     2,
     2,
     72,
     72,
     22,
     27,
     18,
     22,
     "to Exit or Go Back",
     46,
     63,
     40,
     0xBA},
    {"SHOW_VALUE",
     &SHOW_VALUE_BROWSE,
     26,
     "Show Treasures Listed By Value",
     21,
     "Search for Item based on VALUE",
     52,
     11,
     11,
     20,
     36,
     57,
     75,
     78,
     2,
     2,
     22,
     27,
     19,
     23,
     "to Exit or Go Back",
     47,
     64,
     41,
     0xBA},
};

TEST_F(BrowseTest, ScreensOfTheSixBrowses) {
  // The two finds are chosen so that one expectation serves nearly all orders: this one has the
  // earlier date, the item and detector that sort first, and the smaller depth and value. Only its
  // location, Old Mill, sorts behind Creek Bed. The totals follow from both: 7 + 12 = 19 inches,
  // and 1250 + 123456 = 124706 cents, shown as $1,247.06.
  add_find(69035 + 4, "Old Mill", "Wheat Penny", "Garrett ACE", 7, 1250);
  add_find(69035 + 9, "Creek Bed", "Wire Buckle", "Minelab X", 12, 123456);
  for (const Layout& l : kLayouts) {
    // The check is queued here and runs inside run() below, once the browse has drawn. It may hold
    // l by reference because run() returns within the same turn of the loop.
    st_.con.check([&](ScriptConsole& c) {
      // Compares as many cells as the wanted text has characters, so blanks inside the quotes
      // count: they prove that a cell is filled to its width or aligned to the right.
      auto at = [&](int row, int col, const std::string& want) {
        EXPECT_EQ(c.text(row, col, static_cast<int>(want.size())), want) << l.name << " at " << row << "," << col;
      };
      at(2, l.title_col, l.title);
      at(4, l.prompt_col, l.prompt);
      at(4, l.colon, ":");
      EXPECT_EQ(c.attr(4, l.prompt_col), 0x1B) << l.name;
      EXPECT_EQ(c.attr(4, l.colon + 1), 0x1B) << l.name << ": the locator field";
      at(5, l.date_h, "Date");
      at(5, l.location, "Location");
      at(5, l.item, "Item");
      at(5, l.detector, "Detector");
      at(5, l.depth_h, "Depth");
      at(5, l.value_h, "Value");
      // The first row in the locator's key order: Old Mill by date, location, ... alike,
      // except that Creek Bed comes first by location.
      const bool creek_first = std::string(l.name) == "SHO_LOCATION";
      at(7, l.date_f, format_date(69035 + (creek_first ? 9 : 4)));
      at(7, l.location, creek_first ? "Creek Bed      " : "Old Mill       ");
      at(7, l.item, test::padded(creek_first ? "Wire Buckle" : "Wheat Penny", 20));
      at(7, l.detector, test::padded(creek_first ? "Minelab X" : "Garrett ACE", 20));
      at(7, l.depth_f, creek_first ? "12" : " 7");
      at(7, l.value_f, creek_first ? "$1234.56" : "  $12.50");
      at(23, 3, "INS");
      at(23, 6, " to Add");
      at(23, l.enter, "ENTER");
      at(23, l.change, " to Change");
      at(23, l.label, "Total Inches Dug");
      at(23, l.totals, "             19");
      at(24, 3, "DEL");
      at(24, 6, " to Delete");
      at(24, l.esc, "ESC");
      at(24, l.exit, l.exit_text);
      EXPECT_EQ(c.attr(24, l.exit), 0x1B) << l.name;
      at(24, l.label, "Total Value");
      at(24, l.totals, "      $1,247.06");
      // Frame, dividers and colours; the bar is the swapped colours over 78 columns.
      EXPECT_EQ(c.shown()[0][0].ch, 0xC9) << l.name;
      EXPECT_EQ(c.shown()[5][0].ch, 0xCC) << l.name;
      // shown() counts rows and columns from 0 while the layout counts from 1, hence index 22 for
      // row 23 and the 1 taken off the column.
      EXPECT_EQ(c.shown()[22][l.divider - 1].ch, l.divider_char) << l.name;
      EXPECT_EQ(c.attr(2, 2), 0x1F) << l.name;
      EXPECT_EQ(c.attr(7, 1), 0x1F) << l.name;
      // Columns 2 and 79 are the two ends of the bar, which stands on the first row when the
      // browse opens; column 1 is frame and keeps its own colour.
      EXPECT_EQ(c.attr(7, 2), 0x07) << l.name;
      EXPECT_EQ(c.attr(7, 79), 0x07) << l.name;
      EXPECT_EQ(c.attr(8, 2), 0x70) << l.name;
      EXPECT_EQ(c.attr(22, 2), 0x70) << l.name;
    });
    // Ends the browse so that run() returns. It has to be queued after the check, or the screen
    // would be gone before it was looked at.
    st_.con.key(key::CtrlEsc);
    run(*l.def);
  }
}

TEST_F(BrowseTest, CountBoxOfTheBrowseByDate) {
  // Twelve finds give a count of two digits, which shows the padding with zeros to seven places.
  for (int i = 0; i < 12; ++i) add_find(69035 + i, "Park", "Token", "Tesoro", 1, 5);
  st_.con.check([](ScriptConsole& c) {
    EXPECT_EQ(c.text(2, 62, 17), "Number of Entries");
    EXPECT_EQ(c.text(3, 67, 7), "0000012");
    EXPECT_EQ(c.shown()[0][59].ch, 0xCB);  // the box joins the frame
    EXPECT_EQ(c.shown()[3][79].ch, 0xB9);
  });
  st_.con.key(key::CtrlEsc);
  run(SHO_DATE_BROWSE);
}

// Several finds per browse; typing a text and pausing puts the bar on the row of `lands`.
TEST_F(BrowseTest, LocatorConversions) {
  struct Case {
    const BrowseDef* def;
    const char* typed;
    const char* shown;  // the locator field afterwards
    // Counted from 1 at the top of the table, as bar_row() returns it; 0 there means that no bar
    // was found.
    int row;            // of the find it lands on (all finds fit on the page)
  };
  // The rows follow from the arrays below. "12.5" is 1250 cents, the third find, while "$12.49" is
  // 1249, the second, so the dollar sign is skipped and the cents count. "be" and "Be" both reach
  // Bead, so case makes no difference.
  const Case kCases[] = {
      {&SHO_DEPTH_BROWSE, "123", "12", 3},  // two characters at most
      {&SHO_DEPTH_BROWSE, "1", "1 ", 1},           {&SHO_DEPTH_BROWSE, "99", "99", 5},
      {&SHO_LOCATION_BROWSE, "Be", "Be", 3},       {&SHO_LOCATION_BROWSE, "be", "be", 3},
      {&SHO_FIND_BROWSE, "Be", "Be", 3},           {&SHO_DETECTOR_BROWSE, "BEAST", "BEAST", 4},
      {&SHOW_VALUE_BROWSE, "12.5", "12.5", 3},     {&SHOW_VALUE_BROWSE, "$12.49", "$12.49", 2},
      {&SHO_DATE_BROWSE, "3/15/91", "3/15/91", 3}, {&SHO_DATE_BROWSE, "3/16/91", "3/16/91", 4},
  };
  // The five arrays run in parallel and each ascends, so find i stands on row i + 1 in all six
  // orders. The words ascend only when case is ignored: by character code, bat would come after
  // Cow.
  const char* words[] = {"Ant", "bat", "Bead", "beast", "Cow"};
  const int depths[] = {1, 5, 12, 40, 99};
  const long cents[] = {100, 1249, 1250, 30000, 50000};
  const auto d = parse_date("3/15/91", st_.con.today());
  ASSERT_TRUE(d);
  const std::int32_t dates[] = {*d - 40, *d - 1, *d, *d + 1, *d + 2};
  for (int i = 0; i < 5; ++i) add_find(dates[i], words[i], words[i], words[i], depths[i], cents[i]);
  for (const Case& c : kCases) {
    const BrowseLocator& loc = c.def->locator;
    // The search starts after a pause in typing, so the clock is moved on before the bar is
    // checked.
    st_.con.type(c.typed).advance(60).check([&](ScriptConsole& con) {
      EXPECT_EQ(test::trimmed(con.text(loc.row, loc.col, loc.width)), test::trimmed(c.shown)) << c.typed;
      EXPECT_EQ(bar_row(con, 7, 15, 40, 0x70), c.row) << c.typed;
    });
    st_.con.key(key::CtrlEsc);
    run(*c.def);
  }
}

// DIGTALLY_DATES=dmy and DIGTALLY_MONEY: the browse's columns and totals in the same cells,
// and the locator reads the day first.
TEST_F(BrowseTest, TheUsersOwnDateAndMoneyInTheSameColumns) {
  // 12 April and 3 May: both days also pass as months, so a mix-up of the two orders would give a
  // valid but different date.
  add_find(day_number(1992, 4, 12), "Old Mill", "Wheat Penny", "Garrett ACE", 7, 1250);
  add_find(day_number(1992, 5, 3), "Creek Bed", "Wire Buckle", "Minelab X", 12, 123456);
  struct Case {
    char sign;
    const char* value;
    const char* total;
  };
  // The literals are split after \x9C because a hex escape takes in all hex digits that follow,
  // and would swallow the digits of the amount. With sign 0 a blank stands in its place, so values
  // stay 8 wide and totals 15.
  const Case kCases[] = {{'\x9C',
                          "  \x9C"
                          "12.50",
                          "      \x9C"
                          "1,247.06"},
                         {0, "   12.50", "       1,247.06"}};
  for (const Case& c : kCases) {
    st_.ctx.style = {.dates = DateOrder::Dmy, .money_sign = c.sign};
    st_.screen.set_style(st_.ctx.style);
    st_.con.check([&](ScriptConsole& con) {
      EXPECT_EQ(con.text(7, 2, 8), "12/04/92");
      EXPECT_EQ(con.text(8, 2, 8), " 3/05/92");
      EXPECT_EQ(con.text(7, 72, 8), c.value);
      EXPECT_EQ(con.text(24, 64, 15), c.total);
    });
    // Day first this is 3 May, the second find. Month first it would be 5 March, a date neither
    // find has.
    st_.con.type("3/5/92").advance(60).check([](ScriptConsole& con) { EXPECT_EQ(bar_row(con, 7, 15, 40, 0x70), 2); });
    st_.con.key(key::CtrlEsc);
    run(SHO_DATE_BROWSE);
  }
}

// A form left without writing may leave anything in the buffer; the search still lands on
// the first find of the typed date.
TEST_F(BrowseTest, SearchIgnoresWhatAFormLeftInTheBuffer) {
  const auto d = parse_date("6/01/91", st_.con.today());
  ASSERT_TRUE(d);
  add_find(*d - 5, "Before", "Coin", "Tesoro", 3, 100);
  // Three finds share the date and differ by location, so they fill rows 2 to 4 between Before and
  // After.
  for (const char* loc : {"Alpha", "Middle", "Omega"}) add_find(*d, loc, "Coin", "Tesoro", 3, 100);
  add_find(*d + 5, "After", "Coin", "Tesoro", 3, 100);
  // The form fills the buffer and returns without calling put(), so these values stay in FIN but
  // never reach the file. Were "Zzzz" to take part in the next search, it would sort behind Omega
  // and miss Alpha.
  form_.write = false;
  form_.fill = [](AppContext& c) {
    c.FIN.LOCATION = "Zzzz";
    c.FIN.DEPTH.set_scaled(99);
  };
  st_.con.keys({key::Down, key::Enter}).advance(60).type("6/01/91").advance(60).check([](ScriptConsole& c) {
    EXPECT_EQ(bar_row(c, 7, 15, 40, 0x70), 2);
    EXPECT_EQ(test::trimmed(c.text(8, 11, 15)), "Alpha");
  });
  st_.con.key(key::CtrlEsc);
  run(with_test_form(SHO_DATE_BROWSE));
  // One call with action 2, a change, proves that the form really ran and left its values behind
  // before the search.
  EXPECT_EQ(form_.calls, std::vector<int>{2});
}

// Each pause of half a second searches again with the text typed so far.
TEST_F(BrowseTest, EveryPauseSearchesWithTheTextSoFar) {
  for (const char* loc : {"Ash", "Bay", "Bell", "Berry", "Cliff"}) add_find(69035, loc, "Coin", "Tesoro", 1, 100);
  // The row is captured by value because the check runs later, inside run(), when the parameter of
  // bar_on no longer exists.
  auto bar_on = [](int row) { return [row](ScriptConsole& c) { EXPECT_EQ(bar_row(c, 7, 15, 40, 0x70), row); }; };
  st_.con.type("B").advance(60).check(bar_on(2));
  st_.con.type("e").advance(60).check(bar_on(3));
  st_.con.type("r").advance(60).check(bar_on(4));
  // Backspace leaves "Be", and the bar goes back up from Berry to Bell: the search goes by the
  // whole text and not onward from the bar.
  st_.con.key(key::Backspace).advance(60).check(bar_on(3));
  st_.con.key(key::CtrlEsc);
  run(SHO_LOCATION_BROWSE);
}

}  // namespace
}  // namespace dt
