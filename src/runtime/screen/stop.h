#pragma once
// Boxes that stop the program's flow: the stop box (fatal conditions) and the device-error
// prompt (printer faults). Both draw over whatever is on the screen, restore it exactly,
// and leave the last key code as it was.
#include <span>
#include <string>
#include <string_view>

#include "runtime/screen/screen.h"

namespace dt {

// Shows `message` with "Press Esc to quit program, Enter to continue". Esc or Ctrl+Esc ends
// the program: throws ProgramEnd{1} (a stop is a failure). Enter or Ctrl+Enter returns.
//   stop(*ctx.screen, "Error: " + text + " Adding to FINDS");
void stop(Screen& screen, std::string_view message);

// A printer fault: true = retry (Enter or R), false = abort (Esc or Ctrl+Esc). `said`: lines
// the printer command wrote of it, shown under the error.
bool device_error_prompt(Screen& screen, std::string_view error, std::span<const std::string> said = {});

// Waits `hundredths` (the store's hold waits poll through this). Returns 0 when the time
// has passed, or the key that interrupted the wait: Ctrl+C or Ctrl+Esc. Other keys pressed
// meanwhile are dropped.
int wait_interruptible(Screen& screen, int hundredths);

// The store's hold waits, wired to this station's clock and keys:
//   ctx.store.set_wait_hooks({[&s] { return screen_seconds(s); },
//                             [&s](double t) { return sleep_interrupted(s, t); },
//                             [&s](bool waiting) { hold_wait_notice(s, waiting); }});
// Seconds from a fixed origin that never go back (the console's seconds()).
double screen_seconds(Screen& screen);
// Sleeps `seconds` through wait_interruptible; true when Ctrl+C (or Ctrl+Esc) cut it short.
bool sleep_interrupted(Screen& screen, double seconds);
// Shows or removes, on the bottom row, "Waiting for a record held by another station -
// Ctrl+C to stop" (drawn over the screen, never into it).
void hold_wait_notice(Screen& screen, bool waiting);
// The same for a wait for another station's write: "Waiting for another station writing
// FINDS.DAT - Ctrl+C to stop".
void write_wait_notice(Screen& screen, bool waiting, std::string_view file);

}  // namespace dt
