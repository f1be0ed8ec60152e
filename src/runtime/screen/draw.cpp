// Drawing a window's elements and showing its fields' values.
#include <algorithm>

#include "runtime/screen/frame.h"
#include "runtime/screen/window_state.h"
#include "runtime/value/format.h"
#include "runtime/value/trim.h"

namespace dt {

namespace {

// Draws a window's elements and moves field values between variables, edit text and screen cells.
// display_field and display_element format a variable through its picture and pass the result to
// put_text, while store goes the other way, from a field's edit text back into its variable.
// display_field rebuilds the text from the variable and clears the edited flag, so typed text has
// to be stored before it is called.
std::string pad(std::string s, int width) {
  s.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return s;
}

// Numeric kinds are fetched with the same number of places that format_picture is told, and store
// writes back with that number too; the two must stay in step or values shift by powers of ten.
// Text is cut or padded to the picture's width.
std::string format_field(const Picture& p, const Var& v, const LocalStyle& style) {
  if (p.kind == Picture::Text) return pad(v.text(), p.width);
  if (p.kind == Picture::None) return {};
  const int places = picture_places(p);
  return format_picture(p, v.scaled(places), places, style);
}

}  // namespace

// The inverse attribute stands for the element's own normal colours swapped, not for a fixed pair.
// When the normal attribute is kKeepAttr there are no colours to swap, so it is passed on.
int WindowOps::edit_attr(const Element& e) const {
  const int a = resolve(e.edit_attr);
  if (a != kInverseAttr) return a;
  const int n = normal_attr(e);
  return n == kKeepAttr ? kKeepAttr : swap_attr(n);
}

// Rows to shift down for the current bar position: with a step of 2, bar 1 gives 0 and bar 3 gives
// 4. Elements outside the table, and windows without a point bar, stay where they are.
int WindowOps::occ_offset(const Element& e) const {
  if (!e.in_table && e.kind != Element::PointBar) return 0;
  if (w.pointbar_elem < 0) return 0;
  return (w.bar - 1) * w.el(w.pointbar_elem).step;
}

void WindowOps::put_text(int r, int c, std::string_view t, int attr) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    // A NUL leaves its cell untouched but still takes up a column, so the characters after it keep
    // their places.
    if (t[i] == '\0') continue;
    s.put(sr(r), sc(c + static_cast<int>(i)), static_cast<unsigned char>(t[i]), attr);
  }
}

void WindowOps::draw_static(const Element& e) {
  switch (e.kind) {
    case Element::Fill:
      for (int r = 0; r < e.height; ++r)
        for (int c = 0; c < e.width; ++c) {
          const int row = sr(e.row + r), col = sc(e.col + c);
          // A zero fill character keeps what the cell shows and changes only its attribute.
          s.put(row, col, e.fill_char ? e.fill_char : s.cell(row, col).ch, resolve(e.attr));
        }
      break;
    case Element::Text: put_text(e.row, e.col, e.text, resolve(e.attr)); break;
    case Element::Box: draw_frame(s, Rect{sr(e.row), sc(e.col), e.height, e.width}, e.line, resolve(e.attr)); break;
    case Element::HLine: {
      const int a = resolve(e.attr);
      const unsigned char mid = e.line == Line::Double ? 0xCD : 0xC4;
      // The line covers only the inner columns; the first and last cells get end pieces that
      // depend on the line style and side.
      for (int c = 1; c < e.width - 1; ++c) s.put(sr(e.row), sc(e.col + c), mid, a);
      s.put(sr(e.row), sc(e.col), separator_end(e.line, e.side, true), a);
      s.put(sr(e.row), sc(e.col + e.width - 1), separator_end(e.line, e.side, false), a);
      break;
    }
    case Element::Menu:
      for (const MenuItem& it : e.items) put_text(it.row, it.col, it.text, normal_attr(e));
      break;
    case Element::Pause: put_text(e.row, e.col, e.text, normal_attr(e)); break;
    default: break;
  }
}

void WindowOps::draw_entry(FieldState& f, bool editing) {
  const Element& e = w.el(f.elem);
  if (e.width == 0) return;
  // Trailing blanks go first, so padding alone never counts as too long for the cells.
  std::string t(trim_right(f.text));
  if (static_cast<int>(t.size()) > e.width) {
    // A four-digit year left without storing: the value in the field's format when it is one.
    const auto v = e.pic.kind == Picture::Date ? parse_date(t, s.today(), true, s.style().dates) : std::nullopt;
    // With 8 cells, a 10-character date such as 12/31/2024 is reformatted if it parses, else cut
    // to its first 8 characters. Only the local copy changes, not the field's text.
    t = v ? format_date(static_cast<std::int32_t>(*v), s.style().dates)
          : t.substr(0, static_cast<std::size_t>(e.width));
  }
  put_text(e.row, e.col, pad(t, e.width), editing ? edit_attr(e) : normal_attr(e));
}

void WindowOps::draw_text_box(FieldState& f, bool editing) {
  const Element& e = w.el(f.elem);
  const int a = editing ? edit_attr(e) : normal_attr(e);
  for (int r = 0; r < e.height; ++r) {
    // With top 2, width 40 and r 1 the row starts at character 120. A row past the end of the text
    // is still drawn, as blanks, to cover what was there.
    const std::size_t from = static_cast<std::size_t>((f.top + r) * e.width);
    std::string line = from < f.text.size() ? f.text.substr(from, static_cast<std::size_t>(e.width)) : std::string();
    put_text(e.row + r, e.col, pad(line, e.width), a);
  }
}

void WindowOps::draw_menu_item(const Element& e, int item, bool bar) {
  // Items count from 1, and nothing here checks the range, so callers must pass 1 up to the number
  // of items.
  const MenuItem& it = e.items[static_cast<std::size_t>(item - 1)];
  put_text(it.row, it.col, it.text, bar ? edit_attr(e) : normal_attr(e));
}

void WindowOps::display_field(int n) {
  FieldState& f = w.fs(n);
  const Element& e = w.el(f.elem);
  f.edited = false;
  switch (e.kind) {
    case Element::Entry:
      if (f.var < 0) break;  // the zero-width guards
      f.text = format_field(e.pic, w.var(f), s.style());
      draw_entry(f, false);
      break;
    case Element::TextBox:
      f.text = pad(w.var(f).text(), e.lines * e.width);
      // The view and cursor return to the start, since their old places belonged to the previous
      // text.
      f.top = 0;
      f.pos = 0;
      draw_text_box(f, false);
      break;
    case Element::Menu:
      // The highlight is kept while the input is elsewhere, but the bar shows only on the selected
      // field.
      for (int i = 1; i <= static_cast<int>(e.items.size()); ++i)
        draw_menu_item(e, i, i == f.highlight && w.selected == n);
      break;
    case Element::Pause: put_text(e.row, e.col, e.text, normal_attr(e)); break;
    default: break;
  }
}

void WindowOps::display_element(int i) {
  const Element& e = w.el(i);
  if (e.kind != Element::Display) return;
  const Var& v = w.vars[static_cast<std::size_t>(w.elem_var[static_cast<std::size_t>(i)])];
  put_text(e.row + occ_offset(e), e.col, format_field(e.pic, v, s.style()), normal_attr(e));
}

// Returns false, with the variable unchanged, when the text is no value for the picture; text
// kinds always succeed. The edited flag is left for the caller to clear.
bool WindowOps::store(FieldState& f) {
  const Element& e = w.el(f.elem);
  Var& v = w.var(f);
  if (e.kind == Element::TextBox || e.pic.kind == Picture::Text) {
    v.set_text(f.text);
    return true;
  }
  const auto parsed = parse_picture(e.pic, f.text, s.today(), s.style());
  if (!parsed) return false;
  v.set_scaled(*parsed, picture_places(e.pic));
  return true;
}

}  // namespace dt
