#include "runtime/screen/memo_wrap.h"

#include <vector>

#include "runtime/value/trim.h"

namespace dt {
namespace {

class Lines {
 public:
  Lines(std::string_view text, int width) : width_(static_cast<std::size_t>(width)) {
    for (std::size_t from = 0; from < text.size(); from += width_) lines_.emplace_back(text.substr(from, width_));
  }

  // Line `n` becomes `s`; what does not fit moves to the front of the next line, from the last
  // blank that fits (or the line's end when none does). The cursor at (n, col) moves with its
  // text. False when the last line overflows.
  bool place(std::size_t n, std::string s, int& line, int& col) {
    s = std::string(trim_right(s));
    while (s.size() > width_) {
      if (n + 1 >= lines_.size()) return false;
      std::size_t cut = s.rfind(' ', width_);
      const bool blank = cut != std::string::npos && cut > 0;
      if (!blank) cut = width_;
      const std::size_t tail_from = blank ? cut + 1 : cut;
      std::string tail = s.substr(tail_from);
      s.resize(cut);
      const bool cursor_moves = line == static_cast<int>(n) && static_cast<std::size_t>(col) > cut;
      if (cursor_moves) {
        line = static_cast<int>(n) + 1;
        col -= static_cast<int>(std::min(tail_from, static_cast<std::size_t>(col)));
      }
      set(n, s);
      const std::string next(trim_right(lines_[n + 1]));
      if (!cursor_moves && line == static_cast<int>(n) + 1)
        col += static_cast<int>(tail.size()) + (next.empty() ? 0 : 1);
      s = next.empty() ? tail : tail + " " + next;
      ++n;
    }
    set(n, s);
    return true;
  }

  // When line `n` starts with a word that the line above ends with (no blank between), the
  // upper part moves down to join it, unless it fills its line.
  bool join_word(std::size_t n, int& line, int& col) {
    if (n == 0 || lines_[n].empty() || lines_[n][0] == ' ') return true;
    const std::string& up = lines_[n - 1];
    if (up.back() == ' ') return true;
    const std::size_t blank = up.rfind(' ');
    if (blank == std::string::npos) return true;  // a word longer than a line stays broken
    const std::string part = up.substr(blank + 1);
    set(n - 1, up.substr(0, blank));
    if (line == static_cast<int>(n)) col += static_cast<int>(part.size());
    return place(n, part + lines_[n], line, col);
  }

  std::string& at(std::size_t n) { return lines_[n]; }
  std::string text() const {
    std::string out;
    for (const std::string& l : lines_) out += l;
    return out;
  }

 private:
  void set(std::size_t n, std::string s) {
    s.resize(width_, ' ');
    lines_[n] = std::move(s);
  }

  std::size_t width_;
  std::vector<std::string> lines_;
};

}  // namespace

std::optional<MemoText> memo_type(std::string_view text, int width, int pos, char ch, bool overwrite) {
  if (width <= 0 || pos < 0 || static_cast<std::size_t>(pos) >= text.size()) return std::nullopt;
  Lines lines(text, width);
  int line = pos / width, col = pos % width;
  const auto n = static_cast<std::size_t>(line);
  std::string s = lines.at(n);
  if (overwrite) s[static_cast<std::size_t>(col)] = ch;
  else s.insert(static_cast<std::size_t>(col), 1, ch);
  ++col;
  if (!lines.place(n, s, line, col)) return std::nullopt;
  // The typed character starts or continues a word at the line's front: the word's part above joins it.
  const bool word_at_front = lines.at(static_cast<std::size_t>(line)).find(' ') >= static_cast<std::size_t>(col);
  if (ch != ' ' && word_at_front && !lines.join_word(static_cast<std::size_t>(line), line, col)) return std::nullopt;
  if (col >= width && line + 1 < static_cast<int>(text.size()) / width) {
    ++line;
    col = 0;
  }
  col = std::min(col, width - 1);
  return MemoText{lines.text(), line * width + col};
}

}  // namespace dt
