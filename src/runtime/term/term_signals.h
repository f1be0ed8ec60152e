#pragma once
// The terminal's mode on every way out: what the signal handlers and atexit write to give the
// terminal back, and what they leave for the console to act on at its next call.
#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace dt::term {

// Writes all of it to standard output; async-signal-safe.
void write_all(std::string_view bytes);

// The bytes that move the terminal between our mode and the one we found.
struct ModeBytes {
  std::string reset;   // keyboard mode and mouse off, main screen, cursor
  std::string enter;   // the screen taken again after a stop
  std::string push;    // the keyboard protocol on
  std::string repush;  // the same while ours may still be pushed: popped first, so never pushed twice
};

// Whether a live console holds the terminal.
bool taken();
// Records the terminal's mode as found, and returns it.
const termios& save_found_mode();
// Puts the found mode back.
void restore_found_mode();

// Resizes are watched from before curses starts, so it installs no handler of its own.
void watch_resize();
void unwatch_resize();

// From here on every end, crash, stop and continue gives the terminal back or takes it
// again; the mode now in force is the one a continue takes back. The protocol is on.
void take(const ModeBytes& bytes);
// The keyboard protocol learnt after `take` (pushed now, with the bytes that go with it), with
// the signals held off so none ever sees half of the change.
void push_keyboard(const ModeBytes& bytes);
// The handlers out again; the protocol is taken to be off.
void release();

// What arrived since: a signal that ends the program (0 = none), a resize, a continue.
int end_signal();
bool take_resized();
bool take_resumed();

}  // namespace dt::term
