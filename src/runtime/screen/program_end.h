#pragma once
// Ending the program from anywhere (main menu exit, stop box): thrown, and caught in main and in
// the test harness, so every way out unwinds through the RAII owners and restores the terminal.
namespace dt {

struct ProgramEnd {
  int status = 0;  // process exit status
};

}  // namespace dt
