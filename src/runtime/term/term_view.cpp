/*
 * Maps terminal rows to screen rows and wraps the notice for a terminal that is too small. On a
 * short terminal, place must settle top before screen_row_at reads it.
 */
#include "runtime/term/term_view.h"

#include <algorithm>

namespace dt::term {

void View::place(int lines, const Focus& focus) {
  const int v = std::min(lines, kScreenRows);
  // The allowed range for top: with 24 lines it is 0..1, and a focus on row 24 raises lo to 1.
  int lo = 0, hi = kScreenRows - v;
  if (focus.row >= 0 && focus.row < kScreenRows) {
    lo = std::max(lo, focus.row - v + 1);
    hi = std::min(hi, focus.row);
  }
  const int wlo = std::max(lo, focus.window_bottom - v + 1), whi = std::min(hi, focus.window_top);
  if (wlo <= whi) {
    lo = wlo;
    hi = whi;
  } else {
    hi = std::max(lo, std::min(hi, focus.window_top));  // too tall: its top part
  }
  top = std::clamp(top, lo, hi);
}

int View::screen_row_at(int y, int lines, const Focus& focus) const {
  // With 30 lines the offset is 2, so y = 1 gives -1, which is no screen row.
  if (lines >= kScreenRows) return y - (lines - kScreenRows) / 2;
  if (y == lines - 1 && message_overlay(lines, focus)) return kScreenRows - 1;
  return y + top;
}

std::vector<std::string> too_small_lines(int cols, int lines) {
  const std::string msg = "DIGTALLY needs a terminal of at least " + std::to_string(kMinCols) + "x" +
                          std::to_string(kMinRows) + " (this one is " + std::to_string(cols) + "x" +
                          std::to_string(lines) + "): please enlarge it, or press Ctrl+C to leave.";
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < msg.size();) {
    while (i < msg.size() && msg[i] == ' ') ++i;
    std::size_t end = std::min(msg.size(), i + static_cast<std::size_t>(std::max(cols, 1)));
    if (end < msg.size()) {
      // Searching from end itself keeps a word that exactly fills the width whole; a longer one is
      // cut there.
      const std::size_t blank = msg.rfind(' ', end);
      if (blank != std::string::npos && blank > i) end = blank;
    }
    if (end > i) parts.push_back(msg.substr(i, end - i));
    i = end;
  }
  return parts;
}

}  // namespace dt::term
