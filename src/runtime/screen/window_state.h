#pragma once
// Inside the screen services: the state of one open window and the operations on it that
// drawing, Accept and the Window handle share. Not for use outside src/runtime/screen.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/screen/rgba_image.h"
#include "runtime/screen/screen.h"

namespace dt {

struct FieldState {
  int elem = 0;
  int var = -1;
  std::string text;     // entry: the characters shown; text box: the whole memo
  bool edited = false;  // changed by the user since last displayed
  int highlight = 1;    // menu
  bool menu_seen_valid = false;
  std::string menu_seen;        // menu variable when the highlight was last placed from it
  int top = 0;                  // text box: first memo line shown
  int pos = 0;                  // text box: cursor index in the memo
  bool back_completes = false;  // pause: Esc and Up complete it
  bool refused = false;         // entry: its value was refused; marked on the next visit
};

struct WindowState {
  const ScreenDef* def = nullptr;
  Rect rect;
  std::vector<Cell> saved;
  std::vector<Var> vars;
  std::vector<int> elem_var;  // per element: index into vars or -1
  std::vector<FieldState> fields;
  int selected = 1;
  int stopped = 0;
  int choice = 0;
  bool edit_all = false;
  std::vector<std::pair<int, int>> alerts;
  int bar = 1;
  int rows = -1;  // point bar rows holding entries; -1 = all occurrences
  int pointbar_elem = -1;
  bool overwrite = false;
  std::string key_line;              // the keys beyond the screen's hints
  std::vector<ImagePlace> pictures;  // screen cells, 0-based; shown while the window is on top
  // The cursor as the screen under this one had it: closing gives it back.
  bool cursor_visible = false;
  int cursor_row = 1, cursor_col = 1;

  const Element& el(int i) const { return def->elements[static_cast<std::size_t>(i)]; }
  const Element& fel(int field) const { return el(fields[static_cast<std::size_t>(field - 1)].elem); }
  FieldState& fs(int field) { return fields[static_cast<std::size_t>(field - 1)]; }
  Var& var(const FieldState& f) { return vars[static_cast<std::size_t>(f.var)]; }
  int count() const { return static_cast<int>(fields.size()); }
  int bar_rows() const {
    if (pointbar_elem < 0) return 0;
    return rows < 0 ? el(pointbar_elem).occurrences : std::min(rows, el(pointbar_elem).occurrences);
  }
};

// The drawing of elements and the Accept engine, with access to both classes' insides.
// Drawing lives in draw.cpp, Accept in accept*.cpp (one file per kind of field).
struct WindowOps {
  Screen& s;
  WindowState& w;

  enum class Outcome { Forward, Backward, Alerted };

  int sr(int r) const { return w.rect.row + r - 1; }
  int sc(int c) const { return w.rect.col + c - 1; }
  int resolve(int attr) const { return attr == kWindowAttr ? w.def->attr : attr; }
  int normal_attr(const Element& e) const { return resolve(e.attr); }
  int edit_attr(const Element& e) const;
  // Row offset of a field drawn in the point bar's current occurrence.
  int occ_offset(const Element& e) const;

  // draw.cpp
  void put_text(int r, int c, std::string_view t, int attr);
  void draw_static(const Element& e);
  void draw_entry(FieldState& f, bool editing);
  void draw_text_box(FieldState& f, bool editing);
  void draw_menu_item(const Element& e, int item, bool bar);
  void display_field(int n);
  void display_element(int i);
  // Stores an entry's text in its variable; false when it is no value.
  bool store(FieldState& f);

  // accept.cpp
  void accept();
  bool alerted(int k) const;
  int read(const Element& e);
  Outcome run_pause(int n);
  Outcome run_point_bar(int n);
  // accept_entry.cpp, accept_text_box.cpp, accept_menu.cpp
  Outcome run_entry(int n);
  Outcome run_text_box(int n);
  Outcome run_menu(int n);

  static bool is_char(int k) { return k >= 32 && k <= 254; }

  // The cursor as it was before a field took it, given back when the field is left.
  struct SavedCursor {
    Screen& s;
    bool visible = s.cursor_visible();
    int row = s.cursor_row(), col = s.cursor_col();
    void restore() const {
      if (visible) s.place_cursor(row, col);
      else s.hide_cursor();
    }
  };
};

}  // namespace dt
