// Accept on a menu: the bar moves over the items, Enter chooses one.
#include <algorithm>

#include "runtime/screen/window_state.h"
#include "runtime/value/trim.h"

namespace dt {

namespace {

int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

long distance(long v) { return v < 0 ? -v : v; }

// The item an arrow key moves the bar to: the nearest one in that direction (rows first,
// then columns); 0 when there is none.
int nearest(const Element& e, int cur, int k) {
  const MenuItem& c = e.items[static_cast<std::size_t>(cur - 1)];
  int found = 0;
  long best = 0;
  for (int i = 1; i <= static_cast<int>(e.items.size()); ++i) {
    const MenuItem& it = e.items[static_cast<std::size_t>(i - 1)];
    if (i == cur) continue;
    long d = -1;
    if (k == key::Up && it.row < c.row) d = (c.row - it.row) * 1000L + distance(it.col - c.col);
    if (k == key::Down && it.row > c.row) d = (it.row - c.row) * 1000L + distance(it.col - c.col);
    if (k == key::Left && it.row == c.row && it.col < c.col) d = c.col - it.col;
    if (k == key::Right && it.row == c.row && it.col > c.col) d = it.col - c.col;
    if (d >= 0 && (!found || d < best)) {
      found = i;
      best = d;
    }
  }
  return found;
}

// The next item after `cur` whose text starts with the letter; `cur` when none does.
int by_letter(const Element& e, int cur, int k) {
  const int n = static_cast<int>(e.items.size());
  for (int step = 1; step <= n; ++step) {
    const int i = (cur - 1 + step) % n + 1;
    const std::string t(trim(e.items[static_cast<std::size_t>(i - 1)].text));
    if (!t.empty() && upper(static_cast<unsigned char>(t[0])) == upper(k)) return i;
  }
  return cur;
}

int menu_move(const Element& e, int cur, int k) {
  const int n = static_cast<int>(e.items.size());
  switch (k) {
    case key::Up:
    case key::Down: {
      const int i = nearest(e, cur, k);
      return i ? i : cur;
    }
    case key::Left: {
      const int i = nearest(e, cur, k);
      return i ? i : std::max(1, cur - 1);
    }
    case key::Right: {
      const int i = nearest(e, cur, k);
      return i ? i : std::min(n, cur + 1);
    }
    case key::Home: return 1;
    case key::End: return n;
    case key::Tab: return cur % n + 1;
    case key::ShiftTab: return (cur + n - 2) % n + 1;
    default: return WindowOps::is_char(k) ? by_letter(e, cur, k) : cur;
  }
}

// An item's text as the menu variable holds it: a variable shorter than the item keeps
// only its start, and that still names the item.
std::string item_as_stored(const Var& v, const MenuItem& it) {
  const std::size_t room = static_cast<std::size_t>(std::max(v.size(), 0));
  return std::string(trim(std::string_view(it.text).substr(0, std::min(room, it.text.size()))));
}

// Places the bar on the item the variable names when the variable changed since the bar was
// last placed from it.
void sync_menu(WindowOps& ops, FieldState& f, const Element& e) {
  const Var& var = ops.w.var(f);
  const std::string v(trim(var.text()));
  if (f.menu_seen_valid && v == f.menu_seen) return;
  f.menu_seen = v;
  f.menu_seen_valid = true;
  const int before = f.highlight;
  f.highlight = 1;
  for (std::size_t i = 0; i < e.items.size(); ++i)
    if (item_as_stored(var, e.items[i]) == v) {
      f.highlight = static_cast<int>(i) + 1;
      break;
    }
  // The bar may still show where it was left.
  if (before != f.highlight && before >= 1 && before <= static_cast<int>(e.items.size()))
    ops.draw_menu_item(e, before, false);
}

void choose(WindowOps& ops, FieldState& f, const Element& e) {
  ops.w.choice = f.highlight;
  Var& var = ops.w.var(f);
  var.set_text(std::string(e.items[static_cast<std::size_t>(f.highlight - 1)].text));
  f.menu_seen = trim(var.text());
  f.menu_seen_valid = true;
}

}  // namespace

WindowOps::Outcome WindowOps::run_menu(int n) {
  FieldState& f = w.fs(n);
  const Element& e = w.el(f.elem);
  if (e.items.empty()) return Outcome::Forward;
  if (!w.edit_all) sync_menu(*this, f, e);
  f.highlight = std::clamp(f.highlight, 1, static_cast<int>(e.items.size()));
  draw_menu_item(e, f.highlight, true);
  if (w.edit_all) {
    choose(*this, f, e);
    return Outcome::Forward;
  }
  for (;;) {
    const int k = read(e);
    if (alerted(k)) return Outcome::Alerted;
    if (k == key::Enter) {
      choose(*this, f, e);
      return Outcome::Forward;
    }
    if (k == key::Esc) {
      draw_menu_item(e, f.highlight, false);
      return Outcome::Backward;
    }
    const int next = menu_move(e, f.highlight, k);
    if (next != f.highlight) {
      draw_menu_item(e, f.highlight, false);
      f.highlight = next;
      draw_menu_item(e, f.highlight, true);
    }
  }
}

}  // namespace dt
