#include "runtime/term/term_colours.h"

namespace dt::term {

namespace {

// Black 0, dark grey 1; the other colours 1; light grey and bright colours 2.
int lightness(int c, bool bright) {
  if ((c & 7) == 0) return bright ? 1 : 0;
  return ((c & 7) == 7 || bright) ? 2 : 1;
}

}  // namespace

Look look_for(unsigned char attr, ColourDepth depth, BlinkAs blink) {
  const int fg = attr & 0x0f, bg = (attr >> 4) & 0x07;
  const bool blinks = (attr & 0x80) != 0;
  Look l;
  l.blink = blinks && blink == BlinkAs::Blink;
  l.pair = blinks && blink == BlinkAs::BrightBackground ? bright_pair_for(depth, fg, bg) : pair_for(depth, fg, bg);
  if (depth != ColourDepth::Sixteen) l.bold = (fg & 8) != 0;
  // Without colours, reverse only where the background is lighter than the text (black on
  // light grey, the menu bars): reversing every coloured background would show a bar like its menu.
  if (depth == ColourDepth::None) l.reverse = lightness(bg, false) > lightness(fg, (fg & 8) != 0);
  return l;
}

}  // namespace dt::term
