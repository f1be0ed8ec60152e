/*
 * Holds the screen as a grid of character cells, and turns console input into the keys a caller
 * reads. Drawing changes only the grid; present copies it, adds the bars and the message line to
 * the copy and hands that to the console. Keys come from three places in a fixed order: the one
 * peek_key set aside, the keys a mouse report was turned into, then the console. read_key adds
 * help, refusals and idle work on top of this, while take_key hands over the key as it comes.
 */
#include "runtime/screen/screen.h"

#include <algorithm>
#include <utility>

#include "runtime/screen/window_state.h"
#include "runtime/value/cp437.h"
#include "runtime/value/trim.h"

namespace dt {

namespace {

constexpr int kRefusalShown = 300;  // hundredths: how long a refusal stays up without a key

}  // namespace

Screen::Screen(Console& console) : console_(console) {
  for (auto& row : cells_) row.fill(Cell{' ', 0x07});
}
Screen::~Screen() = default;

// Forced colours win over the attribute asked for, and a negative attribute keeps the cell's own.
// The cell must be on the screen, which put checks first.
int Screen::effective(int attr, int row, int col) const {
  if (forced_ >= 0) return forced_;
  if (attr < 0) return cells_[row - 1][col - 1].attr;
  return attr & 0xFF;
}

void Screen::put(int row, int col, unsigned char ch, int attr) {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
  Cell& c = cells_[row - 1][col - 1];
  c.attr = static_cast<unsigned char>(effective(attr, row, col));
  c.ch = ch;
}

// Background in bits 4 to 6, foreground in bits 0 to 3: foreground 14 on background 1 is 0x1E.
void Screen::force_colours(int fg, int bg) { forced_ = ((bg & 0x07) << 4) | (fg & 0x0F); }
void Screen::drop_colours() { forced_ = -1; }

void Screen::clear_area(int row, int col, int height, int width, int attr) {
  for (int r = row; r < row + height; ++r)
    for (int c = col; c < col + width; ++c) put(r, c, ' ', attr);
  last_area_ = Rect{row, col, height, width};
  if (last_area_.contains(kScreenRows, col)) row25_message_ = false;
}

void Screen::show(int row, int col, std::string_view text, int attr) {
  // A zero character leaves the cell under it as it was.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\0') put(row, col + static_cast<int>(i), static_cast<unsigned char>(text[i]), attr);
  if (row == kScreenRows && !text.empty()) row25_message_ = true;
}

void Screen::scroll(const Rect& r, int lines) {
  if (lines == 0 || r.height <= 0) return;
  const auto row_ok = [](int rr) { return rr >= 1 && rr <= kScreenRows; };
  const int c1 = std::max(1, r.col), c2 = std::min(kScreenCols, r.right());
  // Up walks the rows downwards and down upwards, so a row is read before it is written.
  const int first = lines > 0 ? r.row : r.bottom(), last = lines > 0 ? r.bottom() : r.row;
  const int step = lines > 0 ? 1 : -1;
  for (int rr = first; rr != last + step; rr += step) {
    if (!row_ok(rr)) continue;
    const int from = rr + lines;
    const bool inside = from >= r.row && from <= r.bottom() && row_ok(from);
    for (int c = c1; c <= c2; ++c) {
      if (inside) cells_[rr - 1][c - 1] = cells_[from - 1][c - 1];
      else cells_[rr - 1][c - 1].ch = ' ';
    }
  }
}

void Screen::blank(const Rect& r) {
  for (int rr = r.row; rr <= r.bottom(); ++rr)
    for (int c = r.col; c <= r.right(); ++c)
      if (rr >= 1 && rr <= kScreenRows && c >= 1 && c <= kScreenCols) cells_[rr - 1][c - 1].ch = ' ';
}

// "stop" in 9 cells gets 2 blanks before it and 3 after. For a width above 0 the result has
// exactly that many characters, which present relies on when it fills the message line.
std::string Screen::centre(std::string_view text, int width) {
  const std::string t(trim(text));
  if (static_cast<int>(t.size()) >= width) return t.substr(0, static_cast<std::size_t>(std::max(width, 0)));
  const int left = (width - static_cast<int>(t.size())) / 2;
  std::string out = std::string(static_cast<std::size_t>(left), ' ') + t;
  out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

// Each open point bar shows its bar where no later window covers it; the focus follows it.
void Screen::show_bars(CellGrid& shown, Focus& focus) const {
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    const WindowState& w = *windows_[i];
    if (w.pointbar_elem < 0 || w.count() == 0) continue;
    const int sel = std::clamp(w.selected, 1, w.count());
    // A window shows its bar only while the point bar is its selected field.
    if (w.fields[static_cast<std::size_t>(sel - 1)].elem != w.pointbar_elem || w.bar_rows() == 0) continue;
    const Element& e = w.el(w.pointbar_elem);
    const int bar = std::clamp(w.bar, 1, w.bar_rows());
    // Window and element rows both count from 1, hence the - 1: window row 5, element row 3, bar 2
    // and step 1 give screen row 8.
    const int r = w.rect.row + e.row - 1 + (bar - 1) * e.step;
    if (r < 1 || r > kScreenRows) continue;
    for (int c = w.rect.col + e.col - 1; c < w.rect.col + e.col - 1 + e.width; ++c) {
      if (c < 1 || c > kScreenCols) continue;
      const bool covered = std::any_of(windows_.begin() + static_cast<std::ptrdiff_t>(i) + 1, windows_.end(),
                                       [&](const auto& later) { return later->rect.contains(r, c); });
      if (covered) continue;
      // Only the copy is changed, so moving the bar needs no repair of the grid.
      shown[r - 1][c - 1].attr = static_cast<unsigned char>(swap_attr(shown[r - 1][c - 1].attr));
      focus.row = r - 1;
    }
  }
}

void Screen::present() {
  CellGrid shown = cells_;
  Focus focus;
  if (!windows_.empty()) {
    focus.window_top = windows_.back()->rect.row - 1;
    focus.window_bottom = windows_.back()->rect.bottom() - 1;
  }
  show_bars(shown, focus);
  // A visible cursor takes the focus from any bar.
  if (cursor_visible_) focus.row = cursor_row_ - 1;
  focus.message = row25_message_ || !notice_.empty() || !refusal_.empty();
  console_.set_focus(focus);
  std::string keys = "F1 more keys";
  if (!in_help_) {
    keys = windows_.empty() ? std::string() : windows_.back()->key_line;
    keys += std::string(keys.empty() ? "" : "  ") + "F1 help";
  }
  console_.set_key_line(keys);
  static const std::vector<ImagePlace> kNone;
  console_.set_pictures(windows_.empty() || in_help_ ? kNone : windows_.back()->pictures);
  // A refusal hides a notice. The line goes on the copy, so the row's own text is back once both
  // are empty.
  if (!notice_.empty() || !refusal_.empty()) {
    const std::string line = centre(refusal_.empty() ? notice_ : refusal_, kScreenCols);
    for (int c = 0; c < kScreenCols; ++c) shown[kScreenRows - 1][c] = Cell{static_cast<unsigned char>(line[c]), 0x4F};
  }
  console_.present(shown, cursor_row_ - 1, cursor_col_ - 1, cursor_visible_);
}

void Screen::refuse(std::string why) {
  console_.beep();
  refusal_ = std::move(why);
  refusal_timed_ = true;
  refused_at_ = clock();
}

static std::string unstorable_text(int k) {
  const char stand_in = cp437_stand_in(key::unstorable_char(k));
  if (stand_in) return std::string("This character cannot be stored: use ") + stand_in;
  return "This character cannot be stored";
}

// Returns the next key meant for the caller. Help keys and characters that cannot be stored are
// dealt with here, and the loop then waits for another.
int Screen::read_key(std::string_view help_topic) {
  for (;;) {
    present();
    if (idle_ && !in_help_) {
      // Without idle work, a timed refusal waits up to 300 hundredths for a key and is then taken
      // off; the read below waits on without a limit.
      idle_until_key();
    } else if (!refusal_.empty() && refusal_timed_ && !pending_ && mouse_keys_.empty() &&
               !console_.wait_key(kRefusalShown)) {
      refusal_.clear();
      present();
    }
    const int k = pending_ ? std::exchange(pending_, 0) : next_key(true);
    if (notice_until_key_) {
      notice_until_key_ = false;
      notice_.clear();
    }
    refusal_.clear();
    if (key::is_unstorable(k)) {
      const char stand_in = stand_ins_ ? cp437_stand_in(key::unstorable_char(k)) : 0;
      if (stand_in == 0) {
        refuse(unstorable_text(k));
        continue;
      }
      last_key_ = static_cast<unsigned char>(stand_in);
      return last_key_;
    }
    if ((k == key::F1 || k == key::ShiftF1) && help_handler_ && !in_help_) {
      // While this is set, F1 is returned as a plain key, so help cannot open inside itself. It
      // must be reset on a throw too, as ProgramEnd may pass through here.
      in_help_ = true;
      try {
        help_handler_(*this, help_topic);
      } catch (...) {
        in_help_ = false;
        throw;
      }
      in_help_ = false;
      continue;
    }
    last_key_ = k;
    return k;
  }
}

bool Screen::wait_key(int hundredths) {
  if (pending_ || !mouse_keys_.empty()) return true;
  present();
  return console_.wait_key(hundredths);
}

// The timed refusal goes when its time is up, as in read_key's own wait.
void Screen::idle_until_key() {
  while (!key_waiting()) {
    idle_();
    const std::int32_t now = clock();
    // Refused at 1000, the text goes at 1300. A clock that now reads less than at the refusal also
    // counts as time up.
    if (!refusal_.empty() && refusal_timed_ && (now - refused_at_ >= kRefusalShown || now < refused_at_))
      refusal_.clear();
    present();
    if (console_.wait_key(idle_every_)) return;
  }
}

// Unlike read_key it opens no help, refuses nothing and leaves last_key_ alone.
int Screen::take_key() {
  present();
  refusal_.clear();
  return pending_ ? std::exchange(pending_, 0) : next_key(true);
}

// Returns 0 when no key is there. A key found stays in pending_, and the next read gets it first.
int Screen::peek_key() {
  if (pending_ == 0) pending_ = next_key(false);
  return pending_;
}

int Screen::next_key(bool wait) {
  for (;;) {
    if (!mouse_keys_.empty()) {
      const int k = mouse_keys_.front();
      mouse_keys_.pop_front();
      return k;
    }
    if (!wait && !console_.key_waiting()) return 0;
    const int k = console_.read_key();
    // One report may queue several keys: a double click two rows below the bar gives Down, Down,
    // Enter. It may also queue none, and then the loop looks again.
    if (!key::is_mouse(k)) return k;
    take_mouse(k);
  }
}

}  // namespace dt
