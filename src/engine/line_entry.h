#pragma once
// A line typed on one row of the screen: the photo window's file name (with Tab completing
// it) and caption.
#include <string>
#include <string_view>

#include "runtime/screen/screen.h"

namespace dt {

struct LineEntry {
  int row = 1, col = 1, width = 40;  // where the text goes (1-based screen cells)
  std::string_view label;            // shown before it, at `col`
  bool path = false;                 // Tab completes a file name, `~` stands for home
  int attr = 0x70;
};

// Edits `text` (UTF-8) until Enter (true) or Esc / Ctrl+Esc (false, `text` as it came).
// Left, Right, Home, End, Backspace, Del and Ctrl+U work as in a field.
bool enter_line(Screen& screen, const LineEntry& e, std::string& text);

}  // namespace dt
