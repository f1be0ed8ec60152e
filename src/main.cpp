// DIGTALLY: the process entry.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "engine/program_end.h"
#include "runtime/screen/console.h"
#include "runtime/screen/key_names.h"
#include "runtime/screen/keys.h"
#include "runtime/term/terminal_console.h"

namespace {

constexpr const char* kVersion = "DIGTALLY 1.04";

std::string usage() {
  std::string u =
      "Usage: digtally [--help | --version]\n"
      "\n"
      "DIGTALLY keeps a log of metal-detecting finds: browse them in six orders with running\n"
      "totals, enter and check finds against the location, item, detector and depth lists,\n"
      "print six reports, and keep a name-and-address book. Several workstations may share\n"
      "the same data files.\n"
      "\n"
      "It works on the data files in the current directory: FINDS.DAT, LOCATION.DAT, ITEM.DAT,\n"
      "DETECTOR.DAT, DEPTH.DAT and NAME.DAT.\n"
      "\n"
      "Printing goes to DIGTALLY_PRINTER: a file path (the output is appended) or |command\n"
      "(piped to the command, e.g. '|lp -o raw'); unset, to the file DIGTALLY.PRN in the\n"
      "current directory.\n"
      "\n"
      "Needs a terminal of at least 80x25. Keys a terminal may not send have stand-ins:\n";
  u += dt::key_fallback_text();
  u += "  F1          help (also Shift+F1)\n";
  u +=
      "\n"
      "Exit status: 0 after leaving the main menu; 1 after a stop on an error, when it cannot\n"
      "run here (not a terminal, unknown TERM), or when ended by SIGINT, SIGTERM or SIGHUP;\n"
      "2 for an unknown argument.\n";
  return u;
}

// Until the program's start-up exists: a box that shows the terminal works and names each key
// as the program receives it (handy for checking a terminal's keys and their stand-ins).
void run_demo(dt::Console& console) {
  dt::CellGrid g{};
  for (auto& row : g)
    for (auto& c : row) c = dt::Cell{' ', 0x17};
  const int top = 9, bottom = 15, left = 20, right = 59;
  auto put = [&](int r, int c, unsigned char ch) { g[r][c] = dt::Cell{ch, 0x1f}; };
  for (int c = left + 1; c < right; ++c) put(top, c, 0xcd), put(bottom, c, 0xcd);
  for (int r = top + 1; r < bottom; ++r) put(r, left, 0xba), put(r, right, 0xba);
  put(top, left, 0xc9), put(top, right, 0xbb), put(bottom, left, 0xc8), put(bottom, right, 0xbc);
  auto centre = [&](int r, const std::string& text, bool clear_line = false) {
    if (clear_line)
      for (int c = left + 1; c < right; ++c) put(r, c, ' ');
    const int w = static_cast<int>(text.size());
    for (int i = 0; i < w; ++i) put(r, (left + right + 1 - w) / 2 + i, static_cast<unsigned char>(text[i]));
  };
  centre(top, " DIGTALLY 1.04 ");
  centre(top + 2, "Press Esc");
  for (;;) {
    console.present(g, 0, 0, false);
    const int k = console.read_key();
    if (k == dt::key::Esc || k == dt::key::CtrlEsc) return;
    const std::string name = dt::key_name(k);
    centre(top + 4, "Key: " + (name.empty() ? "?" : name) + " (" + std::to_string(k) + ")", true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::fputs(usage().c_str(), stdout);
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::puts(kVersion);
      return 0;
    }
    std::fprintf(stderr, "digtally: unknown argument '%s'\n\n%s", argv[1], usage().c_str());
    return 2;
  }
  try {
    // The console is destroyed (terminal restored) before any handler below runs.
    dt::TerminalConsole console;
    run_demo(console);
    return 0;
  } catch (const dt::ProgramEnd& end) {
    return end.status;
  } catch (const dt::TerminalUnavailable& e) {
    std::fprintf(stderr, "digtally: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "digtally: %s\n", e.what());
    return 1;
  }
}
