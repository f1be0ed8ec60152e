#pragma once
// Which unambiguous key reports the terminal gets: the CSI u keyboard protocol where the
// terminal answers that it has it, else xterm's modifyOtherKeys, and neither on the Linux
// console (old kernels would read CSI > 4;1 m as colours).
#include <chrono>
#include <string>
#include <string_view>

namespace dt::term {

struct KeyboardProtocol {
  bool csi_u = false;
  std::string push, pop;  // the reports on and off; empty for none
  std::string reply;      // all the terminal answered, up to and with its device attributes
};

// The question, asked once the terminal is in a mode without echo. Its answer is read later
// (keyboard_answer), so the round trip to the terminal overlaps the work of the start.
// `more` goes out before the device attributes, so its answer comes in the same round trip.
void ask_keyboard(std::string_view more = {});
// Reads the answer until `deadline`. Bytes that came after it (keys typed meanwhile) go to
// `after`; those before it are dropped with it.
KeyboardProtocol keyboard_answer(std::chrono::steady_clock::time_point deadline, std::string& after);

}  // namespace dt::term
