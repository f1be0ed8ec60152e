// Virtual screen, windows and descriptors: placement, drawing, save/restore, bindings.
#include <gtest/gtest.h>

#include <stdexcept>

#include "harness/script_console.h"
#include "runtime/screen/screen.h"
#include "runtime/value/date.h"

namespace dt {
namespace {

// The separator is single but meets a double frame, so it names both line styles and can draw
// joined ends. The text with a NUL needs an explicit length, since a plain literal would end at
// the A.
constexpr Element kBoxEls[] = {
    box(1, 1, 6, 20, Line::Double, 0x1F),
    hline(3, 1, 20, Line::Single, Line::Double, 0x1F),
    text(2, 3, "Hello", 0x1E),
    text(4, 3, std::string_view("A\0C", 3), kKeepAttr),
    fill(5, 2, 1, 4, 0x4F),
};
constexpr ScreenDef kBox = window(6, 20, 0x17, kBoxEls);

// The expected columns come from the screen's width: (80 - 36) / 2 + 1 = 23. The row is tried
// below the last area (2 + 5 = 7), then above it (18 - 6 = 12), and otherwise centred: (25 - 15) /
// 2 + 1 = 6.
TEST(Placement, WindowsWithoutPositionFollowTheLastOutputArea) {
  test::Station st;
  st.screen.clear_area(1, 1, 25, 80);
  // After the full-screen clear nothing fits below or above: centred.
  EXPECT_EQ(st.screen.place(22, 43), (Rect{2, 19, 22, 43}));
  struct Case {
    Rect last;
    int rows, cols;
    Rect want;
  };
  const Case kCases[] = {
      {{2, 19, 5, 43}, 6, 36, {7, 23, 6, 36}},    // below
      {{18, 1, 6, 80}, 6, 36, {12, 23, 6, 36}},   // no room below: above
      {{8, 1, 10, 80}, 15, 46, {6, 18, 15, 46}},  // neither: centred
      {{1, 1, 1, 80}, 23, 50, {2, 16, 23, 50}},   // below a one-line area
  };
  for (const auto& c : kCases) {
    st.screen.clear_area(c.last.row, c.last.col, c.last.height, c.last.width);
    EXPECT_EQ(st.screen.place(c.rows, c.cols), c.want) << c.rows << "x" << c.cols;
  }
}

TEST(Window, DrawsFrameTextsFillsAndRestoresWhatLayUnder) {
  test::Station st;
  st.screen.clear_area(1, 1, 25, 80, 0x07);
  st.screen.show(5, 30, "XYZ", 0x2A);
  const CellGrid before = st.screen.cells();
  {
    Window w = st.screen.open(kBox);
    const Rect r = w.rect();
    EXPECT_EQ(r, (Rect{10, 31, 6, 20}));  // nothing fits beside the full-screen clear: centred
    // Turns window coordinates into screen ones; both count from 1, hence the minus one.
    auto at = [&](int row, int col) { return st.screen.cell(r.row + row - 1, r.col + col - 1); };
    EXPECT_EQ(at(1, 1).ch, 0xC9);
    EXPECT_EQ(at(1, 20).ch, 0xBB);
    EXPECT_EQ(at(6, 1).ch, 0xC8);
    EXPECT_EQ(at(2, 1).ch, 0xBA);
    EXPECT_EQ(at(3, 1).ch, 0xC7);  // single separator joined to the double side
    EXPECT_EQ(at(3, 20).ch, 0xB6);
    EXPECT_EQ(at(3, 5).ch, 0xC4);
    EXPECT_EQ(at(2, 3).ch, 'H');
    EXPECT_EQ(at(2, 3).attr, 0x1E);
    EXPECT_EQ(at(2, 2).attr, 0x17);  // window colour
    EXPECT_EQ(at(4, 3).ch, 'A');
    EXPECT_EQ(at(4, 4).ch, ' ');     // NUL left the cell as the window drew it
    EXPECT_EQ(at(4, 3).attr, 0x17);  // keep colour
    EXPECT_EQ(at(5, 2).attr, 0x4F);
    EXPECT_EQ(at(5, 2).ch, ' ');
    {
      Window inner = st.screen.open(kBox);
      EXPECT_EQ(st.screen.open_count(), 2);
    }
    EXPECT_EQ(st.screen.open_count(), 1);
  }
  EXPECT_EQ(st.screen.cells(), before);
}

TEST(Screen, ForcedColoursScrollCentreAndBlank) {
  test::Station st;
  // While colours are forced, the 0x1F asked for comes out as 0x07; after drop_colours() the
  // requested colour is used again.
  st.screen.force_colours(7, 0);
  st.screen.clear_area(1, 1, 25, 80, 0x1F);
  EXPECT_EQ(st.screen.cell(10, 10).attr, 0x07);
  st.screen.drop_colours();
  st.screen.show(1, 1, "abc", 0x1F);
  EXPECT_EQ(st.screen.cell(1, 1).attr, 0x1F);
  for (int r = 1; r <= 3; ++r) st.screen.show(r, 1, std::string(1, static_cast<char>('0' + r)), 0x70);
  // A positive count moves the rows up, so 1, 2, 3 becomes 2, 3 and a blank row that keeps the
  // colour 0x70. The negative count below moves them down and blanks the top row.
  st.screen.scroll(Rect{1, 1, 3, 1}, 1);
  EXPECT_EQ(st.screen.cell(1, 1).ch, '2');
  EXPECT_EQ(st.screen.cell(2, 1).ch, '3');
  EXPECT_EQ(st.screen.cell(3, 1).ch, ' ');
  EXPECT_EQ(st.screen.cell(3, 1).attr, 0x70);
  st.screen.scroll(Rect{1, 1, 3, 1}, -1);
  EXPECT_EQ(st.screen.cell(1, 1).ch, ' ');
  EXPECT_EQ(st.screen.cell(2, 1).ch, '2');
  // Twenty characters in 30 leave five blanks on either side. When the spare space is odd, the
  // extra blank goes to the right.
  EXPECT_EQ(Screen::centre("Record will be Added", 30), "     Record will be Added     ");
  EXPECT_EQ(Screen::centre(" odd ", 6), " odd  ");
  st.screen.blank(Rect{2, 1, 1, 1});
  EXPECT_EQ(st.screen.cell(2, 1).ch, ' ');
}

constexpr Element kBindEls[] = {
    display(1, 1, pic_date()),
    entry(2, 1, pic_text(10)),
    guard(3, 1),
};
constexpr ScreenDef kBind = window(5, 20, 0x07, kBindEls);

// Guards take no variable, so this definition needs exactly two: a date, then a text of at least
// ten characters. The failed opens must leave no window behind, which the count verifies before
// the correct one.
TEST(Window, BindingMistakesAreCaughtAtOpen) {
  test::Station st;
  std::int32_t date = 0;
  FixedString<10> name;
  FixedString<5> narrow;
  EXPECT_THROW(st.screen.open(kBind, {var(date)}), std::logic_error);                        // too few
  EXPECT_THROW(st.screen.open(kBind, {var(date), var(name), var(date)}), std::logic_error);  // too many
  EXPECT_THROW(st.screen.open(kBind, {var(name), var(date)}), std::logic_error);             // swapped kinds
  EXPECT_THROW(st.screen.open(kBind, {var(date), var(narrow)}), std::logic_error);           // narrower than the field
  EXPECT_EQ(st.screen.open_count(), 0);
  Window w = st.screen.open(kBind, {var(date), var(name)});
  EXPECT_TRUE(w.is_open());
}

}  // namespace
}  // namespace dt

namespace dt {
namespace {

TEST(Screen, PeekedKeyIsReadNext) {
  test::Station st;
  EXPECT_EQ(st.screen.peek_key(), key::CtrlEsc);  // out of script: the unwinding key
  test::Station s2;
  s2.con.key('7').key(key::Down);
  // Peeking twice gives the same key because it stays pending; read_key() then removes it and
  // records it as the last key.
  EXPECT_EQ(s2.screen.peek_key(), '7');
  EXPECT_EQ(s2.screen.peek_key(), '7');
  EXPECT_TRUE(s2.screen.wait_key(50));
  EXPECT_EQ(s2.screen.read_key(), '7');
  EXPECT_EQ(s2.screen.last_key(), '7');
  EXPECT_EQ(s2.screen.read_key(), key::Down);
}

constexpr Element kMainEls[] = {guard(3, 27)};
constexpr ScreenDef kMain = window(22, 43, 0x3F, kMainEls);
constexpr ScreenDef kWelcome = window(23, 50, 0x70, kMainEls);

// The welcome screen is placed after the menu has become the last area, rows 2 to 23. Its 23 rows
// fit neither below nor above that, so it is centred: (80 - 50) / 2 + 1 = 16.
TEST(Placement, MainMenuAndWelcomeAtStartUp) {
  test::Station st;
  st.screen.force_colours(7, 0);
  st.screen.clear_area(1, 1, 25, 80);
  st.screen.drop_colours();
  Window menu = st.screen.open(kMain);
  EXPECT_EQ(menu.rect(), (Rect{2, 19, 22, 43}));
  Window welcome = st.screen.open(kWelcome);
  EXPECT_EQ(welcome.rect(), (Rect{2, 16, 23, 50}));
}

}  // namespace
}  // namespace dt

namespace dt {
namespace {

constexpr Element kTotalsEls[] = {
    display(1, 1, pic_zero_filled(7)), display(2, 1, pic_grouped(15, 12)), display(3, 1, pic_money(15, 9, true)),
    display(4, 1, pic_date()),         display(5, 1, pic_phone()),         display(6, 1, pic_number(2)),
};
constexpr ScreenDef kTotals = window(6, 20, 0x1F, kTotalsEls).at(1, 1);

// Numbers are fitted to the picture without touching the variable: 1234567.891 shows as
// 1,234,567.89, and a number with more digits than cells shows asterisks instead of a cut and
// misleading value.
TEST(Window, DisplayFieldsShowTheirVariablesInTheirPictures) {
  test::Station st;
  std::int64_t count = 12;
  double inches = 1234567.0, value = 1234567.891;
  std::int32_t date = 0;
  Decimal<13, 0> phone = Decimal<13, 0>::from_whole(5551234);
  Decimal<3, 0> depth = Decimal<3, 0>::from_whole(123);
  Window w = st.screen.open(kTotals, {var(count), var(inches), var(value), var(date), var(phone), var(depth)});
  EXPECT_EQ(st.text(1, 1, 7), "0000012");
  EXPECT_EQ(st.text(2, 1, 15), "      1,234,567");
  EXPECT_EQ(st.text(3, 1, 15), "  $1,234,567.89");
  EXPECT_EQ(st.text(4, 1, 8), "        ");  // a cleared date shows blank
  EXPECT_EQ(st.text(5, 1, 12), "000-555-1234");
  EXPECT_EQ(st.text(6, 1, 2), "**");  // too wide for its field
  count = 123456789;
  // The field has seven cells and the new count nine digits, so the display changes to asterisks.
  w.show(count);  // assigning and showing: only this field changes
  EXPECT_EQ(st.text(1, 1, 7), "*******");
  date = day_number(1992, 1, 5);
  w.show(date);
  EXPECT_EQ(st.text(4, 1, 8), " 1/05/92");
}

}  // namespace
}  // namespace dt

namespace dt {
namespace {

constexpr Element kAEls[] = {fill(1, 1, 5, 10, 0x1F, 'a')};
constexpr Element kBEls[] = {fill(1, 1, 5, 10, 0x2F, 'b')};
// The two windows overlap in rows 5 to 7 and columns 8 to 12. The tests need that overlap to see
// whose cells come back when the lower one closes.
constexpr ScreenDef kA = window(5, 10, 0x1F, kAEls).at(3, 3);
constexpr ScreenDef kB = window(5, 10, 0x2F, kBEls).at(5, 8);

TEST(Window, ReopeningOverAnOpenHandleRestoresExactly) {
  test::Station st;
  st.screen.show(4, 4, "under", 0x07);
  const CellGrid before = st.screen.cells();
  Window w = st.screen.open(kA);
  // The right side is evaluated first, so B opens while A is still there and saves some of A's
  // cells. A closes during the assignment, and what B saved has to be brought up to date as well.
  w = st.screen.open(kB);  // A closes under B
  EXPECT_EQ(st.screen.open_count(), 1);
  EXPECT_EQ(st.text(4, 4, 5), "under");  // A's cells outside B came back
  EXPECT_EQ(st.text(5, 8, 3), "bbb");    // B still shows
  w.close();
  EXPECT_EQ(st.screen.cells(), before);  // and B restores what lay under A, not A
}

// A screen left with its cursor showing (a locator, a field being typed in, Ctrl+Esc) must
// not leave it blinking over the screen it uncovers.
TEST(Window, ClosingGivesTheCursorBackAsItWas) {
  for (bool under_visible : {false, true})
    for (bool top_visible : {false, true}) {
      test::Station st;
      Window under = st.screen.open(kA);
      if (under_visible) under.place_cursor(2, 4);
      else under.hide_cursor();
      Window top = st.screen.open(kB);
      if (top_visible) top.place_cursor(3, 6);
      else top.hide_cursor();
      Window inner = st.screen.open(kB.at(1, 1));
      inner.place_cursor(1, 1);
      inner.close();
      EXPECT_EQ(st.screen.cursor_visible(), top_visible);
      top.close();
      EXPECT_EQ(st.screen.cursor_visible(), under_visible) << under_visible << top_visible;
      if (under_visible) {
        // Window A starts at 3,3, so its position 2,4 is screen row 3 + 2 - 1 = 4 and column 3 + 4
        // - 1 = 6.
        EXPECT_EQ(st.screen.cursor_row(), 4);
        EXPECT_EQ(st.screen.cursor_col(), 6);
      }
    }
  // A window closed under another leaves the cursor to the one on top.
  test::Station st;
  Window under = st.screen.open(kA);
  under.hide_cursor();
  Window top = st.screen.open(kB);
  top.place_cursor(2, 2);
  under.close();
  EXPECT_TRUE(st.screen.cursor_visible());
}

}  // namespace
}  // namespace dt

namespace dt {
namespace {

// Foreground and background change places and the top bit is cleared, because there it would mean
// blinking: 0x1F gives F1, then 0x71. A blinking 0xF0 simply becomes 0x0F.
TEST(Colours, SwappedColoursNeverBlink) {
  struct Case {
    int attr, swapped;
  };
  const Case kCases[] = {{0x70, 0x07}, {0x4F, 0x74}, {0x1F, 0x71}, {0x07, 0x70}, {0xF0, 0x0F}};
  for (const auto& c : kCases) EXPECT_EQ(swap_attr(c.attr), c.swapped) << std::hex << c.attr;
}

}  // namespace
}  // namespace dt
