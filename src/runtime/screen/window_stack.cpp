// The window stack: where a window goes, what it saves, opening (binding its variables) and
// closing (restoring exactly, also under later windows).
#include <stdexcept>

#include "runtime/screen/window_state.h"

namespace dt {

Rect Screen::place(int rows, int cols) const {
  Rect r{1, 1, rows, cols};
  r.col = std::max(1, (kScreenCols - cols) / 2 + 1);
  if (last_area_.bottom() + rows <= kScreenRows) r.row = last_area_.bottom() + 1;
  else if (last_area_.row - rows >= 1) r.row = last_area_.row - rows;
  else r.row = std::max(1, (kScreenRows - rows) / 2 + 1);
  return r;
}

std::vector<Cell> Screen::save(const Rect& r) const {
  std::vector<Cell> out;
  for (int rr = r.row; rr <= r.bottom(); ++rr)
    for (int c = r.col; c <= r.right(); ++c)
      out.push_back((rr >= 1 && rr <= kScreenRows && c >= 1 && c <= kScreenCols) ? cells_[rr - 1][c - 1] : Cell{});
  return out;
}

void Screen::restore(const Rect& r, const std::vector<Cell>& saved) {
  std::size_t i = 0;
  for (int rr = r.row; rr <= r.bottom(); ++rr)
    for (int c = r.col; c <= r.right(); ++c, ++i)
      if (rr >= 1 && rr <= kScreenRows && c >= 1 && c <= kScreenCols && i < saved.size())
        cells_[rr - 1][c - 1] = saved[i];
  if (r.contains(kScreenRows, r.col)) row25_message_ = false;
}

namespace {

std::string element_name(std::size_t i) { return "element " + std::to_string(i + 1); }

// Throws when the variable cannot hold what element `i` shows or takes.
void check_var(const Element& e, const Var& v, std::size_t i) {
  const bool text_pic = e.kind == Element::Menu || e.kind == Element::TextBox || e.pic.kind == Picture::Text;
  if (text_pic != (v.type() == Var::Type::Text))
    throw std::logic_error(element_name(i) + ": variable of the wrong kind for its picture");
  if (e.kind == Element::TextBox && v.size() < e.lines * e.width)
    throw std::logic_error(element_name(i) + ": memo smaller than its text box");
  if (e.kind == Element::Entry && e.pic.kind == Picture::Text && v.size() < e.width)
    throw std::logic_error(element_name(i) + ": variable narrower than its field");
}

// Binds the variables in element order, checked against the pictures, and numbers the fields.
void bind(WindowState& w, const ScreenDef& def) {
  std::size_t next = 0;
  w.elem_var.assign(def.elements.size(), -1);
  for (std::size_t i = 0; i < def.elements.size(); ++i) {
    const Element& e = def.elements[i];
    if (e.kind == Element::PointBar && w.pointbar_elem < 0) w.pointbar_elem = static_cast<int>(i);
    if (!e.takes_var()) continue;
    if (next >= w.vars.size())
      throw std::logic_error("screen opened with " + std::to_string(w.vars.size()) + " variables; " + element_name(i) +
                             " needs one more");
    check_var(e, w.vars[next], i);
    w.elem_var[i] = static_cast<int>(next++);
  }
  if (next != w.vars.size())
    throw std::logic_error("screen opened with " + std::to_string(w.vars.size()) + " variables for " +
                           std::to_string(next) + " fields");
  for (std::size_t i = 0; i < def.elements.size(); ++i) {
    if (!def.elements[i].input()) continue;
    FieldState f;
    f.elem = static_cast<int>(i);
    f.var = w.elem_var[i];
    w.fields.push_back(std::move(f));
  }
}

}  // namespace

Window Screen::open(const ScreenDef& def, std::initializer_list<Var> vars) {
  auto w = std::make_unique<WindowState>();
  w->def = &def;
  w->vars.assign(vars.begin(), vars.end());
  bind(*w, def);

  w->rect = def.row > 0 && def.col > 0 ? Rect{def.row, def.col, def.rows, def.cols} : place(def.rows, def.cols);
  if (def.row > 0 && def.col <= 0) w->rect = Rect{def.row, place(def.rows, def.cols).col, def.rows, def.cols};
  w->saved = save(w->rect);
  w->cursor_visible = cursor_visible_;
  w->cursor_row = cursor_row_;
  w->cursor_col = cursor_col_;
  last_area_ = w->rect;
  if (w->rect.bottom() >= kScreenRows) row25_message_ = false;
  for (int r = w->rect.row; r <= w->rect.bottom(); ++r)
    for (int c = w->rect.col; c <= w->rect.right(); ++c) put(r, c, ' ', def.attr);
  WindowState* raw = w.get();
  windows_.push_back(std::move(w));
  WindowOps ops{*this, *raw};
  for (const Element& e : def.elements) ops.draw_static(e);
  Window handle(this, raw);
  handle.display();
  last_key_ = 0;
  return handle;
}

void Screen::close(WindowState* w) {
  std::size_t at = windows_.size();
  for (std::size_t i = 0; i < windows_.size(); ++i)
    if (windows_[i].get() == w) at = i;
  if (at == windows_.size()) return;
  // What lay under this window goes back to the screen, or, where a later window covers the
  // cell, into what that window will restore when it closes.
  const Rect& r = w->rect;
  std::size_t k = 0;
  for (int row = r.row; row <= r.bottom(); ++row)
    for (int col = r.col; col <= r.right(); ++col, ++k) {
      if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols || k >= w->saved.size()) continue;
      bool covered = false;
      for (std::size_t j = at + 1; j < windows_.size() && !covered; ++j) {
        WindowState& u = *windows_[j];
        if (!u.rect.contains(row, col)) continue;
        const std::size_t idx = static_cast<std::size_t>((row - u.rect.row) * u.rect.width + (col - u.rect.col));
        u.saved[idx] = w->saved[k];
        covered = true;
      }
      if (!covered) cells_[row - 1][col - 1] = w->saved[k];
    }
  // A screen left with its cursor showing must not leave it over the one it uncovers; a
  // window closed under another leaves the cursor to the one on top.
  if (at + 1 == windows_.size()) {
    cursor_visible_ = w->cursor_visible;
    cursor_row_ = w->cursor_row;
    cursor_col_ = w->cursor_col;
  } else {
    WindowState& next = *windows_[at + 1];
    next.cursor_visible = w->cursor_visible;
    next.cursor_row = w->cursor_row;
    next.cursor_col = w->cursor_col;
  }
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace dt
