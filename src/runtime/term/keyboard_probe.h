#pragma once
// Which unambiguous key reports the terminal gets: the CSI u keyboard protocol where the
// terminal answers that it has it, else xterm's modifyOtherKeys, and neither on the Linux
// console (old kernels would read CSI > 4;1 m as colours).
#include <termios.h>

#include <string>

namespace dt::term {

struct KeyboardProtocol {
  bool csi_u = false;
  std::string push, pop;  // the reports on and off; empty for none
};

// Asks the terminal (in a short non-canonical mode, then `found` again) unless it is the
// Linux console.
KeyboardProtocol probe_keyboard(const termios& found, bool linux_console);

}  // namespace dt::term
