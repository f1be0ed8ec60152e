// The only file that includes the curses headers: their macros would break names elsewhere.
#define NCURSES_NOMACROS
#include "runtime/term/terminal_console.h"

#include <curses.h>
#include <term.h>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "engine/program_end.h"
#include "runtime/screen/key_names.h"
#include "runtime/screen/keys.h"
#include "runtime/term/key_decoder.h"
#include "runtime/value/cp437.h"
#include "runtime/value/date.h"

namespace dt {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEscDelayMs = 25;
// A second click on the same cell within this long is a double click.
constexpr int kDoubleClickMs = 400;
// Button presses, drags (so a drag is not taken as text selection by the terminal either way)
// and SGR reports; Shift+drag still selects in the terminals that offer it.
constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
// The smallest terminal the screen is drawn on; smaller ones get the "too small" message.
// One row short of the screen is enough: a view of it follows the input.
constexpr int kMinRows = kScreenRows - 1, kMinCols = kScreenCols;

// What the signal handlers need. Plain static storage because a handler can reach nothing
// else; only the one live TerminalConsole writes it.
struct SignalState {
  char reset[256];  // bytes that give the terminal back: keyboard mode off, main screen, cursor
  size_t reset_len = 0;
  char enter[256];  // bytes that take the screen again after a stop
  size_t enter_len = 0;
  char push[32];  // the keyboard protocol on
  size_t push_len = 0;
  char repush[32];  // the same while ours may still be pushed: popped first, so never pushed twice
  size_t repush_len = 0;
  termios saved{};  // the mode we found
  termios raw{};    // the mode we run in
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t end_signal = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t resumed = 0;
  volatile sig_atomic_t pushed = 0;  // our keyboard protocol is on the terminal's stack
};
SignalState g_sig;

void write_all(const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: write() and tcsetattr() only.
void restore_now() {
  if (!g_sig.active) return;
  write_all(g_sig.reset, g_sig.reset_len);
  g_sig.pushed = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_sig.saved);
}

// Async-signal-safe. After a stop the terminal is in whatever mode the shell left (a SIGSTOP
// from outside reaches no handler, and the shell sets cooked mode while it has the terminal):
// Enter would arrive as LF, which is Ctrl+Enter. So every continue takes the mode back.
void take_back_now() {
  if (!g_sig.active) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_sig.raw);
  write_all(g_sig.enter, g_sig.enter_len);
  if (g_sig.pushed) write_all(g_sig.repush, g_sig.repush_len);
  else write_all(g_sig.push, g_sig.push_len);
  g_sig.pushed = 1;
}

void on_end_signal(int sig) {
  if (g_sig.end_signal) {  // asked twice: the program is not reaching a key wait, leave now
    restore_now();
    ::_exit(TerminalConsole::kSignalExitStatus);
  }
  g_sig.end_signal = sig;
}

void on_crash_signal(int sig) {
  restore_now();
  g_sig.active = 0;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void on_stop_signal(int) {
  const int saved_errno = errno;
  restore_now();
  // In raw mode a stop only comes from kill(). SIGSTOP rather than SIGTSTP again: the kernel
  // drops a SIGTSTP to an orphaned process group (a program started by a shell without job
  // control), and the sender asked for a stop.
  ::raise(SIGSTOP);
  // Continued (the SIGCONT handler may have taken the terminal back already; twice is harmless).
  take_back_now();
  g_sig.resumed = 1;
  errno = saved_errno;
}

void on_resize_signal(int) { g_sig.resized = 1; }
// Also after a SIGSTOP from outside, which no handler sees: whatever ran meanwhile may have
// drawn over the screen and changed the terminal's mode.
void on_continue_signal(int) {
  const int saved_errno = errno;
  take_back_now();
  g_sig.resumed = 1;
  errno = saved_errno;
}

void restore_at_exit() { restore_now(); }

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;  // no SA_RESTART: a key wait must wake up to see the signal
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

void append_reset(std::string& out, const char* cap) {
  const char* s = ::tigetstr(const_cast<char*>(cap));
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) out += s;
}

template <size_t N>
void store(char (&dst)[N], size_t& len, const std::string& s) {
  len = std::min(s.size(), N - 1);
  std::memcpy(dst, s.data(), len);
}

// Asks whether the terminal speaks the CSI u keyboard protocol: CSI ? u, then DA1 (CSI c),
// which every terminal answers; a DA1 reply without a CSI ? flags u before it means no.
bool query_csi_u(const termios& saved) {
  termios t = saved;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return false;
  write_all("\x1b[?u\x1b[c", 7);
  std::string reply;
  const auto deadline = Clock::now() + std::chrono::milliseconds(300);
  bool done = false;
  while (!done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[64];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
    // DA1 is CSI ? ... c
    for (size_t at = reply.find("\x1b[?"); at != std::string::npos; at = reply.find("\x1b[?", at + 1)) {
      size_t i = at + 3;
      while (i < reply.size() && (std::isdigit(static_cast<unsigned char>(reply[i])) || reply[i] == ';')) ++i;
      if (i < reply.size() && reply[i] == 'c') done = true;
    }
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  for (size_t at = reply.find("\x1b[?"); at != std::string::npos; at = reply.find("\x1b[?", at + 1)) {
    size_t i = at + 3;
    while (i < reply.size() && std::isdigit(static_cast<unsigned char>(reply[i]))) ++i;
    if (i < reply.size() && reply[i] == 'u') return true;
  }
  return false;
}

// CP437 colour numbers (blue is 1, red 4) to curses' (red is 1, blue 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Line drawing for a terminal whose locale cannot show the Unicode characters.
chtype acs_for(unsigned char c) {
  switch (c) {
    case 0xc4: case 0xcd: return ACS_HLINE;
    case 0xb3: case 0xba: return ACS_VLINE;
    case 0xda: case 0xc9: case 0xd5: case 0xd6: return ACS_ULCORNER;
    case 0xbf: case 0xbb: case 0xb8: case 0xb7: return ACS_URCORNER;
    case 0xc0: case 0xc8: case 0xd4: case 0xd3: return ACS_LLCORNER;
    case 0xd9: case 0xbc: case 0xbe: case 0xbd: return ACS_LRCORNER;
    case 0xc3: case 0xcc: case 0xc6: case 0xc7: return ACS_LTEE;
    case 0xb4: case 0xb9: case 0xb5: case 0xb6: return ACS_RTEE;
    case 0xc2: case 0xcb: case 0xd1: case 0xd2: return ACS_TTEE;
    case 0xc1: case 0xca: case 0xcf: case 0xd0: return ACS_BTEE;
    case 0xc5: case 0xce: case 0xd7: case 0xd8: return ACS_PLUS;
    case 0xdb: case 0xdd: return '#';  // the tally's share bars: full and half cells alike
    case 0xdc: case 0xde: case 0xdf: return ACS_BLOCK;
    case 0xb0: case 0xb1: case 0xb2: return ACS_CKBOARD;
    case 0x18: case 0x1e: return ACS_UARROW;
    case 0x19: case 0x1f: return ACS_DARROW;
    case 0x1a: case 0x10: return ACS_RARROW;
    case 0x1b: case 0x11: return ACS_LARROW;
    case 0xf8: return ACS_DEGREE;
    case 0xf1: return ACS_PLMINUS;
    case 0xfa: case 0xf9: case 0x07: return ACS_BULLET;
    default: return c >= 32 && c < 127 ? c : (c == 0 ? ' ' : '?');
  }
}

}  // namespace

struct TerminalConsole::Impl {
  SCREEN* screen = nullptr;
  bool utf8 = true;
  bool csi_u = false;
  std::string keyboard_push, keyboard_pop;  // the unambiguous key reports on and off
  enum class Colours { None, Eight, Sixteen } colours = Colours::None;
  KeyDecoder decoder;
  std::deque<int> keys;
  std::string mouse_on, mouse_off;  // empty when the mouse is not used
  int last_click = -1;              // the cell of the last click, for double clicks
  Clock::time_point last_click_at{};
  Clock::time_point last_byte{};
  CellGrid want{};
  CellGrid shown{};
  bool have_frame = false;  // `want` holds something presented
  bool shown_valid = false;
  int at_row = 0, at_col = 0;
  bool show_cursor = false;
  bool too_small = false;
  Focus focus;
  bool overlaid = false;  // row 25's message is on the last terminal row
  int view_top = 0;  // the screen row on the terminal's first row when the terminal is shorter

  void place_view();
  // The screen row shown on terminal row y (after the centring offset); -1 for none.
  int screen_row_at(int y) const;
  bool message_overlay() const { return LINES < kScreenRows && focus.message && view_top + LINES < kScreenRows; }

  void init_colours();
  void colour_for(unsigned char attr, attr_t& a, short& pair) const;
  void draw_cell(int y, int x, Cell c);
  void draw();
  void redraw_all();
  void check_signals();
  void add_terminfo_keys();
  bool pump(int timeout_ms);
  void take(int k);
  FILE* key_log = nullptr;  // DIGTALLY_TEST_KEY_LOG: every key the program reads, by name
};

void TerminalConsole::Impl::take(int k) {
  if (key::is_mouse(k)) {
    // From the terminal's cells to the screen's; anything off the screen is nobody's.
    const int row = too_small ? -1 : screen_row_at(key::mouse_row(k));
    const int col = key::mouse_col(k) - (COLS - kScreenCols) / 2;
    if (row < 0 || row >= kScreenRows || col < 0 || col >= kScreenCols) return;
    key::Mouse kind = key::mouse_kind(k);
    if (kind == key::Mouse::Click) {
      const int cell = row * kScreenCols + col;
      const auto now = Clock::now();
      if (cell == last_click && now - last_click_at <= std::chrono::milliseconds(kDoubleClickMs)) {
        kind = key::Mouse::DoubleClick;
        last_click = -1;
      } else {
        last_click = cell;
        last_click_at = now;
      }
    }
    keys.push_back(key::mouse(kind, row, col));
    return;
  }
  if (!too_small) {
    keys.push_back(k);
    return;
  }
  // Keys typed at a screen nobody can see are dropped, but Ctrl+C leaves as SIGINT would.
  if (k == key::CtrlC) throw ProgramEnd{kSignalExitStatus};
}

void TerminalConsole::Impl::init_colours() {
  if (!::has_colors() || ::start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    colours = Colours::Sixteen;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        ::init_pair(static_cast<short>(bg * 16 + fg + 1),
                    static_cast<short>(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    // 64 pairs: pair 0 (black on black) is the default pair, the others are bg*8+fg.
    colours = Colours::Eight;
    ::assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (bg || fg) ::init_pair(static_cast<short>(bg * 8 + fg), kCursesColour[fg], kCursesColour[bg]);
  }
}

void TerminalConsole::Impl::colour_for(unsigned char attr, attr_t& a, short& pair) const {
  const int fg = attr & 0x0f, bg = (attr >> 4) & 0x07;
  a = (attr & 0x80) ? A_BLINK : A_NORMAL;
  switch (colours) {
    case Colours::Sixteen:
      pair = static_cast<short>(bg * 16 + fg + 1);
      break;
    case Colours::Eight:
      pair = static_cast<short>(bg * 8 + (fg & 7));
      if (fg & 8) a |= A_BOLD;
      break;
    case Colours::None: {
      // Reverse only where the background is lighter than the text (black on light grey, the
      // menu bars): reversing every coloured background would show a bar like its menu.
      auto lightness = [](int c, bool bright) {
        if ((c & 7) == 0) return bright ? 1 : 0;  // black, dark grey
        return ((c & 7) == 7 || bright) ? 2 : 1;  // light grey and bright colours, the others
      };
      pair = 0;
      if (lightness(bg, false) > lightness(fg, (fg & 8) != 0)) a |= A_REVERSE;
      if (fg & 8) a |= A_BOLD;
      break;
    }
  }
}

void TerminalConsole::Impl::draw_cell(int y, int x, Cell c) {
  attr_t a = A_NORMAL;
  short pair = 0;
  colour_for(c.attr, a, pair);
  if (utf8) {
    wchar_t wc[2] = {c.ch == 0 ? L' ' : static_cast<wchar_t>(cp437_to_unicode(c.ch)), 0};
    cchar_t cc;
    ::setcchar(&cc, wc, a, pair, nullptr);
    ::mvwadd_wch(stdscr, y, x, &cc);
  } else {
    ::wattr_set(stdscr, a, pair, nullptr);
    ::mvwaddch(stdscr, y, x, acs_for(c.ch));
    ::wattr_set(stdscr, A_NORMAL, 0, nullptr);
  }
}

// The view moves only as far as needed, so typing in a field that stays in sight never moves it.
void TerminalConsole::Impl::place_view() {
  const int v = std::min(LINES, kScreenRows);
  int lo = 0, hi = kScreenRows - v;
  if (focus.row >= 0 && focus.row < kScreenRows) {
    lo = std::max(lo, focus.row - v + 1);
    hi = std::min(hi, focus.row);
  }
  const int wlo = std::max(lo, focus.window_bottom - v + 1), whi = std::min(hi, focus.window_top);
  if (wlo <= whi) {
    lo = wlo;
    hi = whi;
  } else {
    hi = std::max(lo, std::min(hi, focus.window_top));  // too tall: its top part
  }
  view_top = std::clamp(view_top, lo, hi);
}

int TerminalConsole::Impl::screen_row_at(int y) const {
  if (LINES >= kScreenRows) return y - (LINES - kScreenRows) / 2;
  if (y == LINES - 1 && message_overlay()) return kScreenRows - 1;
  return y + view_top;
}

void TerminalConsole::Impl::draw() {
  const bool small = LINES < kMinRows || COLS < kMinCols;
  if (small != too_small) shown_valid = false;
  too_small = small;
  if (too_small) {
    if (!shown_valid) {
      attr_t a = A_NORMAL;
      short pair = 0;
      colour_for(0x07, a, pair);
      ::wattr_set(stdscr, a, pair, nullptr);
      ::werase(stdscr);
      const std::string msg = "DIGTALLY needs a terminal of at least " + std::to_string(kMinCols) + "x" +
                              std::to_string(kMinRows) + " (this one is " + std::to_string(COLS) + "x" +
                              std::to_string(LINES) + "): please enlarge it, or press Ctrl+C to leave.";
      // Wrapped at blanks and centred, so no word is cut at the edge of a narrow terminal.
      std::vector<std::string> parts;
      for (std::size_t i = 0; i < msg.size();) {
        while (i < msg.size() && msg[i] == ' ') ++i;
        std::size_t end = std::min(msg.size(), i + static_cast<std::size_t>(std::max(COLS, 1)));
        if (end < msg.size()) {
          const std::size_t blank = msg.rfind(' ', end);
          if (blank != std::string::npos && blank > i) end = blank;
        }
        if (end > i) parts.push_back(msg.substr(i, end - i));
        i = end;
      }
      int y = std::max(0, (LINES - static_cast<int>(parts.size())) / 2);
      for (const std::string& l : parts) {
        if (y >= LINES) break;
        ::mvwaddnstr(stdscr, y++, std::max(0, (COLS - static_cast<int>(l.size())) / 2), l.c_str(), COLS);
      }
      ::curs_set(0);
      ::wrefresh(stdscr);
      shown_valid = true;
    }
    return;
  }
  const int ox = (COLS - kScreenCols) / 2;
  // Terminal rows from screen rows; shown[] holds what each terminal row shows.
  const int rows = std::min(LINES, kScreenRows);
  if (LINES < kScreenRows) {
    const int before = view_top;
    place_view();
    if (view_top != before) shown_valid = false;
  }
  const bool overlay = message_overlay();
  if (overlay != overlaid) shown_valid = false;
  overlaid = overlay;
  if (!shown_valid) {
    ::wattr_set(stdscr, A_NORMAL, 0, nullptr);
    ::werase(stdscr);
  }
  const int first_y = LINES >= kScreenRows ? (LINES - kScreenRows) / 2 : 0;
  for (int y = first_y; y < first_y + rows; ++y) {
    const int r = screen_row_at(y);
    if (r < 0 || r >= kScreenRows) continue;
    for (int c = 0; c < kScreenCols; ++c)
      if (!shown_valid || !(want[r][c] == shown[r][c])) draw_cell(y, ox + c, want[r][c]);
  }
  shown = want;
  shown_valid = true;
  int cursor_y = -1;
  for (int y = first_y; y < first_y + rows; ++y)
    if (screen_row_at(y) == at_row) cursor_y = y;
  if (show_cursor && cursor_y >= 0 && at_col >= 0 && at_col < kScreenCols) {
    ::wmove(stdscr, cursor_y, ox + at_col);
    ::curs_set(1);
  } else {
    ::curs_set(0);
  }
  ::wrefresh(stdscr);
}

void TerminalConsole::Impl::redraw_all() {
  shown_valid = false;
  ::clearok(curscr, TRUE);
  draw();
}

void TerminalConsole::Impl::check_signals() {
  if (g_sig.end_signal) throw ProgramEnd{kSignalExitStatus};
  bool again = false;
  if (g_sig.resized) {
    g_sig.resized = 0;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      ::resizeterm(ws.ws_row, ws.ws_col);
    again = true;
  }
  if (g_sig.resumed) {
    g_sig.resumed = 0;
    again = true;
  }
  if (again) redraw_all();
}

void TerminalConsole::Impl::add_terminfo_keys() {
  struct Cap {
    const char* name;
    int code;
  };
  // Strings this terminal's description names; the built-in forms cover the rest. Ctrl forms
  // are missing from some descriptions (screen, linux), hence the built-in xterm forms too.
  static constexpr Cap kCaps[] = {
      {"khome", key::Home},     {"kend", key::End},       {"kpp", key::PgUp},
      {"knp", key::PgDn},       {"kich1", key::Ins},      {"kdch1", key::Del},
      {"kcuu1", key::Up},       {"kcud1", key::Down},     {"kcub1", key::Left},
      {"kcuf1", key::Right},    {"kcbt", key::ShiftTab},  {"kf1", key::F1},
      {"kf2", key::CtrlEnter},  {"kf3", key::CtrlT},      {"kf9", key::CtrlEsc},    {"kf13", key::ShiftF1},
      {"kHOM5", key::CtrlHome}, {"kEND5", key::CtrlEnd},  {"kPRV5", key::CtrlPgUp},
      {"kNXT5", key::CtrlPgDn}, {"kPRV3", key::CtrlPgUp}, {"kNXT3", key::CtrlPgDn},
      {"kLFT5", key::CtrlLeft}, {"kRIT5", key::CtrlRight}, {"kent", key::Enter},
  };
  for (const auto& cap : kCaps) {
    const char* s = ::tigetstr(const_cast<char*>(cap.name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1) || *s == 0) continue;
    decoder.add_sequence(s, cap.code);
  }
}

bool TerminalConsole::Impl::pump(int timeout_ms) {
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    check_signals();
    while (auto k = decoder.take(false)) take(*k);
    const auto now = Clock::now();
    const auto since_byte = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_byte).count();
    if (!decoder.empty() && since_byte >= kEscDelayMs) {
      while (auto k = decoder.take(true)) take(*k);
    }
    if (!keys.empty()) return true;
    int wait_ms = -1;
    bool expired = false;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      expired = left <= 0;
      wait_ms = static_cast<int>(std::max<long long>(left, 0));
    }
    // Part of a sequence waits for the rest only for the Esc delay.
    if (!decoder.empty()) wait_ms = static_cast<int>(std::max<long long>(kEscDelayMs - since_byte, 0)) + 1;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = ::poll(&p, 1, wait_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw ProgramEnd{kSignalExitStatus};
    }
    if (r == 0) {
      if (expired && decoder.empty()) return false;
      continue;
    }
    char buf[256];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) throw ProgramEnd{kSignalExitStatus};  // the terminal went away
    decoder.feed(std::string_view(buf, static_cast<size_t>(n)));
    last_byte = Clock::now();
  }
}

TerminalConsole::TerminalConsole(bool mouse) : impl_(std::make_unique<Impl>()) {
  if (g_sig.active) throw TerminalUnavailable("the terminal is already in use");
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    throw TerminalUnavailable("needs an interactive terminal (standard input and output must be a terminal)");
  std::setlocale(LC_ALL, "");
  const char* codeset = ::nl_langinfo(CODESET);
  impl_->utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  impl_->decoder = KeyDecoder(impl_->utf8);
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == 0) throw TerminalUnavailable("TERM is not set: cannot tell what terminal this is");
  int err = 0;
  if (::setupterm(nullptr, STDOUT_FILENO, &err) != OK)
    throw TerminalUnavailable(std::string("unknown terminal type '") + term + "' (check TERM)");
  const char* cup = ::tigetstr(const_cast<char*>("cup"));
  const bool can_place = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  ::del_curterm(cur_term);
  if (!can_place) throw TerminalUnavailable(std::string("terminal type '") + term + "' cannot place the cursor");

  ::tcgetattr(STDIN_FILENO, &g_sig.saved);
  // The Linux console has neither protocol, and old kernels would read CSI > 4;1 m as colours.
  const bool linux_console = std::strncmp(term, "linux", 5) == 0;
  impl_->csi_u = !linux_console && query_csi_u(g_sig.saved);
  if (impl_->csi_u) {
    impl_->keyboard_push = "\x1b[>1u";
    impl_->keyboard_pop = "\x1b[<u";
  } else if (!linux_console) {
    // xterm's modifyOtherKeys; level 2, as level 1 leaves Ctrl+Esc a plain ESC.
    impl_->keyboard_push = "\x1b[>4;2m";
    impl_->keyboard_pop = "\x1b[>4m";
  }
  // The Linux console reports no mouse without gpm, and gpm is not ours to drive.
  if (mouse && !linux_console) {
    impl_->mouse_on = kMouseOn;
    impl_->mouse_off = kMouseOff;
  }

  // Our handler for SIGWINCH before newterm, so curses does not install its own.
  install(SIGWINCH, on_resize_signal, SA_RESTART);
  impl_->screen = ::newterm(nullptr, stdout, stdin);
  if (impl_->screen == nullptr) {
    ::signal(SIGWINCH, SIG_DFL);
    throw TerminalUnavailable(std::string("cannot open terminal type '") + term + "'");
  }
  ::set_term(impl_->screen);
  ::raw();     // Ctrl+C, Ctrl+S, Ctrl+Q, Ctrl+Z are keys, not signals or flow control
  ::noecho();
  ::nonl();    // Enter is CR, Ctrl+J is LF
  ::curs_set(0);
  impl_->init_colours();
  impl_->add_terminfo_keys();
  if (const char* log = std::getenv("DIGTALLY_TEST_KEY_LOG"); log != nullptr && *log != 0)
    impl_->key_log = std::fopen(log, "ae");

  const std::string& push = impl_->keyboard_push;
  const std::string& pop = impl_->keyboard_pop;
  std::string reset = pop + impl_->mouse_off, enter;
  append_reset(reset, "sgr0");
  append_reset(reset, "cnorm");
  append_reset(reset, "rmcup");
  append_reset(enter, "smcup");
  enter += impl_->mouse_on;
  store(g_sig.reset, g_sig.reset_len, reset);
  store(g_sig.enter, g_sig.enter_len, enter);
  store(g_sig.push, g_sig.push_len, push);
  // A stack protocol is popped before it is pushed again; a mode is just set again.
  store(g_sig.repush, g_sig.repush_len, impl_->csi_u ? pop + push : push);

  // The push goes after the first refresh: before it, it would land on the main screen.
  ::wrefresh(stdscr);
  std::fflush(stdout);
  write_all(push.data(), push.size());
  write_all(impl_->mouse_on.data(), impl_->mouse_on.size());
  g_sig.pushed = 1;
  ::tcgetattr(STDIN_FILENO, &g_sig.raw);
  g_sig.end_signal = 0;
  g_sig.resized = 0;
  g_sig.resumed = 0;
  g_sig.active = 1;
  for (int s : kEndSignals) install(s, on_end_signal, 0);
  for (int s : kCrashSignals) install(s, on_crash_signal, SA_RESETHAND);
  install(SIGTSTP, on_stop_signal, 0);
  install(SIGCONT, on_continue_signal, 0);
  static bool registered = false;
  if (!registered) {
    std::atexit(restore_at_exit);
    registered = true;
  }
}

TerminalConsole::~TerminalConsole() {
  for (int s : kEndSignals) ::signal(s, SIG_DFL);
  for (int s : kCrashSignals) ::signal(s, SIG_DFL);
  ::signal(SIGTSTP, SIG_DFL);
  ::signal(SIGCONT, SIG_DFL);
  const std::string& pop = impl_->keyboard_pop;
  std::fflush(stdout);
  write_all(pop.data(), pop.size());
  write_all(impl_->mouse_off.data(), impl_->mouse_off.size());
  g_sig.pushed = 0;
  g_sig.active = 0;
  if (impl_->key_log != nullptr) std::fclose(impl_->key_log);
  ::endwin();
  ::delscreen(impl_->screen);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_sig.saved);
  ::signal(SIGWINCH, SIG_DFL);
}

void TerminalConsole::present(const CellGrid& cells, int at_row, int at_col, bool show_cursor) {
  impl_->check_signals();
  impl_->want = cells;
  impl_->have_frame = true;
  impl_->at_row = at_row;
  impl_->at_col = at_col;
  impl_->show_cursor = show_cursor;
  impl_->draw();
}

void TerminalConsole::set_focus(const Focus& f) { impl_->focus = f; }

bool TerminalConsole::key_waiting() { return impl_->pump(0); }

int TerminalConsole::read_key() {
  impl_->pump(-1);
  const int k = impl_->keys.front();
  impl_->keys.pop_front();
  if (impl_->key_log != nullptr) {
    std::fprintf(impl_->key_log, "%s\n", key_name(k).c_str());
    std::fflush(impl_->key_log);
  }
  return k;
}

bool TerminalConsole::wait_key(int hundredths) { return impl_->pump(std::max(hundredths, 0) * 10); }

void TerminalConsole::beep() { ::beep(); }

std::int32_t TerminalConsole::today() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return day_number(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::int32_t TerminalConsole::clock() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  ::localtime_r(&ts.tv_sec, &tm);
  return (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 100 + static_cast<std::int32_t>(ts.tv_nsec / 10'000'000);
}

}  // namespace dt
