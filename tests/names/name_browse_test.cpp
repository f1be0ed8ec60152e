// The name-and-address book browse: its window, 16 names a page, the locator on the last
// name, Ctrl+P for the print-out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finds/browse_fixture.h"
#include "names/name_browse.h"
#include "runtime/screen/keys.h"

namespace dt {
namespace {

using test::BrowseTest;
using test::ScriptConsole;

constexpr int kTop = 6, kRows = 16, kLast = 10;  // screen row and column of the last names

// Stands in the order the list is expected to show, letter case ignored: smithers comes between
// Smith and Smyth, where byte order would put it after Young. The tests count by index in this
// array, so inserting a name shifts their expected pages and bar rows.
const char* kNames[] = {"Adams", "Baker", "Clark", "Davis",    "Evans", "Ford",  "Green", "Hill",
                        "Irwin", "Jones", "King",  "Lewis",    "Moore", "Nash",  "Owen",  "Price",
                        "Quinn", "Reed",  "Smith", "smithers", "Smyth", "Stone", "Young"};

class NameBrowse : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    form_.file = &AppContext::NAME;
  }
  void add_names(int n) {
    for (int i = 0; i < n; ++i) {
      // A fresh record keeps fields of the name added before from carrying over.
      st_.ctx.NAM = NamRecord{};
      st_.ctx.NAM.LNAME = kNames[i];
      st_.ctx.NAM.FNAME = "Pat";
      st_.ctx.NAM.PHONE.set_scaled(5551234567LL + i);
      st_.ctx.NAME.add();
      ASSERT_EQ(st_.ctx.store.errorcode(), 0);
    }
  }
  // The page expected when the name at index first is on top; rows past count are empty strings.
  static std::vector<std::string> names(int first, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < kRows; ++i) out.push_back(first + i < count ? kNames[first + i] : "");
    return out;
  }
};

TEST_F(NameBrowse, WindowAndPages) {
  add_names(23);
  st_.con.check([](ScriptConsole& c) {
    EXPECT_EQ(c.text(2, 20, 23), "Search by Last Name = :");
    EXPECT_EQ(c.text(4, 16, 9), "Last Name");
    EXPECT_EQ(c.text(4, 34, 10), "First Name");
    EXPECT_EQ(c.text(4, 50, 17), "Area Code & Phone");
    EXPECT_EQ(c.text(6, 34, 10), "Pat       ");
    EXPECT_EQ(c.text(6, 52, 12), "555-123-4567");
    EXPECT_EQ(c.text(23, 6, 11), "ESC to Exit");
    EXPECT_EQ(c.text(23, 33, 17), "INS to Add Record");
    EXPECT_EQ(c.text(23, 56, 15), "ENTER to Modify");
    EXPECT_EQ(c.text(24, 6, 20), "CNTL_P for Print Out");
    EXPECT_EQ(c.text(24, 33, 20), "DEL to Delete Record");
    EXPECT_EQ(c.text(24, 56, 20), "CNTL ENTER to Accept");
    EXPECT_EQ(c.shown()[0][1].ch, 0xC9);
    EXPECT_EQ(c.attr(2, 3), 0x17);
    EXPECT_EQ(column(c, kTop, kRows, kLast, 20), names(0, 23));
    // The bar: 56 columns from window column 8.
    EXPECT_EQ(c.attr(kTop, 9), 0x07);
    // The bar covers screen columns 9 to 64; column 65 and the row below keep the list's own
    // colour, 0x70.
    EXPECT_EQ(c.attr(kTop, 9 + 55), 0x07);
    EXPECT_EQ(c.attr(kTop, 9 + 56), 0x70);
    EXPECT_EQ(c.attr(kTop + 1, 9), 0x70);
  });
  // The last full page starts at 23 - 16 = 7, so PgDn moves by seven names here.
  st_.con.key(key::PgDn).advance(60).check(
      [](ScriptConsole& c) { EXPECT_EQ(column(c, kTop, kRows, kLast, 20), names(7, 23)) << "PgDn moves by up to 16"; });
  st_.con.key(key::CtrlEsc);
  run(with_test_form(NAME_ADDRESS_BROWSE));
}

TEST_F(NameBrowse, LocatorOnTheLastName) {
  add_names(23);
  st_.con.type("sm").advance(60).check([](ScriptConsole& c) {
    EXPECT_EQ(column(c, kTop, kRows, kLast, 20), names(7, 23)) << "fewer than 16 after Smith: the last page";
    // Smith has index 18 on a page that starts at 7, so the bar is on row 18 - 7 + 1 = 12.
    EXPECT_EQ(bar_row(c, kTop, kRows, 30, 0x70), 12);
  });
  // Ford has index 5 and 18 names remain from there, enough for a full page, so Ford comes first.
  st_.con.key(key::CtrlPgUp).advance(60).type("Fo").advance(60).check([](ScriptConsole& c) {
    EXPECT_EQ(column(c, kTop, kRows, kLast, 20), names(5, 23));
    EXPECT_EQ(bar_row(c, kTop, kRows, 30, 0x70), 1);
  });
  st_.con.key(key::CtrlEsc);
  run(with_test_form(NAME_ADDRESS_BROWSE));
}

// A free function has no fixture to write to, so the result goes into a global that each printing
// test clears first.
std::vector<std::string> g_printed;
void test_print(AppContext& ctx) {
  g_printed.push_back(ctx.NAM.LNAME.trimmed());
  ctx.NAME.set(NAM_NAME);  // a report reads the whole book
  // Thirty reads run past the end of 23 names, leaving file position and buffer far from where the
  // browse had them; the browse must find its page again.
  for (int i = 0; i < 30; ++i) ctx.NAME.next();
}

TEST_F(NameBrowse, CtrlPPrintsAndShowsTheSamePageAgain) {
  add_names(23);
  BrowseDef def = with_test_form(NAME_ADDRESS_BROWSE);
  def.print = test_print;
  g_printed.clear();
  // The page starts at index 7 and two Downs put the bar on row 3, which is index 9, Jones.
  st_.con.keys({key::PgDn, key::Down, key::Down, key::CtrlP}).advance(60).check([](ScriptConsole& c) {
    EXPECT_EQ(column(c, kTop, kRows, kLast, 20), names(7, 23));
    EXPECT_EQ(bar_row(c, kTop, kRows, 30, 0x70), 3);
  });
  st_.con.key(key::CtrlEsc);
  run(def);
  EXPECT_EQ(g_printed, std::vector<std::string>{"Jones"}) << "the highlighted name is in the buffer";
}

// The one hint the mouse could not click: a click on it prints as Ctrl+P does.
TEST_F(NameBrowse, ClickOnThePrintHintPrints) {
  add_names(3);
  BrowseDef def = with_test_form(NAME_ADDRESS_BROWSE);
  def.print = test_print;
  g_printed.clear();
  // Row 23 and column 8 counted from 0 are row 24 and column 9 on the screen, inside the hint that
  // starts at column 6.
  st_.con.key(key::mouse(key::Mouse::Click, 23, 8)).advance(60);  // "CNTL_P for Print Out", 0-based cell
  st_.con.key(key::CtrlEsc);
  run(def);
  EXPECT_EQ(g_printed, std::vector<std::string>{"Adams"});
}

TEST_F(NameBrowse, EmptyBookOpensTheFormAndClosesWhenItIsLeft) {
  // The form adds nothing, so the book is still empty when it is left; the browse must then close
  // and not open the form a second time. The 1 in calls is the action code for adding.
  form_.write = false;
  EXPECT_EQ(run(with_test_form(NAME_ADDRESS_BROWSE)), test::kReturned);
  EXPECT_EQ(form_.calls, std::vector<int>{1});
  EXPECT_EQ(st_.screen.open_count(), 0);
}

}  // namespace
}  // namespace dt
