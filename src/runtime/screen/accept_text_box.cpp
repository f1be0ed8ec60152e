// Accept on a text box: a memo of lines x width characters seen through height rows.
#include <algorithm>
#include <optional>
#include <utility>

#include "runtime/screen/memo_wrap.h"
#include "runtime/screen/window_state.h"
#include "runtime/value/trim.h"

namespace dt {

namespace {

class TextBoxEdit {
 public:
  TextBoxEdit(WindowOps& ops, FieldState& f) : ops_(ops), f_(f), e_(ops.w.el(f.elem)), size_(e_.lines * e_.width) {}

  WindowOps::Outcome run() {
    for (;;) {
      // Key handling may step one outside the text, such as Left at offset 0; the clamp brings the
      // cursor back before anything is drawn.
      f_.pos = std::clamp(f_.pos, 0, size_ - 1);
      const int line = f_.pos / e_.width;
      if (line < f_.top) f_.top = line;
      if (line >= f_.top + e_.height) f_.top = line - e_.height + 1;
      ops_.draw_text_box(f_, true);
      ops_.s.place_cursor(ops_.sr(e_.row + line - f_.top), ops_.sc(e_.col + f_.pos % e_.width));
      const int k = ops_.read(e_);
      if (ops_.alerted(k)) return WindowOps::Outcome::Alerted;
      // Leaving is tested first because Up, Down and Enter also move within the text; move() can
      // then rely on a line existing in that direction.
      if (const auto out = leaves(k, line)) return *out;
      if (!move(k, line)) edit(k);
    }
  }

 private:
  // Tab and Shift+Tab leave; Esc goes back; Up on the first line, Down and Enter on the last
  // leave across the edge.
  std::optional<WindowOps::Outcome> leaves(int k, int line) const {
    const bool last = line == e_.lines - 1;
    if (k == key::Tab || ((k == key::Down || k == key::Enter) && last)) return WindowOps::Outcome::Forward;
    if (k == key::ShiftTab || k == key::Esc || (k == key::Up && line == 0)) return WindowOps::Outcome::Backward;
    return std::nullopt;
  }

  // Cursor keys, Enter's new line and Ins; false for any other key.
  bool move(int k, int line) {
    const std::string& t = f_.text;
    const int col = f_.pos % e_.width;
    switch (k) {
      case key::Up: f_.pos -= e_.width; return true;
      case key::Down: f_.pos += e_.width; return true;
      case key::Enter: new_line(line, col); return true;
      case key::Left: --f_.pos; return true;
      case key::Right: ++f_.pos; return true;
      case key::Home: f_.pos -= col; return true;
      case key::End: {
        const std::string_view l = trim_right(
            std::string_view(t).substr(static_cast<std::size_t>(line * e_.width), static_cast<std::size_t>(e_.width)));
        f_.pos = line * e_.width + std::min(static_cast<int>(l.size()), e_.width - 1);
        return true;
      }
      case key::CtrlHome: f_.pos = 0; return true;
      case key::CtrlEnd: f_.pos = std::min(size_ - 1, static_cast<int>(trim_right(t).size())); return true;
      case key::PgUp: f_.pos = std::max(col, f_.pos - e_.height * e_.width); return true;
      case key::PgDn: f_.pos = std::min(size_ - e_.width + col, f_.pos + e_.height * e_.width); return true;
      case key::Ins: ops_.w.overwrite = !ops_.w.overwrite; return true;
      default: return false;
    }
  }

  // Splits the line when the memo has room for the rest of it, else just moves down.
  void new_line(int line, int col) {
    std::string& t = f_.text;
    const int gap = e_.width - col;
    const bool room = trim_right(t).size() + static_cast<std::size_t>(gap) <= static_cast<std::size_t>(size_);
    if (col > 0 && room) {
      t.insert(static_cast<std::size_t>(f_.pos), static_cast<std::size_t>(gap), ' ');
      t.resize(static_cast<std::size_t>(size_));
      f_.edited = true;
    }
    f_.pos = (line + 1) * e_.width;
  }

  void edit(int k) {
    std::string& t = f_.text;
    if (k == key::Backspace || k == key::Del) {
      if (k == key::Backspace) {
        if (f_.pos == 0) return;
        --f_.pos;
      }
      // Within the line: the lines below keep their words where the wrap put them.
      const auto end = static_cast<std::size_t>((f_.pos / e_.width + 1) * e_.width);
      t.erase(static_cast<std::size_t>(f_.pos), 1);
      t.insert(end - 1, 1, ' ');
      f_.edited = true;
      return;
    }
    if (!WindowOps::is_char(k)) return;
    auto typed = memo_type(t, e_.width, f_.pos, static_cast<char>(k), ops_.w.overwrite);
    if (!typed) {
      ops_.s.refuse("No room left in this text");
      return;
    }
    t = std::move(typed->text);
    f_.pos = typed->pos;
    f_.edited = true;
  }

  WindowOps& ops_;
  FieldState& f_;
  const Element& e_;
  const int size_;
};

}  // namespace

WindowOps::Outcome WindowOps::run_text_box(int n) {
  FieldState& f = w.fs(n);
  if (w.edit_all) {
    if (f.edited) store(f);
    return Outcome::Forward;
  }
  const SavedCursor cursor{s};
  const Outcome out = TextBoxEdit(*this, f).run();
  // Going back or stopping on an alert key does not store the text; it stays in the field state,
  // still marked as edited.
  if (out == Outcome::Forward && f.edited) store(f);
  draw_text_box(f, false);
  cursor.restore();
  return out;
}

}  // namespace dt
