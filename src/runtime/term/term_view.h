#pragma once
// Which part of the 25x80 screen a terminal shows. A terminal of 25 rows or more shows all of
// it, centred; one row short shows a view that follows the input, with row 25's message over
// its last row while one stands. Smaller terminals get a message instead.
#include <string>
#include <vector>

#include "runtime/screen/console.h"

namespace dt::term {

// The smallest terminal the screen is drawn on. One row short of the screen is enough.
inline constexpr int kMinRows = kScreenRows - 1, kMinCols = kScreenCols;

struct View {
  int top = 0;  // the screen row on the terminal's first row when the terminal is shorter

  // Moves the view only as far as needed to keep the focus in it, so typing in a field that
  // stays in sight never moves it.
  void place(int lines, const Focus& focus);
  // Row 25's message over the last terminal row.
  bool message_overlay(int lines, const Focus& focus) const {
    return lines < kScreenRows && focus.message && top + lines < kScreenRows;
  }
  // The screen row shown on terminal row y; out of 0..24 for none.
  int screen_row_at(int y, int lines, const Focus& focus) const;
};

// The "too small" message wrapped at blanks to `cols`, so no word is cut at the edge.
std::vector<std::string> too_small_lines(int cols, int lines);

}  // namespace dt::term
