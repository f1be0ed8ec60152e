// The Window handle: selection, alerts, fields <-> variables, geometry and drawing inside
// the window.
#include <algorithm>

#include "runtime/screen/window_state.h"

namespace dt {

// The window this handle already holds is closed before the other's is taken over. Without the
// self check, assigning a handle to itself would close its own window. The source is left with
// null pointers, so its own close() does nothing.
Window& Window::operator=(Window&& o) noexcept {
  if (this != &o) {
    close();
    screen_ = std::exchange(o.screen_, nullptr);
    w_ = std::exchange(o.w_, nullptr);
  }
  return *this;
}

// Clearing w_ makes a second close() do nothing. The other methods use w_ without a check, so none
// of them may be called afterwards.
void Window::close() {
  if (w_) screen_->close(w_);
  w_ = nullptr;
}

void Window::accept() { WindowOps{*screen_, *w_}.accept(); }
int Window::field() const { return w_->stopped; }
int Window::choice() const { return w_->choice; }
int Window::keycode() const { return screen_->last_key(); }

void Window::select(int field) {
  // The inner max keeps the upper bound at 1 or more in a window without fields, as std::clamp
  // needs. With 3 fields, 0 gives 1 and 5 gives 3.
  w_->selected = std::clamp(field, 1, std::max(1, w_->count()));
  w_->edit_all = false;
}
// A stopped value of 0 stands for no field, and then the current selection is the starting point.
void Window::select() { select(w_->stopped ? w_->stopped : w_->selected); }
void Window::select_previous() { select((w_->stopped ? w_->stopped : w_->selected) - 1); }
void Window::select_next() { select((w_->stopped ? w_->stopped : w_->selected) + 1); }
int Window::selected() const { return w_->selected; }
// select() turns this mode off again, so a caller wanting both selects first. Zeroing the last key
// makes keycode() give 0 until another is recorded.
void Window::edit_all() {
  w_->edit_all = true;
  screen_->last_key_ = 0;
}
bool Window::in_edit_all() const { return w_->edit_all; }

void Window::alert(int first, int last) {
  // At most 16 ranges are held; further ones are dropped until clear_alerts() makes room.
  if (w_->alerts.size() >= 16) return;
  w_->alerts.emplace_back(first, last);
}
void Window::clear_alerts() { w_->alerts.clear(); }
void Window::set_key_line(std::string line) { w_->key_line = std::move(line); }
void Window::show_picture(int row, int col, int rows, int cols, std::shared_ptr<const RgbaImage> picture) {
  // Both positions count from 1 while pictures are kept in 0-based screen cells, hence the 2: row
  // 1 of a window at screen row 5 becomes 4.
  w_->pictures.push_back({w_->rect.row + row - 2, w_->rect.col + col - 2, rows, cols, std::move(picture)});
}
void Window::clear_pictures() { w_->pictures.clear(); }
void Window::mark_refused(int field) {
  if (field >= 1 && field <= w_->count()) w_->fs(field).refused = true;
}

void Window::set_pause_completes_on_back(int field, bool on) {
  if (field >= 1 && field <= w_->count()) w_->fs(field).back_completes = on;
}

void Window::display(int first, int last) {
  WindowOps ops{*screen_, *w_};
  for (int n = std::max(1, first); n <= std::min(last, w_->count()); ++n) ops.display_field(n);
  // Display fields in the point bar's rows belong to the rows: display_row() draws them.
  if (first <= 1)
    for (int i = 0; i < static_cast<int>(w_->def->elements.size()); ++i)
      if (!w_->el(i).in_table) ops.display_element(i);
}

void Window::update(int first, int last) {
  WindowOps ops{*screen_, *w_};
  for (int n = std::max(1, first); n <= std::min(last, w_->count()); ++n) {
    FieldState& f = w_->fs(n);
    // A field without a variable has index -1, which must not reach the lookup in vars.
    if (f.edited && f.var >= 0) ops.store(f);
  }
}

// Only what is shown is blanked. With edited cleared, a later update() passes over these fields,
// so the variables keep their values. Menus and pauses are left alone.
void Window::erase(int first, int last) {
  WindowOps ops{*screen_, *w_};
  for (int n = std::max(1, first); n <= std::min(last, w_->count()); ++n) {
    FieldState& f = w_->fs(n);
    const Element& e = w_->el(f.elem);
    if (e.kind == Element::Entry && e.width > 0) {
      f.text.assign(static_cast<std::size_t>(e.width), ' ');
      f.edited = false;
      ops.draw_entry(f, false);
    } else if (e.kind == Element::TextBox) {
      f.text.assign(static_cast<std::size_t>(e.lines * e.width), ' ');
      f.edited = false;
      ops.draw_text_box(f, false);
    }
  }
}

// Elements are matched by the variable's address, so each element bound to it is redrawn,
// including those in the point bar's rows that display() leaves out.
void Window::show(const void* variable) {
  WindowOps ops{*screen_, *w_};
  for (int i = 0; i < static_cast<int>(w_->def->elements.size()); ++i) {
    const int v = w_->elem_var[static_cast<std::size_t>(i)];
    if (v < 0 || w_->vars[static_cast<std::size_t>(v)].address() != variable) continue;
    if (w_->el(i).kind == Element::Display) {
      ops.display_element(i);
    } else {
      // display_field() takes a field number, which counts input elements only, so the element
      // index has to be searched for among the fields.
      for (int n = 1; n <= w_->count(); ++n)
        if (w_->fs(n).elem == i) ops.display_field(n);
    }
  }
}

void Window::display_row() {
  WindowOps ops{*screen_, *w_};
  for (int i = 0; i < static_cast<int>(w_->def->elements.size()); ++i)
    if (w_->el(i).kind == Element::Display && w_->el(i).in_table) ops.display_element(i);
}

// The result is relative to the window and follows the point bar's current occurrence; 0 means
// there is no such field.
int Window::field_row(int field) const {
  if (field < 1 || field > w_->count()) return 0;
  const Element& e = w_->fel(field);
  return e.row + WindowOps{*screen_, *w_}.occ_offset(e);
}
int Window::field_col(int field) const {
  if (field < 1 || field > w_->count()) return 0;
  return w_->fel(field).col;
}
int Window::field_cols(int field) const {
  if (field < 1 || field > w_->count()) return 0;
  return w_->fel(field).width;
}
// When several elements share the variable, the first in definition order decides; 0 means none
// shows it.
int Window::var_row(const void* variable) const {
  for (int i = 0; i < static_cast<int>(w_->def->elements.size()); ++i) {
    const int v = w_->elem_var[static_cast<std::size_t>(i)];
    if (v >= 0 && w_->vars[static_cast<std::size_t>(v)].address() == variable)
      return w_->el(i).row + WindowOps{*screen_, *w_}.occ_offset(w_->el(i));
  }
  return 0;
}

int Window::bar() const { return w_->bar; }
void Window::set_bar(int occurrence) {
  // The limit is the number of occurrences defined, not the count given to set_rows(). Without a
  // point bar the result is 1.
  const int occ = w_->pointbar_elem >= 0 ? w_->el(w_->pointbar_elem).occurrences : 1;
  w_->bar = std::clamp(occurrence, 1, std::max(1, occ));
}
// Negative counts become 0 because a stored -1 means all occurrences: set_rows(-1) gives an empty
// bar, not a full one.
void Window::set_rows(int rows) { w_->rows = std::max(0, rows); }

Rect Window::rect() const { return w_->rect; }

void Window::scroll(int row, int col, int height, int width, int lines) {
  // Window and screen positions both count from 1, so one is taken off: row 3 of a window at
  // screen row 5 is screen row 7.
  screen_->scroll(Rect{w_->rect.row + row - 1, w_->rect.col + col - 1, height, width}, lines);
}
void Window::blank(int row, int col, int height, int width) {
  screen_->blank(Rect{w_->rect.row + row - 1, w_->rect.col + col - 1, height, width});
}
void Window::show_text(int row, int col, std::string_view t, int attr) {
  WindowOps ops{*screen_, *w_};
  // The position is handed on in window coordinates, unlike in scroll() and blank(). resolve()
  // replaces kWindowAttr with the attribute of the window's definition.
  ops.put_text(row, col, t, ops.resolve(attr));
}
void Window::place_cursor(int row, int col) { screen_->place_cursor(w_->rect.row + row - 1, w_->rect.col + col - 1); }
void Window::hide_cursor() { screen_->hide_cursor(); }

}  // namespace dt
