/*
 * Finds where a screen's point bar puts its list rows, and blanks, scrolls and sets the bar on
 * those rows in a window.
 */
#include "runtime/screen/paged_list.h"

#include "runtime/screen/screen.h"

namespace dt {

ListArea ListArea::of(const ScreenDef& screen, int* field) {
  ListArea a;
  int inputs = 0;
  for (const Element& e : screen.elements) {
    if (!e.input()) continue;
    ++inputs;
    if (e.kind != Element::PointBar) continue;
    if (field) *field = inputs;
    a.top = e.row;
    a.left = e.col;
    a.width = e.width;
    a.rows = e.occurrences;
    a.step = e.step;
    return a;
  }
  if (field) *field = 0;
  return a;
}

void ListArea::blank_after(Window& w, int shown) const {
  // With 3 of 5 rows shown, rows 4 and 5 are blanked; a negative count blanks from row 1, not
  // above it.
  for (int n = std::max(shown, 0) + 1; n <= rows; ++n) w.blank(row_of(n), left, 1, width);
}

int ListArea::set_bar(Window& w, int shown, int bar) const {
  const int at = clamp_bar(bar, shown);
  w.set_rows(shown);
  w.set_bar(at);
  return at;
}

// Lines are list rows: at step 2, one line moves the window two rows.
void ListArea::scroll(Window& w, int lines) const { w.scroll(top, left, rows * step, width, lines * step); }

}  // namespace dt
