// A small program for the terminal backend's end-to-end tests: a box on the terminal Console
// that names each key as the program receives it (also handy for checking a terminal's keys
// and their stand-ins). Esc or Ctrl+Esc ends it.
#include <cstdio>
#include <exception>
#include <string>

#include "runtime/screen/console.h"
#include "runtime/screen/key_names.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/program_end.h"
#include "runtime/term/terminal_console.h"

namespace {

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
  centre(top, " DIGTALLY " DIGTALLY_VERSION " ");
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

int main() {
  try {
    dt::TerminalConsole console;
    run_demo(console);
    return 0;
  } catch (const dt::ProgramEnd& end) {
    return end.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "digtally: %s\n", e.what());
    return 1;
  }
}
