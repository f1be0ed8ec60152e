// The main menu on the real start-up, in a fresh directory: its picture, its items, the ways
// out and the bar coming back to the item last chosen.
#include <gtest/gtest.h>

#include "app/app_station.h"
#include "app/main_menu.h"
#include "procedures.h"
#include "runtime/value/date.h"

namespace dt {
namespace {

using test::ScriptConsole;

// After the full-screen clear the 22x43 menu lands at screen rows 2-23, columns 19-61.
constexpr int kTop = 2, kLeft = 19;
// Menu coordinates count from 1, hence the subtraction: srow(1) is screen row 2 and srow(22) is
// row 23.
int srow(int r) { return kTop + r - 1; }
int scol(int c) { return kLeft + c - 1; }

struct Item {
  int row, col;
  const char* text;
  void (*procedure)(AppContext&);
};
// The order is that of the menu's actions, and the position in this table is the item number that
// bar_item() returns and the Down-key counts rely on. Quit has no procedure, which the tests below
// use to tell it apart.
const Item kItems[] = {
    {6, 9, "Show Treasures Found By Date", SHO_DATE},
    {7, 7, "Show Treasures Found By Location", SHO_LOCATION},
    {8, 9, "Show Treasures Found By Item", SHO_FIND},
    {9, 4, "Show Treasures Found By Detector Used", SHO_DETECTOR},
    {10, 8, "Show Treasures Found By Depth", SHO_DEPTH},
    {11, 11, "Show Treasures By Value", SHOW_VALUE},
    {13, 12, "Print Treasure Reports", REPORTS},
    {15, 11, "Name & Address Database", NAME_ADDRESS},
    {17, 21, "Quit", nullptr},
    {19, 13, "Program Information", INFOMENU},
};

// The item under the bar (1-based), 0 when none or more than one shows it.
int bar_item(const ScriptConsole& c) {
  // Only the first cell of each text is examined. A second hit turns `found` to -1, which counts
  // as true and so stays -1 for any further hit; the return maps it to 0.
  int found = 0;
  for (int i = 0; i < 10; ++i)
    if (c.attr(srow(kItems[i].row), scol(kItems[i].col)) == 0xF0) found = found ? -1 : i + 1;
  return found < 0 ? 0 : found;
}

class MainMenuTest : public test::AppDirTest {};

TEST_F(MainMenuTest, FrameTextsDateItemsAndColours) {
  test::AppStation st(dir_);
  st.con.set_today(day_number(2026, 12, 23));
  // The expectations sit in a callback, which would fail nothing if the script never reached it.
  // The flag proves that it ran.
  bool seen = false;
  st.con.key(key::Enter).check([&](ScriptConsole& c) {
    seen = true;
    EXPECT_EQ(c.text(srow(2), scol(12), 8), "DIGTALLY");
    EXPECT_EQ(c.text(srow(2), scol(22), 9), "Main Menu");
    EXPECT_EQ(c.text(srow(3), scol(19), 8), "12/23/26");
    EXPECT_EQ(c.text(srow(21), scol(7), 31), "Press F1 for HELP at any Screen");
    // Reads 40 columns from the item's start and requires the text at offset 0, so a shifted item
    // fails while whatever follows it is ignored.
    for (const Item& it : kItems) EXPECT_EQ(c.text(srow(it.row), scol(it.col), 40).find(it.text), 0u) << it.text;
    EXPECT_EQ(bar_item(c), 1);

    // Frame: double outline, single separators joined to the double sides.
    EXPECT_EQ(c.text(srow(1), scol(1), 1), "\xC9");
    EXPECT_EQ(c.text(srow(1), scol(43), 1), "\xBB");
    EXPECT_EQ(c.text(srow(22), scol(1), 1), "\xC8");
    EXPECT_EQ(c.text(srow(22), scol(43), 1), "\xBC");
    for (int r = 2; r <= 21; ++r) {
      // Separator rows have side pieces that join the single line to the double frame (0xC7 and
      // 0xB6 in code page 437); the other rows have the plain double side, 0xBA.
      const bool sep = r == 5 || r == 12 || r == 14 || r == 16 || r == 18 || r == 20;
      EXPECT_EQ(c.text(srow(r), scol(1), 1), sep ? "\xC7" : "\xBA") << r;
      EXPECT_EQ(c.text(srow(r), scol(43), 1), sep ? "\xB6" : "\xBA") << r;
      if (sep) {
        EXPECT_EQ(c.text(srow(r), scol(2), 41), std::string(41, '\xC4')) << r;
      }
    }

    // Every cell light grey on blue but the hint strip and the bar; nothing around it.
    const Item& first = kItems[0];
    for (int r = 1; r <= 22; ++r)
      for (int col = 1; col <= 43; ++col) {
        // Later conditions override earlier ones. The hint strip is the 31-character text plus one
        // cell on each side, columns 6 to 38; the bar covers exactly the 28 characters of the
        // first item.
        int want = 0x17;
        if (r == 21 && col >= 6 && col <= 38) want = 0x70;
        if (r == first.row && col >= first.col && col < first.col + 28) want = 0xF0;
        // A fatal assertion stops at the first wrong cell instead of reporting up to 946 of them.
        // It leaves only the callback.
        ASSERT_EQ(c.attr(srow(r), scol(col)), want) << r << "," << col;
      }
    for (int r : {1, 24, 25}) EXPECT_EQ(c.row_text(r), std::string(80, ' ')) << r;
    EXPECT_EQ(c.attr(25, 80), 0x07);
    EXPECT_FALSE(c.cursor_visible());
  });
  EXPECT_EQ(st.run([&] { FINDS(st.ctx); }), test::kReturned);
  EXPECT_TRUE(seen);
}

TEST_F(MainMenuTest, EveryItemCallsItsProcedure) {
  const MenuDef& m = main_menu();
  // Must be fatal, because the loop below indexes both lists with the same counter.
  ASSERT_EQ(m.actions.size(), std::size(kItems));
  EXPECT_EQ(m.screen.help, "MENU");
  for (std::size_t i = 0; i < std::size(kItems); ++i)
    EXPECT_EQ(m.actions[i].procedure, kItems[i].procedure) << kItems[i].text;
}

TEST_F(MainMenuTest, WaysOut) {
  struct Case {
    const char* what;
    std::vector<int> keys;
  };
  // By the arrows, eight Down keys lead from item 1 to Quit, item 9. The welcome screen takes the
  // first key of every row.
  const Case kCases[] = {
      {"Esc on the menu", {key::Enter, key::Esc}},
      {"Ctrl+Esc on the menu", {key::Enter, key::CtrlEsc}},
      {"Quit by its letter", {key::Enter, 'q', key::Enter}},
      {"Quit by the arrows",
       {key::Enter, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down,
        key::Enter}},
      {"Ctrl+Enter on Quit", {key::Enter, 'Q', key::CtrlEnter}},
      {"Ctrl+Enter on the welcome screen, Esc on the menu", {key::CtrlEnter, key::Esc}},
      // The menu ends the program before it takes a key.
      {"Esc on the welcome screen", {key::Esc}},
      {"Ctrl+Esc on the welcome screen", {key::CtrlEsc}},
  };
  for (const auto& c : kCases) {
    test::AppStation st(dir_);
    for (int k : c.keys) st.con.key(k);
    // One key more than the way out needs. The keys_read() comparison then shows that the program
    // stopped exactly at the last key of the case.
    st.con.key(key::Enter);  // must stay unread
    EXPECT_EQ(st.run([&] { FINDS(st.ctx); }), test::kReturned) << c.what;
    EXPECT_EQ(st.con.keys_read(), static_cast<int>(c.keys.size())) << c.what;
    EXPECT_EQ(st.screen.open_count(), 0) << c.what;
  }
}

// One find and one name, so the browses open on a page with their locator.
void seed(const std::string& dir) {
  // This station lives only inside the function, so it is gone before the test starts its own on
  // the same directory.
  test::AppStation st(dir);
  AppContext& c = st.ctx;
  for (RecordFile* f : {&c.FINDS, &c.NAME, &c.LOCATION, &c.ITEM, &c.DETECTOR, &c.DEPTH}) {
    f->create();
    f->share();
  }
  c.FIN.DATE = day_number(1992, 1, 5);
  c.FIN.LOCATION = "Beach";
  c.FIN.FIND = "Coin";
  c.FIN.DETECTOR = "Garrett";
  c.FINDS.add();
  c.NAM.LNAME = "Smith";
  c.NAME.add();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
}

TEST_F(MainMenuTest, NoCursorShowsOnTheMenuAfterCtrlEscFromAScreenThatShowedOne) {
  seed(dir_);
  for (const Item& it : kItems) {
    if (!it.procedure) continue;
    test::AppStation st(dir_);
    bool checked = false;
    st.con.key(key::Enter);
    // Item n needs n - 1 Down keys, so the third item gets two.
    for (int i = 1; i < static_cast<int>(&it - kItems) + 1; ++i) st.con.key(key::Down);
    st.con.key(key::Enter)
        .key(key::CtrlEsc)
        .check([&](ScriptConsole& c) {
          checked = true;
          // The bar must be back on the item just left, which also proves that Ctrl+Esc returned
          // to the main menu and not to some screen between.
          EXPECT_EQ(bar_item(c), static_cast<int>(&it - kItems) + 1) << it.text;
          EXPECT_FALSE(c.cursor_visible())
              << it.text << " left its cursor at row " << c.cursor_row() << ", column " << c.cursor_col();
        })
        .key(key::Esc);
    EXPECT_EQ(st.run([&] { FINDS(st.ctx); }), test::kReturned) << it.text;
    EXPECT_TRUE(checked) << it.text;
  }
}

TEST_F(MainMenuTest, LetterJumpCtrlEnterBarReturnAndDateRefresh) {
  test::AppStation st(dir_);
  const std::int32_t today = day_number(2026, 12, 31);
  st.con.set_today(today);
  // Each `bar` check appends the highlighted item and the displayed date, so one index in both
  // lists refers to the same moment.
  std::vector<int> bars;
  std::vector<std::string> dates;
  int info_menus = 0;
  auto bar = [&](ScriptConsole& c) {
    bars.push_back(bar_item(c));
    dates.push_back(c.text(srow(3), scol(19), 8));
  };
  auto in_info = [&](ScriptConsole& c) { info_menus += c.dump().find("Information") != std::string::npos; };
  st.con.key(key::Enter)
      .check(bar)
      .key('p')  // -> Print Treasure Reports
      .check(bar)
      .key('P')  // -> Program Information
      .check(bar)
      .key(key::Enter)  // opens the information menu
      .check(in_info)
      .check([&](ScriptConsole& c) { c.set_today(today + 1); })  // midnight passes meanwhile
      .key(key::Esc)
      .check(bar)
      .key(key::CtrlEnter)  // the highlighted item again
      .check(in_info)
      .key(key::Esc)
      .check(bar)
      .key('s')  // wraps round to the first item
      .check(bar)
      .key(key::Home)
      .check(bar)
      .key(key::End)
      .check(bar)
      .key(key::Up)
      .check(bar)
      .key(key::Esc);
  EXPECT_EQ(st.run([&] { FINDS(st.ctx); }), test::kReturned);
  // In order: the menu opens on 1, 'p' goes to 7 and 'P' to 10, two returns stay on 10, 's' wraps
  // to 1, Home stays there, End goes to 10 and Up to 9.
  EXPECT_EQ(bars, (std::vector<int>{1, 7, 10, 10, 10, 1, 1, 10, 9}));
  EXPECT_EQ(dates.front(), "12/31/26");
  // Index 3 is the first look after the information menu closed, with the date moved on by a day.
  // A one-digit month is padded with a blank.
  EXPECT_EQ(dates[3], " 1/01/27");
  EXPECT_EQ(info_menus, 2);
  EXPECT_TRUE(st.con.script_done());
}

}  // namespace
}  // namespace dt
