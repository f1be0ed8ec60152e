#pragma once
// Screens as data. A ScreenDef is a constant: window size, optional position, colour, help
// topic and an ordered list of elements built with the functions below. Input fields (entry,
// menu, pause, point bar, text box) are numbered 1, 2, ... in element order; those numbers
// are what Window::field() returns and what select() takes.
//
//   constexpr MenuItem kItems[] = {{6, 9, "Show Treasures Found By Date"}, ...};
//   constexpr Element kStart[] = {
//       box(1, 1, 22, 43, Line::Double, 0x17),
//       text(2, 12, "DIGTALLY", 0x17),
//       display(3, 19, pic_date(), 0x17),          // variable 1
//       guard(3, 27), guard(3, 27),                 // fields 1 and 2
//       menu(kItems, 0x17, 0xF0),                   // field 3, variable 2
//   };
//   constexpr ScreenDef START_SCREEN = window(22, 43, 0x3F, kStart).with_help("MENU");
//
// Variables are bound when the screen opens, in element order, one for every element that
// has one (display fields, entries of non-zero width, menus, text boxes):
//   Window w = screen.open(START_SCREEN, {var(today), var(menu_choice)});
// A wrong count or a variable of the wrong kind for its picture throws std::logic_error at
// open, so a mismatch shows up the first time the screen is opened in any test.
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/screen/keys.h"
#include "runtime/value/picture.h"

namespace dt {

// Attribute values that are not colours.
inline constexpr int kWindowAttr = -1;   // the window's colour
inline constexpr int kKeepAttr = -2;     // the colour already on the screen at each cell
inline constexpr int kInverseAttr = -3;  // the field's colour with foreground and background swapped
// A refused entry's value, marked as selected: bright white on green.
inline constexpr int kSelectedAttr = 0x2F;

// A bright foreground swapped into the background would set the blink bit: an inverse field
// (white on red edited as red on light grey) must not blink.
constexpr int swap_attr(int a) { return (((a & 0x0F) << 4) | ((a >> 4) & 0x0F)) & 0x7F; }

enum class Line : std::uint8_t { Single, Double };

struct MenuItem {
  int row = 1, col = 1;
  std::string_view text;
};

struct Element {
  enum Kind : std::uint8_t { Fill, Text, Box, HLine, Display, Entry, Menu, Pause, PointBar, TextBox };
  Kind kind = Fill;
  int row = 1, col = 1;
  int height = 1, width = 0;
  int attr = kWindowAttr;
  int edit_attr = kInverseAttr;  // entry/text box while edited; menu bar
  unsigned char fill_char = 0;   // Fill: 0 paints colour only
  Line line = Line::Double;      // Box, HLine
  Line side = Line::Double;      // HLine: the frame it joins at both ends
  std::string_view text;         // Text (NUL leaves a cell unchanged); Pause prompt
  Picture pic;                   // Display, Entry
  std::span<const MenuItem> items;
  int occurrences = 0;          // PointBar: rows of the table
  int step = 1;                 // PointBar: screen rows from one occurrence to the next
  int lines = 0;                // TextBox: lines of the memo (lines x width characters)
  bool in_table = false;        // Display: shown in the point bar's current occurrence
  bool back_completes = false;  // Pause: Esc and Up complete it instead of moving back
  bool capitals = false;        // Entry (text): letters typed are stored as capitals
  std::string_view help;        // field's own help topic (else the screen's)
  int key = 0;                  // Text: a hint; a click on it acts as this key

  constexpr Element with_help(std::string_view topic) const {
    Element e = *this;
    e.help = topic;
    return e;
  }
  constexpr Element with_edit_attr(int a) const {
    Element e = *this;
    e.edit_attr = a;
    return e;
  }
  // Display field inside the point bar's rows: row/col are those of the first occurrence.
  constexpr Element in_row() const {
    Element e = *this;
    e.in_table = true;
    return e;
  }
  constexpr Element esc_completes() const {
    Element e = *this;
    e.back_completes = true;
    return e;
  }
  constexpr Element in_capitals() const {
    Element e = *this;
    e.capitals = true;
    return e;
  }
  constexpr Element for_key(int k) const {
    Element e = *this;
    e.key = k;
    return e;
  }

  constexpr bool input() const {
    return kind == Entry || kind == Menu || kind == Pause || kind == PointBar || kind == TextBox;
  }
  constexpr bool takes_var() const {
    return kind == Display || (kind == Entry && pic.kind != Picture::None) || kind == Menu || kind == TextBox;
  }
};

// Colour only (fill_char 0) or a character repeated over the area.
constexpr Element fill(int row, int col, int height, int width, int attr, unsigned char ch = 0) {
  Element e;
  e.kind = Element::Fill;
  e.row = row;
  e.col = col;
  e.height = height;
  e.width = width;
  e.attr = attr;
  e.fill_char = ch;
  return e;
}
constexpr Element text(int row, int col, std::string_view s, int attr = kWindowAttr) {
  Element e;
  e.kind = Element::Text;
  e.row = row;
  e.col = col;
  e.width = static_cast<int>(s.size());
  e.text = s;
  e.attr = attr;
  return e;
}
// A frame in box-drawing characters.
constexpr Element box(int row, int col, int height, int width, Line line = Line::Double, int attr = kWindowAttr) {
  Element e;
  e.kind = Element::Box;
  e.row = row;
  e.col = col;
  e.height = height;
  e.width = width;
  e.line = line;
  e.attr = attr;
  return e;
}
// A separator across `width` columns whose end cells join a frame whose sides are `side`.
constexpr Element hline(int row, int col, int width, Line line = Line::Single, Line side = Line::Double,
                        int attr = kWindowAttr) {
  Element e;
  e.kind = Element::HLine;
  e.row = row;
  e.col = col;
  e.width = width;
  e.line = line;
  e.side = side;
  e.attr = attr;
  return e;
}
constexpr Element display(int row, int col, Picture p, int attr = kWindowAttr) {
  Element e;
  e.kind = Element::Display;
  e.row = row;
  e.col = col;
  e.width = p.width;
  e.pic = p;
  e.attr = attr;
  return e;
}
constexpr Element entry(int row, int col, Picture p, int attr = kWindowAttr) {
  Element e;
  e.kind = Element::Entry;
  e.row = row;
  e.col = col;
  e.width = p.width;
  e.pic = p;
  e.attr = attr;
  return e;
}
// Zero-width entry: no variable, completes the moment input reaches it and reads no key.
constexpr Element guard(int row, int col) {
  Element e;
  e.kind = Element::Entry;
  e.row = row;
  e.col = col;
  return e;
}
constexpr Element menu(std::span<const MenuItem> items, int attr = kWindowAttr, int bar_attr = kInverseAttr) {
  Element e;
  e.kind = Element::Menu;
  e.items = items;
  e.attr = attr;
  e.edit_attr = bar_attr;
  if (!items.empty()) {
    e.row = items[0].row;
    e.col = items[0].col;
    e.width = static_cast<int>(items[0].text.size());
  }
  return e;
}
constexpr Element pause(int row, int col, std::string_view prompt = {}, int attr = kWindowAttr) {
  Element e;
  e.kind = Element::Pause;
  e.row = row;
  e.col = col;
  e.text = prompt;
  e.width = static_cast<int>(prompt.size());
  e.attr = attr;
  return e;
}
// The highlight bar over `occurrences` rows of `width` columns from (row, col).
constexpr Element point_bar(int row, int col, int width, int occurrences, int step = 1) {
  Element e;
  e.kind = Element::PointBar;
  e.row = row;
  e.col = col;
  e.width = width;
  e.occurrences = occurrences;
  e.step = step;
  return e;
}
// A text box of height x width over a memo of lines x width characters.
constexpr Element text_box(int row, int col, int height, int width, int lines, int attr = kWindowAttr) {
  Element e;
  e.kind = Element::TextBox;
  e.row = row;
  e.col = col;
  e.height = height;
  e.width = width;
  e.lines = lines;
  e.attr = attr;
  return e;
}

struct ScreenDef {
  int rows = 25, cols = 80;
  int row = 0, col = 0;  // 1-based screen position; 0 = placed by the screen services
  int attr = 0x07;
  std::string_view help;
  std::span<const Element> elements;

  constexpr ScreenDef at(int r, int c) const {
    ScreenDef d = *this;
    d.row = r;
    d.col = c;
    return d;
  }
  constexpr ScreenDef with_help(std::string_view topic) const {
    ScreenDef d = *this;
    d.help = topic;
    return d;
  }
};

// A window of rows x cols in colour attr, placed by the screen services unless .at(row, col).
constexpr ScreenDef window(int rows, int cols, int attr, std::span<const Element> elements) {
  ScreenDef d;
  d.rows = rows;
  d.cols = cols;
  d.attr = attr;
  d.elements = elements;
  return d;
}

}  // namespace dt
