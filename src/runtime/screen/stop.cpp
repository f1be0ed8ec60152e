/*
 * Puts up modal message boxes and runs waits that a key can cut short, all through the Screen
 * passed in. Both prompts wrap their text, build a MessageBox and loop on its keys until one
 * decides the outcome; the box's destructor undoes its traces on every way out. The timed waits
 * draw no box: they watch the clock and drop keys that do not interrupt.
 */
#include "runtime/screen/stop.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/screen/frame.h"
#include "runtime/screen/program_end.h"

namespace dt {

namespace {

constexpr std::string_view kStopHint = "Press Esc to quit program, Enter to continue";

// A framed box of text lines centred on the screen; restores what it covered on return.
class MessageBox {
 public:
  MessageBox(Screen& s, const std::vector<std::string>& lines, int attr) : s_(s), key_(s.last_key()), cursor_(s) {
    int width = 0;
    for (const auto& l : lines) width = std::max(width, static_cast<int>(l.size()));
    // The 4 extra columns are the frame and a blank on each side. A 44-character longest line
    // gives width 48, placed at columns 17-64 of 80.
    width = std::min(width + 4, kScreenCols);
    const int height = static_cast<int>(lines.size()) + 2;
    r_ = Rect{(kScreenRows - height) / 2 + 1, (kScreenCols - width) / 2 + 1, height, width};
    // The cells must be saved before the frame is drawn over them.
    saved_ = s.save(r_);
    draw_box(s, r_, attr);
    int row = r_.row + 1;
    for (const auto& l : lines) s.show(row++, r_.col + 1, Screen::centre(l, width - 2), attr);
  }
  ~MessageBox() {
    s_.restore(r_, saved_);
    // Reading keys for the box changed the last key code, so the caller's is put back. The cursor
    // returns after this body, when cursor_ is destroyed.
    s_.set_last_key(key_);
  }
  int key() { return s_.read_key(); }

 private:
  Screen& s_;
  int key_;
  Screen::CursorHidden cursor_;
  Rect r_;
  std::vector<Cell> saved_;
};

constexpr std::size_t kTextWidth = kScreenCols - 6;

// A message too wide for the box is wrapped at blanks (runs of blanks, such as a padded file
// name, fold into one), so the store's error text at its end is never cut off.
std::vector<std::string> wrap(std::string_view message) {
  if (message.size() <= kTextWidth) return {std::string(message)};
  std::vector<std::string> lines(1);
  std::size_t i = 0;
  while (i < message.size()) {
    while (i < message.size() && message[i] == ' ') ++i;
    std::size_t j = i;
    while (j < message.size() && message[j] != ' ') ++j;
    // Only trailing blanks were left, so there is no further word.
    if (i == j) break;
    std::string_view word = message.substr(i, j - i);
    for (;;) {
      // Fetched anew each turn, since emplace_back below may move the strings.
      std::string& line = lines.back();
      const std::size_t need = line.empty() ? word.size() : line.size() + 1 + word.size();
      if (need <= kTextWidth) {
        if (!line.empty()) line += ' ';
        line += word;
        break;
      }
      // A 100-character word leaves 74 characters here and carries 26 to the next line.
      if (line.empty()) {  // a word wider than the box: split it
        line = std::string(word.substr(0, kTextWidth));
        word.remove_prefix(kTextWidth);
      }
      lines.emplace_back();
    }
    i = j;
  }
  return lines;
}

}  // namespace

void stop(Screen& screen, std::string_view message) {
  std::vector<std::string> lines = wrap(message);
  lines.emplace_back();
  lines.emplace_back(kStopHint);
  MessageBox box(screen, lines, 0x4F);
  for (;;) {
    const int k = box.key();
    // Unwinding destroys the box, so the screen is restored before the exception reaches its
    // handler.
    if (k == key::Esc || k == key::CtrlEsc) throw ProgramEnd{1};
    if (k == key::Enter || k == key::CtrlEnter) return;
    screen.beep();
  }
}

bool device_error_prompt(Screen& screen, std::string_view error, std::span<const std::string> said) {
  const std::string line = "Printer error: " + std::string(error);
  std::vector<std::string> lines = wrap(line);
  // These lines are cut at the text width, not wrapped.
  for (const std::string& l : said) lines.push_back(l.substr(0, kTextWidth));
  lines.emplace_back();
  lines.emplace_back("Press Enter to Retry, Esc to Abort");
  MessageBox box(screen, lines, 0x4F);
  for (;;) {
    const int k = box.key();
    if (k == key::Enter || k == 'R' || k == 'r') return true;
    if (k == key::Esc || k == key::CtrlEsc) return false;
    screen.beep();
  }
}

int wait_interruptible(Screen& screen, int hundredths) {
  const std::int32_t start = screen.clock();
  for (;;) {
    std::int32_t now = screen.clock();
    // With start 8639990 and now 5, now becomes 8640005: 15 hundredths elapsed.
    if (now < start) now += 24 * 360000;  // past midnight
    const int left = hundredths - (now - start);
    if (left <= 0) return 0;
    if (!screen.wait_key(left)) continue;
    // take_key leaves the last key code alone and opens no help on F1.
    const int k = screen.take_key();
    if (k == key::CtrlC || k == key::CtrlEsc) return k;
  }
}

double screen_seconds(Screen& screen) { return screen.seconds(); }

bool sleep_interrupted(Screen& screen, double seconds) {
  const int h = seconds <= 0 ? 0 : static_cast<int>(seconds * 100.0 + 0.5);
  // At least 1, because a wait of 0 returns before looking at the keys.
  return wait_interruptible(screen, std::max(h, 1)) != 0;
}

void hold_wait_notice(Screen& screen, bool waiting) {
  // An empty text removes the notice; write_wait_notice shares the same one.
  screen.set_notice(waiting ? "Waiting for a record held by another station - Ctrl+C to stop" : "");
}

void write_wait_notice(Screen& screen, bool waiting, std::string_view file) {
  screen.set_notice(waiting ? "Waiting for another station writing " + std::string(file) + " - Ctrl+C to stop" : "");
}

}  // namespace dt
