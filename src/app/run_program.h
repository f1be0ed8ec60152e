#pragma once
// The program as the process runs it, and the wiring of one workstation's context that the
// process and the tests share.
//
//   dt::TerminalConsole console;
//   return dt::run_program(console, style, problem);      // FINDS on the data files of the current directory
//
//   Screen screen(console); AppContext ctx;
//   wire_context(ctx, screen);               // then FINDS(ctx), START(ctx), ...
#include <string>

namespace dt {

struct LocalStyle;
class Console;
class Screen;
struct AppContext;

// Binds the context to the screen and its console, gives the screen the help window for F1,
// and makes the store's waits for records
// held elsewhere pass time on the console clock, showing the screen; Ctrl+C (or Ctrl+Esc)
// interrupts such a wait.
void wire_context(AppContext& ctx, Screen& screen);

// Runs FINDS on the current directory over `console` in the user's style; the process exit
// status. A style variable that was not understood is named until the first key.
int run_program(Console& console, const LocalStyle& style, const std::string& style_problem);

}  // namespace dt
