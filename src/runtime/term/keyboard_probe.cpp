#include "runtime/term/keyboard_probe.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

#include "runtime/term/term_signals.h"

namespace dt::term {

namespace {

// Whether `reply` holds CSI ? digits (and `;` where `semicolons`) followed by `final`.
bool has_reply(const std::string& reply, char final, bool semicolons) {
  for (size_t at = reply.find("\x1b[?"); at != std::string::npos; at = reply.find("\x1b[?", at + 1)) {
    size_t i = at + 3;
    while (i < reply.size() && (std::isdigit(static_cast<unsigned char>(reply[i])) || (semicolons && reply[i] == ';')))
      ++i;
    if (i < reply.size() && reply[i] == final) return true;
  }
  return false;
}

// Asks whether the terminal speaks the CSI u keyboard protocol: CSI ? u, then DA1 (CSI c),
// which every terminal answers; a DA1 reply without a CSI ? flags u before it means no.
bool query_csi_u(const termios& found) {
  termios t = found;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return false;
  write_all("\x1b[?u\x1b[c");
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (!has_reply(reply, 'c', true)) {  // DA1 is CSI ? ... c
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[64];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
  return has_reply(reply, 'u', false);
}

}  // namespace

KeyboardProtocol probe_keyboard(const termios& found, bool linux_console) {
  KeyboardProtocol p;
  if (linux_console) return p;
  p.csi_u = query_csi_u(found);
  if (p.csi_u) {
    p.push = "\x1b[>1u";
    p.pop = "\x1b[<u";
  } else {
    // xterm's modifyOtherKeys; level 2, as level 1 leaves Ctrl+Esc a plain ESC.
    p.push = "\x1b[>4;2m";
    p.pop = "\x1b[>4m";
  }
  return p;
}

}  // namespace dt::term
