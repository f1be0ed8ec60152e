// Mouse reports as the keys that do the same.
#include <algorithm>
#include <cstdlib>

#include "runtime/screen/window_state.h"

namespace dt {

namespace {

// Where a click lands in the window with the input (1-based screen cell), and the keys it
// stands for.
struct MouseTarget {
  const WindowState& w;
  int r, c;
  std::deque<int>& out;

  void give(int k, int times) const {
    for (int i = 0; i < times; ++i) out.push_back(k);
  }
  bool spans(int row, int col, int height, int width) const {
    return Rect{w.rect.row + row - 1, w.rect.col + col - 1, height, width}.contains(r, c);
  }
  bool hint() const {
    for (const Element& e : w.def->elements)
      if (e.key != 0 && spans(e.row, e.col, 1, e.width)) {
        give(e.key, 1);
        return true;
      }
    return false;
  }
  void bar_row(const Element& bar_el, bool twice) const {
    const int rows = w.bar_rows(), bar = std::clamp(w.bar, 1, rows);
    for (int o = 1; o <= rows; ++o)
      if (spans(bar_el.row + (o - 1) * bar_el.step, bar_el.col, 1, bar_el.width)) {
        give(o > bar ? key::Down : key::Up, std::abs(o - bar));
        if (twice) give(key::Enter, 1);
        return;
      }
  }
  void menu_item(const Element& m) const {
    for (std::size_t i = 0; i < m.items.size(); ++i)
      if (spans(m.items[i].row, m.items[i].col, 1, static_cast<int>(m.items[i].text.size()))) {
        give(key::Home, 1);  // then Tab walks the items in order
        give(key::Tab, static_cast<int>(i));
        give(key::Enter, 1);
        return;
      }
  }
  static bool steps_back(const Element& e) {
    return (e.kind == Element::Entry && e.width > 0) || e.kind == Element::TextBox;
  }
  // False when the click asks for a field the input may not go to.
  bool field(int sel) const {
    int target = 0;
    for (int n = 1; n <= w.count(); ++n) {
      const Element& e = w.fel(n);
      if (steps_back(e) && spans(e.row, e.col, e.kind == Element::TextBox ? e.height : 1, e.width)) target = n;
    }
    if (target == 0 || target == sel) return true;
    // Back over fields that each step back by one. Forwards, every field between would first
    // have to pass its own checks, so that is refused.
    if (target > sel) return false;
    for (int n = target; n < sel; ++n)
      if (!steps_back(w.fel(n))) return false;
    give(key::ShiftTab, sel - target);
    return true;
  }
};

}  // namespace

// A mouse report becomes the keys that do the same, so every screen gets only keys it knows
// and its own rules apply to them. Only the window with the input answers the mouse.
void Screen::take_mouse(int report) {
  if (windows_.empty() || in_help_) return;
  const WindowState& w = *windows_.back();
  const MouseTarget at{w, key::mouse_row(report) + 1, key::mouse_col(report) + 1, mouse_keys_};
  const key::Mouse kind = key::mouse_kind(report);
  if (!w.rect.contains(at.r, at.c)) return;
  const int sel = w.count() > 0 ? std::clamp(w.selected, 1, w.count()) : 0;
  const Element* cur = sel > 0 ? &w.fel(sel) : nullptr;
  const bool on_bar = cur != nullptr && cur->kind == Element::PointBar && w.bar_rows() > 0;
  if (kind == key::Mouse::WheelUp || kind == key::Mouse::WheelDown) {
    if (on_bar) at.give(kind == key::Mouse::WheelUp ? key::Up : key::Down, 3);
    return;
  }
  if (at.hint() || cur == nullptr) return;
  if (on_bar) at.bar_row(*cur, kind == key::Mouse::DoubleClick);
  else if (cur->kind == Element::Menu) at.menu_item(*cur);
  else if (MouseTarget::steps_back(*cur) && !at.field(sel)) console_.beep();
}

}  // namespace dt
