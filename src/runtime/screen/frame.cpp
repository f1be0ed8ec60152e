/*
 * Draws frames and separators cell by cell through Screen::put, which ignores positions off the
 * screen, so a rectangle that hangs over an edge is clipped. A box is blanked inside first and
 * then framed.
 */
#include "runtime/screen/frame.h"

namespace dt {

namespace {

// Corners top-left, top-right, bottom-left, bottom-right, then across and down.
constexpr unsigned char kDoubleFrame[] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
constexpr unsigned char kSingleFrame[] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};

}  // namespace

void draw_frame(Screen& s, const Rect& r, Line line, int attr) {
  const unsigned char* b = line == Line::Double ? kDoubleFrame : kSingleFrame;
  for (int c = r.col + 1; c < r.right(); ++c) {
    s.put(r.row, c, b[4], attr);
    s.put(r.bottom(), c, b[4], attr);
  }
  for (int row = r.row + 1; row < r.bottom(); ++row) {
    s.put(row, r.col, b[5], attr);
    s.put(row, r.right(), b[5], attr);
  }
  s.put(r.row, r.col, b[0], attr);
  s.put(r.row, r.right(), b[1], attr);
  s.put(r.bottom(), r.col, b[2], attr);
  s.put(r.bottom(), r.right(), b[3], attr);
}

void draw_box(Screen& s, const Rect& r, int attr) {
  for (int row = r.row + 1; row < r.bottom(); ++row)
    for (int c = r.col + 1; c < r.right(); ++c) s.put(row, c, ' ', attr);
  draw_frame(s, r, Line::Double, attr);
}

// The separator and the frame's sides may differ in style, so each pairing has its own joint: a
// single line between double sides ends in 0xC7 on the left and 0xB6 on the right.
unsigned char separator_end(Line line, Line side, bool left) {
  if (line == Line::Single) {
    if (side == Line::Double) return left ? 0xC7 : 0xB6;
    return left ? 0xC3 : 0xB4;
  }
  if (side == Line::Double) return left ? 0xCC : 0xB9;
  return left ? 0xC6 : 0xB5;
}

}  // namespace dt
