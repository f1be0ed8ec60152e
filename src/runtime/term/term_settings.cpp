/*
 * Derives the Esc delay, the blink style and the picture mode from the environment, the terminal's
 * reply and the kernel's window size; nothing is cached here, so pick_pictures can run again once
 * the reply arrives.
 */
#include "runtime/term/term_settings.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace dt::term {

namespace {
constexpr int kEscDelayMs = 25;
}

int esc_delay_ms() {
  const char* v = std::getenv("ESCDELAY");
  if (v == nullptr || *v == 0) return kEscDelayMs;
  char* end = nullptr;
  const long ms = std::strtol(v, &end, 10);
  // The whole value must be a number from 0 to 10000: "50" gives 50, while "50ms" or "-1" falls
  // back to 25.
  return *end == 0 && ms >= 0 && ms <= 10'000 ? static_cast<int>(ms) : kEscDelayMs;
}

BlinkAs blink_wanted() {
  const char* v = std::getenv("DIGTALLY_BLINK");
  return v != nullptr && std::strcmp(v, "bright") == 0 ? BlinkAs::BrightBackground : BlinkAs::Blink;
}

void pick_pictures(term_image::Painter& painter, const std::string& reply, int colours, bool utf8) {
  term_image::Surroundings s = term_image::surroundings_from_environment();
  s.colours = colours;
  s.utf8 = utf8;
  term_image::TerminalAnswer a = term_image::read_answer(reply);
  winsize ws{};
  // A kernel size replaces the reply's only when all four fields are positive, which also prevents
  // division by zero; 1283 pixels over 80 columns gives 16.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 && ws.ws_xpixel > 0 &&
      ws.ws_ypixel > 0) {
    a.cell_width = ws.ws_xpixel / ws.ws_col;
    a.cell_height = ws.ws_ypixel / ws.ws_row;
  }
  painter.set_mode(term_image::pick_mode(s, a), a.cell_width, a.cell_height);
}

}  // namespace dt::term
