// The terminal's view and colours worked out without a terminal: the 24-row view that
// follows the input, the "too small" message's wrapping, and how attributes look at each
// colour depth.
#include "runtime/term/term_view.h"

#include <gtest/gtest.h>

#include "runtime/term/term_colours.h"

namespace dt::term {
namespace {

Focus focus_on(int row, int top = 0, int bottom = kScreenRows - 1, bool message = false) {
  Focus f;
  f.row = row;
  f.window_top = top;
  f.window_bottom = bottom;
  f.message = message;
  return f;
}

TEST(TermView, TwentyFourRowsFollowTheInputAndMoveOnlyAsFarAsNeeded) {
  struct Case {
    const char* what;
    int top_before;
    Focus focus;
    int top_after;
  };
  const Case cases[] = {
      {"input on the first row keeps the top", 0, focus_on(0), 0},
      {"input on the last screen row shows the bottom", 0, focus_on(24), 1},
      {"input in sight does not move the view", 1, focus_on(10, 2, 20), 1},
      {"a window that fits is kept whole", 1, focus_on(5, 0, 20), 0},
      {"a window too tall shows its top part", 1, focus_on(-1, 0, 24), 0},
  };
  for (const Case& c : cases) {
    View v;
    v.top = c.top_before;
    v.place(24, c.focus);
    EXPECT_EQ(v.top, c.top_after) << c.what;
  }
}

TEST(TermView, RowsOnTheTerminal) {
  View v;
  v.top = 0;
  // A tall terminal centres the screen.
  EXPECT_EQ(v.screen_row_at(2, 29, Focus{}), 0);
  // One row short: row 25's message stands over the last terminal row while the view does not reach it.
  EXPECT_EQ(v.screen_row_at(23, 24, focus_on(-1, 0, 24, true)), kScreenRows - 1);
  EXPECT_EQ(v.screen_row_at(23, 24, focus_on(-1, 0, 24, false)), 23);
  v.top = 1;
  EXPECT_FALSE(v.message_overlay(24, focus_on(-1, 0, 24, true)));
}

TEST(TermView, TooSmallMessageWrapsAtBlanks) {
  for (int cols : {20, 33, 79}) {
    const auto lines = too_small_lines(cols, 10);
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    for (const std::string& l : lines) {
      EXPECT_LE(static_cast<int>(l.size()), cols);
      EXPECT_NE(l.front(), ' ');
      joined += (joined.empty() ? "" : " ") + l;
    }
    EXPECT_EQ(joined, "DIGTALLY needs a terminal of at least 80x24 (this one is " + std::to_string(cols) +
                          "x10): please enlarge it, or press Ctrl+C to leave.");
  }
}

TEST(TermColours, AttributesAtEachDepth) {
  struct Case {
    unsigned char attr;
    ColourDepth depth;
    short pair;
    bool blink, bold, reverse;
    BlinkAs as = BlinkAs::Blink;
  };
  const Case cases[] = {
      {0x17, ColourDepth::Sixteen, 1 * 16 + 7 + 1, false, false, false},
      {0x1F, ColourDepth::Sixteen, 1 * 16 + 15 + 1, false, false, false},  // bright: its own colour
      {0x9F, ColourDepth::Sixteen, 1 * 16 + 15 + 1, true, false, false},   // blink bit
      {0x1F, ColourDepth::Eight, 1 * 8 + 7, false, true, false},           // bright: bold
      {0x70, ColourDepth::None, 0, false, false, true},   // black on light grey: the menu bar, reversed
      {0x17, ColourDepth::None, 0, false, false, false},  // light grey on blue: not reversed
      {0x4F, ColourDepth::None, 0, false, true, false},   // white on red: bold, not reversed
      {0x08, ColourDepth::None, 0, false, true, false},   // dark grey on black
      // DIGTALLY_BLINK=bright: the blink bit as the bright form of the background.
      {0x9F, ColourDepth::Sixteen, 128 + 1 * 16 + 15 + 1, false, false, false, BlinkAs::BrightBackground},
      {0x1F, ColourDepth::Sixteen, 1 * 16 + 15 + 1, false, false, false, BlinkAs::BrightBackground},
      {0x9F, ColourDepth::Eight, 1 * 8 + 7, false, true, false, BlinkAs::Nothing},  // no bright backgrounds
  };
  for (const Case& c : cases) {
    const Look l = look_for(c.attr, c.depth, c.as);
    EXPECT_EQ(l.pair, c.pair) << std::hex << int(c.attr);
    EXPECT_EQ(l.blink, c.blink) << std::hex << int(c.attr);
    EXPECT_EQ(l.bold, c.bold) << std::hex << int(c.attr);
    EXPECT_EQ(l.reverse, c.reverse) << std::hex << int(c.attr);
  }
}

}  // namespace
}  // namespace dt::term
