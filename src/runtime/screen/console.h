#pragma once
// What the screen services need from the outside world: a place to show the 25x80 cells,
// keys, a bell and the clock. The ncurses terminal and the headless test harness both
// implement it, so the program above runs the same code on either.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/screen/rgba_image.h"

namespace dt {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

struct Cell {
  unsigned char ch = ' ';     // code page 437
  unsigned char attr = 0x07;  // background*16 + foreground, 0x80 blink
  friend bool operator==(const Cell&, const Cell&) = default;
};

using CellGrid = std::array<std::array<Cell, kScreenCols>, kScreenRows>;

// What must stay in sight when the terminal has fewer rows than the screen (0-based rows):
// the row of the cursor or highlight bar, the window that has the input, and whether row 25
// holds a message that stands for now.
struct Focus {
  int row = -1;  // -1: none
  int window_top = 0, window_bottom = kScreenRows - 1;
  bool message = false;
  friend bool operator==(const Focus&, const Focus&) = default;
};

class Console {
 public:
  virtual ~Console() = default;
  // Show the cells. cursor_row/col are 0-based screen positions; ignored when not visible.
  virtual void present(const CellGrid& cells, int cursor_row, int cursor_col, bool cursor_visible) = 0;
  // Told before each present; only a console that shows part of the screen uses it.
  virtual void set_focus(const Focus&) {}
  // The keys of the window with the input that its screen does not show, for the terminal row
  // under the screen; only a console with rows to spare shows it.
  virtual void set_key_line(const std::string&) {}
  // The pictures over the cells, told before each present; a console that draws none ignores
  // them (their cells are what shows then).
  virtual void set_pictures(const std::vector<ImagePlace>&) {}
  // True when a key is waiting; never blocks.
  virtual bool key_waiting() = 0;
  // Waits for and takes the next key (key codes of keys.h).
  virtual int read_key() = 0;
  // Waits until a key is waiting or `hundredths` have passed; true when a key is waiting.
  virtual bool wait_key(int hundredths) = 0;
  virtual void beep() = 0;
  // Today's date as a day number, and the time of day in hundredths of a second.
  virtual std::int32_t today() = 0;
  virtual std::int32_t clock() = 0;
  // Seconds from a fixed origin that never go back, for timing pauses and waits: read often,
  // so a real console makes it without the time zone's work. By default from the two above.
  virtual double seconds() { return static_cast<double>(today()) * 86400.0 + static_cast<double>(clock()) / 100.0; }
};

}  // namespace dt
