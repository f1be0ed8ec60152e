#pragma once
// Frames in box-drawing characters, the one way every screen, the stop box and the help
// window draw theirs.
#include "runtime/screen/screen.h"

namespace dt {

// The frame around `r` (screen coordinates); the inside is left as it is.
void draw_frame(Screen& s, const Rect& r, Line line, int attr);
// A double frame around `r` with blanks inside: the boxes drawn over a screen.
void draw_box(Screen& s, const Rect& r, int attr);
// The end cell of a separator of `line` that joins a frame whose sides are `side`.
unsigned char separator_end(Line line, Line side, bool left);

}  // namespace dt
