// The only file that includes the curses headers: their macros would break names elsewhere.
#define NCURSES_NOMACROS
#include "runtime/term/terminal_console.h"

// Ours before the curses headers: their macros (lines, columns) would break these.
#include "runtime/term/keyboard_probe.h"
#include "runtime/term/term_colours.h"
#include "runtime/term/term_settings.h"
#include "runtime/term/term_signals.h"
#include "runtime/term/term_view.h"
#include "runtime/term_image/painter.h"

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
#include <utility>
#include <vector>

#include "runtime/screen/key_names.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/program_end.h"
#include "runtime/term/key_decoder.h"
#include "runtime/value/cp437.h"
#include "runtime/value/date.h"

namespace dt {
namespace {

using Clock = std::chrono::steady_clock;
using term::kDoubleClickMs, term::kMouseOn, term::kMouseOff;
void append_reset(std::string& out, const char* cap) {
  const char* s = ::tigetstr(const_cast<char*>(cap));
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) out += s;
}

// Line drawing for a terminal whose locale cannot show the Unicode characters.
chtype acs_for(unsigned char c) {
  switch (c) {
    case 0xc4:
    case 0xcd: return ACS_HLINE;
    case 0xb3:
    case 0xba: return ACS_VLINE;
    case 0xda:
    case 0xc9:
    case 0xd5:
    case 0xd6: return ACS_ULCORNER;
    case 0xbf:
    case 0xbb:
    case 0xb8:
    case 0xb7: return ACS_URCORNER;
    case 0xc0:
    case 0xc8:
    case 0xd4:
    case 0xd3: return ACS_LLCORNER;
    case 0xd9:
    case 0xbc:
    case 0xbe:
    case 0xbd: return ACS_LRCORNER;
    case 0xc3:
    case 0xcc:
    case 0xc6:
    case 0xc7: return ACS_LTEE;
    case 0xb4:
    case 0xb9:
    case 0xb5:
    case 0xb6: return ACS_RTEE;
    case 0xc2:
    case 0xcb:
    case 0xd1:
    case 0xd2: return ACS_TTEE;
    case 0xc1:
    case 0xca:
    case 0xcf:
    case 0xd0: return ACS_BTEE;
    case 0xc5:
    case 0xce:
    case 0xd7:
    case 0xd8: return ACS_PLUS;
    case 0xdb:
    case 0xdd: return '#';  // the tally's share bars: full and half cells alike
    case 0xdc:
    case 0xde:
    case 0xdf: return ACS_BLOCK;
    case 0xb0:
    case 0xb1:
    case 0xb2: return ACS_CKBOARD;
    case 0x18:
    case 0x1e: return ACS_UARROW;
    case 0x19:
    case 0x1f: return ACS_DARROW;
    case 0x1a:
    case 0x10: return ACS_RARROW;
    case 0x1b:
    case 0x11: return ACS_LARROW;
    case 0xf8: return ACS_DEGREE;
    case 0xf1: return ACS_PLMINUS;
    case 0xfa:
    case 0xf9:
    case 0x07: return ACS_BULLET;
    default: return c >= 32 && c < 127 ? c : (c == 0 ? ' ' : '?');
  }
}

}  // namespace

struct TerminalConsole::Impl {
  SCREEN* screen = nullptr;
  bool utf8 = true;
  term::KeyboardProtocol keyboard;
  bool asked = false;  // the keyboard question is out, its answer not read yet
  Clock::time_point answer_by{};
  term::ColourDepth colours = term::ColourDepth::None;
  term::BlinkAs blink = term::blink_wanted();
  int esc_delay = term::esc_delay_ms();
  KeyDecoder decoder;
  std::deque<int> keys;
  std::string mouse_on, mouse_off;  // empty when the mouse is not used
  int last_click = -1;              // the cell of the last click, for double clicks
  Clock::time_point last_click_at{};
  Clock::time_point last_byte{};
  CellGrid want{};
  CellGrid shown{};
  bool shown_valid = false;
  int at_row = 0, at_col = 0;
  bool show_cursor = false;
  bool too_small = false;
  Focus focus;
  bool overlaid = false;  // row 25's message is on the last terminal row
  std::string key_line, key_line_shown;
  term::View view;
  std::vector<ImagePlace> pictures;
  term_image::Painter painter;

  int screen_row_at(int y) const { return view.screen_row_at(y, LINES, focus); }
  void init_colours();
  void init_bright_pairs();
  void colour_for(unsigned char attr, attr_t& a, short& pair) const;
  void draw_too_small();
  void draw_cursor(int first_y, int rows, int ox);
  void draw_key_line(int y, int ox);
  void draw_cell(int y, int x, Cell c);
  void draw();
  void redraw_all();
  void check_signals();
  void add_terminfo_keys();
  bool pump(int timeout_ms);
  long long decode();
  void read_input();
  term::ModeBytes mode_bytes() const;
  void take_keyboard_answer(bool use = true);
  void pick_pictures(const std::string& reply) { term::pick_pictures(painter, reply, COLORS, utf8); }
  term_image::Painter::Plan plan_pictures(bool redrawn, int first_y, int ox);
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
  using term::kTerminalColour;
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    colours = term::ColourDepth::Sixteen;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        ::init_pair(term::pair_for(colours, fg, bg), static_cast<short>(kTerminalColour[fg & 7] + (fg & 8)),
                    kTerminalColour[bg]);
    if (blink == term::BlinkAs::BrightBackground) init_bright_pairs();
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    if (blink == term::BlinkAs::BrightBackground) blink = term::BlinkAs::Nothing;  // no bright backgrounds
    // 64 pairs: pair 0 (black on black) is the default pair, the others are bg*8+fg.
    colours = term::ColourDepth::Eight;
    ::assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (bg || fg) ::init_pair(term::pair_for(colours, fg, bg), kTerminalColour[fg], kTerminalColour[bg]);
  }
}

// The pairs after the sixteen colours' 128: the same on the bright backgrounds.
void TerminalConsole::Impl::init_bright_pairs() {
  using term::kTerminalColour;
  if (COLOR_PAIRS <= 256) {
    blink = term::BlinkAs::Nothing;
    return;
  }
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg)
      ::init_pair(term::bright_pair_for(colours, fg, bg), static_cast<short>(kTerminalColour[fg & 7] + (fg & 8)),
                  static_cast<short>(kTerminalColour[bg] + 8));
}

void TerminalConsole::Impl::colour_for(unsigned char attr, attr_t& a, short& pair) const {
  const term::Look l = term::look_for(attr, colours, blink);
  pair = l.pair;
  a = A_NORMAL;
  if (l.blink) a |= A_BLINK;
  if (l.bold) a |= A_BOLD;
  if (l.reverse) a |= A_REVERSE;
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

void TerminalConsole::Impl::draw_too_small() {
  attr_t a = A_NORMAL;
  short pair = 0;
  colour_for(0x07, a, pair);
  ::wattr_set(stdscr, a, pair, nullptr);
  ::werase(stdscr);
  const std::vector<std::string> parts = term::too_small_lines(COLS, LINES);
  int y = std::max(0, (LINES - static_cast<int>(parts.size())) / 2);
  for (const std::string& l : parts) {
    if (y >= LINES) break;
    ::mvwaddnstr(stdscr, y++, std::max(0, (COLS - static_cast<int>(l.size())) / 2), l.c_str(), COLS);
  }
  ::curs_set(0);
  ::wrefresh(stdscr);
  shown_valid = true;
}

// Outside every row the screens draw, in the terminal's own colours.
void TerminalConsole::Impl::draw_key_line(int y, int ox) {
  std::string line = key_line;
  line.resize(kScreenCols, ' ');
  ::wattr_set(stdscr, A_NORMAL, 0, nullptr);
  ::mvwaddnstr(stdscr, y, ox, line.c_str(), kScreenCols);
  key_line_shown = key_line;
}

void TerminalConsole::Impl::draw_cursor(int first_y, int rows, int ox) {
  int cursor_y = -1;
  for (int y = first_y; y < first_y + rows; ++y)
    if (screen_row_at(y) == at_row) cursor_y = y;
  if (show_cursor && cursor_y >= 0 && at_col >= 0 && at_col < kScreenCols) {
    ::wmove(stdscr, cursor_y, ox + at_col);
    ::curs_set(1);
  } else {
    ::curs_set(0);
  }
}

void TerminalConsole::Impl::draw() {
  const bool small = LINES < term::kMinRows || COLS < term::kMinCols;
  if (small != too_small) shown_valid = false;
  too_small = small;
  if (too_small) {
    if (!shown_valid) {
      draw_too_small();
      std::fflush(stdout);
      term::write_all(painter.forget());
    }
    return;
  }
  const int ox = (COLS - kScreenCols) / 2;
  // Terminal rows from screen rows; shown[] holds what each terminal row shows.
  const int rows = std::min(LINES, kScreenRows);
  if (LINES < kScreenRows) {
    const int before = view.top;
    view.place(LINES, focus);
    if (view.top != before) shown_valid = false;
  }
  const bool overlay = view.message_overlay(LINES, focus);
  if (overlay != overlaid) shown_valid = false;
  overlaid = overlay;
  if (!shown_valid) {
    ::wattr_set(stdscr, A_NORMAL, 0, nullptr);
    ::werase(stdscr);
  }
  const int first_y = LINES >= kScreenRows ? (LINES - kScreenRows) / 2 : 0;
  const term_image::Painter::Plan plan = plan_pictures(!shown_valid, first_y, ox);
  for (int y : plan.redraw_rows) ::wredrawln(stdscr, y, 1);
  for (int y = first_y; y < first_y + rows; ++y) {
    const int r = screen_row_at(y);
    if (r < 0 || r >= kScreenRows) continue;
    for (int c = 0; c < kScreenCols; ++c)
      if (!shown_valid || !(want[r][c] == shown[r][c])) draw_cell(y, ox + c, want[r][c]);
  }
  if (LINES > kScreenRows && (!shown_valid || key_line != key_line_shown)) draw_key_line(first_y + kScreenRows, ox);
  shown = want;
  shown_valid = true;
  draw_cursor(first_y, rows, ox);
  ::wrefresh(stdscr);
  std::fflush(stdout);
  term::write_all(plan.after);
}

void TerminalConsole::Impl::redraw_all() {
  shown_valid = false;
  ::clearok(curscr, TRUE);
  draw();
}

void TerminalConsole::Impl::check_signals() {
  if (term::end_signal()) throw ProgramEnd{kSignalExitStatus};
  bool again = false;
  if (term::take_resized()) {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      ::resizeterm(ws.ws_row, ws.ws_col);
    again = true;
  }
  if (term::take_resumed()) again = true;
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
      {"khome", key::Home},     {"kend", key::End},       {"kpp", key::PgUp},       {"knp", key::PgDn},
      {"kich1", key::Ins},      {"kdch1", key::Del},      {"kcuu1", key::Up},       {"kcud1", key::Down},
      {"kcub1", key::Left},     {"kcuf1", key::Right},    {"kcbt", key::ShiftTab},  {"kf1", key::F1},
      {"kf2", key::CtrlEnter},  {"kf3", key::CtrlT},      {"kf9", key::CtrlEsc},    {"kf13", key::ShiftF1},
      {"kHOM5", key::CtrlHome}, {"kEND5", key::CtrlEnd},  {"kPRV5", key::CtrlPgUp}, {"kNXT5", key::CtrlPgDn},
      {"kPRV3", key::CtrlPgUp}, {"kNXT3", key::CtrlPgDn}, {"kLFT5", key::CtrlLeft}, {"kRIT5", key::CtrlRight},
      {"kent", key::Enter},
  };
  for (const auto& cap : kCaps) {
    const char* s = ::tigetstr(const_cast<char*>(cap.name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1) || *s == 0) continue;
    decoder.add_sequence(s, cap.code);
  }
}

// Keys out of the bytes read so far; an unfinished sequence counts as it stands once the Esc
// delay is over. The milliseconds since the last byte.
long long TerminalConsole::Impl::decode() {
  while (auto k = decoder.take(false)) take(*k);
  const auto since_byte = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_byte).count();
  if (!decoder.empty() && since_byte >= esc_delay) {
    while (auto k = decoder.take(true)) take(*k);
  }
  return since_byte;
}

void TerminalConsole::Impl::read_input() {
  char buf[256];
  const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) throw ProgramEnd{kSignalExitStatus};  // the terminal went away
  decoder.feed(std::string_view(buf, static_cast<size_t>(n)));
  last_byte = Clock::now();
}

void TerminalConsole::Impl::take_keyboard_answer(bool use) {
  if (!asked) return;
  asked = false;
  std::string after;
  term::KeyboardProtocol answer = term::keyboard_answer(answer_by, after);
  if (!use) return;
  pick_pictures(answer.reply);
  keyboard = std::move(answer);
  if (!after.empty()) {
    decoder.feed(after);
    last_byte = Clock::now();
  }
  term::push_keyboard(mode_bytes());
}

// The answer is waited for only once there is a picture to show.
term_image::Painter::Plan TerminalConsole::Impl::plan_pictures(bool redrawn, int first_y, int ox) {
  if (asked && !pictures.empty()) take_keyboard_answer();
  // A shorter terminal shows the screen from the view's top, row 25's message over its last row.
  const bool whole = LINES >= kScreenRows;
  return painter.plan(
      pictures, whole ? first_y : -view.top, ox, redrawn,
      [&](const ImagePlace& p) { return term_image::cells_changed(want, shown, p); },
      whole ? first_y + kScreenRows : LINES - (overlaid ? 1 : 0));
}

bool TerminalConsole::Impl::pump(int timeout_ms) {
  take_keyboard_answer();
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    check_signals();
    const long long since_byte = decode();
    if (!keys.empty()) return true;
    int wait_ms = -1;
    bool expired = false;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      expired = left <= 0;
      wait_ms = static_cast<int>(std::max<long long>(left, 0));
    }
    // Part of a sequence waits for the rest only for the Esc delay.
    if (!decoder.empty()) wait_ms = static_cast<int>(std::max<long long>(esc_delay - since_byte, 0)) + 1;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = ::poll(&p, 1, wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw ProgramEnd{kSignalExitStatus};
    if (r > 0) read_input();
    else if (expired && decoder.empty()) return false;
  }
}

namespace {

// The TERM of a terminal the program can run on; throws before touching it otherwise.
const char* usable_terminal() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    throw TerminalUnavailable("needs an interactive terminal (standard input and output must be a terminal)");
  const char* term_name = std::getenv("TERM");
  if (term_name == nullptr || *term_name == 0)
    throw TerminalUnavailable("TERM is not set: cannot tell what terminal this is");
  int err = 0;
  if (::setupterm(nullptr, STDOUT_FILENO, &err) != OK)
    throw TerminalUnavailable(std::string("unknown terminal type '") + term_name + "' (check TERM)");
  const char* cup = ::tigetstr(const_cast<char*>("cup"));
  const bool can_place = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  ::del_curterm(cur_term);
  if (!can_place) throw TerminalUnavailable(std::string("terminal type '") + term_name + "' cannot place the cursor");
  return term_name;
}

}  // namespace

term::ModeBytes TerminalConsole::Impl::mode_bytes() const {
  const std::string& push = keyboard.push;
  const std::string& pop = keyboard.pop;
  term::ModeBytes bytes;
  bytes.reset = pop + mouse_off;
  append_reset(bytes.reset, "sgr0");
  append_reset(bytes.reset, "cnorm");
  append_reset(bytes.reset, "rmcup");
  append_reset(bytes.enter, "smcup");
  bytes.enter += mouse_on;
  bytes.push = push;
  // A stack protocol is popped before it is pushed again; a mode is just set again.
  bytes.repush = keyboard.csi_u ? pop + push : push;
  return bytes;
}

TerminalConsole::TerminalConsole(bool mouse) : impl_(std::make_unique<Impl>()) {
  if (term::taken()) throw TerminalUnavailable("the terminal is already in use");
  std::setlocale(LC_ALL, "");
  const char* codeset = ::nl_langinfo(CODESET);
  impl_->utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  impl_->decoder = KeyDecoder(impl_->utf8);
  const char* term_name = usable_terminal();

  const bool linux_console = std::strncmp(term_name, "linux", 5) == 0;
  term::save_found_mode();
  // The Linux console reports no mouse without gpm, and gpm is not ours to drive.
  if (mouse && !linux_console) {
    impl_->mouse_on = kMouseOn;
    impl_->mouse_off = kMouseOff;
  }

  // Our handler for SIGWINCH before newterm, so curses does not install its own.
  term::watch_resize();
  impl_->screen = ::newterm(nullptr, stdout, stdin);
  if (impl_->screen == nullptr) {
    term::unwatch_resize();
    throw TerminalUnavailable(std::string("cannot open terminal type '") + term_name + "'");
  }
  ::set_term(impl_->screen);
  ::raw();  // Ctrl+C, Ctrl+S, Ctrl+Q, Ctrl+Z are keys, not signals or flow control
  ::noecho();
  ::nonl();  // Enter is CR, Ctrl+J is LF
  ::curs_set(0);
  // Raw and without echo from here, so the answer waits unseen until the first key read.
  if (!linux_console) {
    const char* images = std::getenv("DIGTALLY_IMAGES");
    term::ask_keyboard(term_image::needs_question(images == nullptr ? "" : images) ? term_image::kQuestion : "");
    impl_->asked = true;
    impl_->answer_by = Clock::now() + std::chrono::milliseconds(300);
  }
  impl_->init_colours();
  impl_->pick_pictures({});
  impl_->add_terminfo_keys();
  if (const char* log = std::getenv("DIGTALLY_TEST_KEY_LOG"); log != nullptr && *log != 0)
    impl_->key_log = std::fopen(log, "ae");

  // The keyboard protocol goes on with the answer, after this first refresh: before it, it
  // would land on the main screen.
  const term::ModeBytes bytes = impl_->mode_bytes();
  ::wrefresh(stdscr);
  std::fflush(stdout);
  term::write_all(impl_->mouse_on);
  term::take(bytes);
}

TerminalConsole::~TerminalConsole() {
  impl_->take_keyboard_answer(false);  // else it would reach the shell as typed text
  term::release();
  std::fflush(stdout);
  term::write_all(impl_->painter.forget() + impl_->keyboard.pop);
  term::write_all(impl_->mouse_off);
  if (impl_->key_log != nullptr) std::fclose(impl_->key_log);
  ::endwin();
  ::delscreen(impl_->screen);
  term::restore_found_mode();
  term::unwatch_resize();
}

void TerminalConsole::present(const CellGrid& cells, int at_row, int at_col, bool show_cursor) {
  impl_->check_signals();
  impl_->want = cells;
  impl_->at_row = at_row;
  impl_->at_col = at_col;
  impl_->show_cursor = show_cursor;
  impl_->draw();
}

void TerminalConsole::set_focus(const Focus& f) { impl_->focus = f; }
void TerminalConsole::set_key_line(const std::string& line) { impl_->key_line = line; }
void TerminalConsole::set_pictures(const std::vector<ImagePlace>& p) { impl_->pictures = p; }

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

// The coarse clock is a read of the kernel's tick, no system call: pauses are timed in
// hundredths at the finest, and the store asks on every record it steps.
double TerminalConsole::seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace dt
