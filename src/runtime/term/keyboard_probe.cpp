#include "runtime/term/keyboard_probe.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "runtime/term/term_signals.h"

namespace dt::term {

namespace {

// Where the first CSI ? digits (and `;` where `semicolons`) followed by `final` in `reply`
// ends; npos when there is none.
std::size_t reply_end(const std::string& reply, char final, bool semicolons) {
  for (size_t at = reply.find("\x1b[?"); at != std::string::npos; at = reply.find("\x1b[?", at + 1)) {
    size_t i = at + 3;
    while (i < reply.size() && (std::isdigit(static_cast<unsigned char>(reply[i])) || (semicolons && reply[i] == ';')))
      ++i;
    if (i < reply.size() && reply[i] == final) return i + 1;
  }
  return std::string::npos;
}

}  // namespace

// CSI ? u asks for the CSI u protocol's flags, then DA1 (CSI c), which every terminal
// answers: a DA1 reply without a CSI ? flags u before it means no.
void ask_keyboard(std::string_view more) { write_all("\x1b[?u" + std::string(more) + "\x1b[c"); }

KeyboardProtocol keyboard_answer(std::chrono::steady_clock::time_point deadline, std::string& after) {
  std::string reply;
  std::size_t end = std::string::npos;
  while ((end = reply_end(reply, 'c', true)) == std::string::npos) {  // DA1 is CSI ? ... c
    // Past the deadline what has come is still read: a slow start may ask for the answer late.
    const auto left = std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[64];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  KeyboardProtocol p;
  if (end != std::string::npos) {
    after = reply.substr(end);
    reply.resize(end);
  }
  p.csi_u = reply_end(reply, 'u', false) != std::string::npos;
  p.reply = reply;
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
