#include "runtime/screen/screen.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "runtime/help/help.h"
#include "runtime/value/cp437.h"
#include "runtime/value/format.h"

namespace dt {

namespace {

constexpr int kRefusalShown = 300;  // hundredths: how long a refusal stays up without a key

constexpr unsigned char kDoubleBox[] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
constexpr unsigned char kSingleBox[] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};

// Ends of a separator: [line][side] -> left, middle, right.
unsigned char hline_end(Line line, Line side, bool left) {
  if (line == Line::Single) {
    if (side == Line::Double) return left ? 0xC7 : 0xB6;
    return left ? 0xC3 : 0xB4;
  }
  if (side == Line::Double) return left ? 0xCC : 0xB9;
  return left ? 0xC6 : 0xB5;
}

bool is_char(int k) { return k >= 32 && k <= 254; }
bool is_digit(int k) { return k >= '0' && k <= '9'; }

std::string pad(std::string s, int width) {
  s.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return s;
}

std::string format_field(const Picture& p, const Var& v) {
  switch (p.kind) {
    case Picture::None: return {};
    case Picture::Text: return pad(v.text(), p.width);
    case Picture::Date: return format_date(static_cast<std::int32_t>(v.scaled(0)));
    case Picture::Number: return format_number(v.scaled(0), p.width);
    case Picture::ZeroFilled: return format_zero_filled(v.scaled(0), p.width);
    case Picture::Grouped: return format_grouped(v.scaled(0), p.width, p.digits);
    case Picture::Money: return format_money(v.scaled(2), p.width, p.digits, p.groups);
    case Picture::Phone: return format_phone(v.scaled(0));
  }
  return {};
}

// Whether text typed so far can still become a value of the picture: keeps the digit
// limits, so a field never holds more digits than its picture stores.
bool acceptable(const Picture& p, std::string_view t) {
  int digits = 0, points = 0, after = 0;
  for (char ch : t) {
    if (ch >= '0' && ch <= '9') {
      ++digits;
      if (points) ++after;
      continue;
    }
    switch (p.kind) {
      case Picture::Text: break;
      case Picture::Date:
        if (ch != '/' && ch != '-' && ch != '.' && ch != ' ') return false;
        break;
      case Picture::Money:
        if (ch == '.') { if (++points > 1) return false; break; }
        if (ch != ' ' && ch != '$' && ch != ',') return false;
        break;
      case Picture::Phone:
        if (ch != '-' && ch != ' ') return false;
        break;
      default:
        if (ch != ' ' && ch != ',') return false;
    }
  }
  switch (p.kind) {
    case Picture::Money: return after <= 2 && digits - after <= p.digits;
    case Picture::Phone: return digits <= 10;
    case Picture::Number: case Picture::ZeroFilled: case Picture::Grouped: return digits <= p.digits;
    default: return true;
  }
}

bool typed_key_allowed(const Picture& p, int k) {
  if (!is_char(k)) return false;
  switch (p.kind) {
    case Picture::Text: return true;
    case Picture::Date: return is_digit(k) || k == '/' || k == '-' || k == '.';
    case Picture::Money: return is_digit(k) || k == '.';
    case Picture::Phone: return is_digit(k) || k == '-';
    default: return is_digit(k);
  }
}

// Why a key the picture does not take is refused.
std::string wrong_key_text(const Picture& p) {
  switch (p.kind) {
    case Picture::Date: return "Only digits and / here";
    case Picture::Money: return "Only digits and a point here";
    default: return "Only digits here";
  }
}

std::string grouped_nines(int digits) {
  std::string s;
  for (int i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) s += ',';
    s += '9';
  }
  return s.empty() ? "0" : s;
}

// Why text that acceptable() refuses cannot become a value.
std::string too_much_text(const Picture& p, std::string_view t) {
  int points = 0;
  for (char ch : t) points += ch == '.';
  switch (p.kind) {
    case Picture::Money: {
      if (points > 1) return "One decimal point at most";
      const std::size_t dot = t.find('.');
      if (dot != std::string_view::npos) {
        int after = 0;
        for (char ch : t.substr(dot)) after += ch >= '0' && ch <= '9';
        if (after > 2) return "Two decimals at most";
      }
      return "Values go up to " + grouped_nines(p.digits) + ".99";
    }
    case Picture::Phone: return "Ten digits at most";
    case Picture::Date: return "Only digits and / here";
    default: return "Values go up to " + grouped_nines(p.digits);
  }
}

std::string trim(std::string_view s);

// Why an entry's text is no value of its picture.
std::string no_value_text(const Picture& p, std::string_view t) {
  if (p.kind == Picture::Date) return "No such date: " + trim(t);
  return "Not a value: " + trim(t);
}

std::optional<std::int64_t> parse_field(const Picture& p, std::string_view t, std::int32_t today) {
  switch (p.kind) {
    case Picture::Date: return parse_date(t, today, true);
    case Picture::Money: return parse_number(t, 2, p.digits);
    case Picture::Phone: return parse_phone(t);
    case Picture::Number: case Picture::ZeroFilled: case Picture::Grouped: return parse_number(t, 0, p.digits);
    default: return std::nullopt;
  }
}

int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return std::string(s.substr(a, b - a));
}

}  // namespace

struct FieldState {
  int elem = 0;
  int var = -1;
  std::string text;       // entry: the characters shown; text box: the whole memo
  bool edited = false;    // changed by the user since last displayed
  int highlight = 1;      // menu
  bool menu_seen_valid = false;
  std::string menu_seen;  // menu variable when the highlight was last placed from it
  int top = 0;            // text box: first memo line shown
  int pos = 0;            // text box: cursor index in the memo
  bool back_completes = false;  // pause: Esc and Up complete it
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
  // The cursor as the screen under this one had it: closing gives it back.
  bool cursor_visible = false;
  int cursor_row = 1, cursor_col = 1;

  const Element& el(int i) const { return def->elements[static_cast<std::size_t>(i)]; }
  const Element& fel(int field) const { return el(fields[static_cast<std::size_t>(field - 1)].elem); }
  FieldState& fs(int field) { return fields[static_cast<std::size_t>(field - 1)]; }
  int count() const { return static_cast<int>(fields.size()); }
  int bar_rows() const {
    if (pointbar_elem < 0) return 0;
    return rows < 0 ? el(pointbar_elem).occurrences : std::min(rows, el(pointbar_elem).occurrences);
  }
};

// The Accept engine and the drawing of elements, with access to both classes' insides.
struct WindowOps {
  Screen& s;
  WindowState& w;

  int sr(int r) const { return w.rect.row + r - 1; }
  int sc(int c) const { return w.rect.col + c - 1; }
  int resolve(int attr) const { return attr == kWindowAttr ? w.def->attr : attr; }
  int normal_attr(const Element& e) const { return resolve(e.attr); }
  int edit_attr(const Element& e) const {
    const int a = resolve(e.edit_attr);
    if (a == kInverseAttr) {
      const int n = normal_attr(e);
      return n == kKeepAttr ? kKeepAttr : swap_attr(n);
    }
    return a;
  }
  void put_text(int r, int c, std::string_view t, int attr) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\0') continue;
      s.put(sr(r), sc(c + static_cast<int>(i)), static_cast<unsigned char>(t[i]), attr);
    }
  }
  // Row offset of a field drawn in the point bar's current occurrence.
  int occ_offset(const Element& e) const {
    if (!e.in_table && e.kind != Element::PointBar) return 0;
    if (w.pointbar_elem < 0) return 0;
    return (w.bar - 1) * w.el(w.pointbar_elem).step;
  }

  void draw_static(const Element& e) {
    switch (e.kind) {
      case Element::Fill:
        for (int r = 0; r < e.height; ++r)
          for (int c = 0; c < e.width; ++c) {
            if (e.fill_char) s.put(sr(e.row + r), sc(e.col + c), e.fill_char, resolve(e.attr));
            else s.put(sr(e.row + r), sc(e.col + c), s.cell(sr(e.row + r), sc(e.col + c)).ch, resolve(e.attr));
          }
        break;
      case Element::Text: put_text(e.row, e.col, e.text, resolve(e.attr)); break;
      case Element::Box: {
        const unsigned char* b = e.line == Line::Double ? kDoubleBox : kSingleBox;
        const int a = resolve(e.attr);
        const int r2 = e.row + e.height - 1, c2 = e.col + e.width - 1;
        for (int c = e.col + 1; c < c2; ++c) { s.put(sr(e.row), sc(c), b[4], a); s.put(sr(r2), sc(c), b[4], a); }
        for (int r = e.row + 1; r < r2; ++r) { s.put(sr(r), sc(e.col), b[5], a); s.put(sr(r), sc(c2), b[5], a); }
        s.put(sr(e.row), sc(e.col), b[0], a);
        s.put(sr(e.row), sc(c2), b[1], a);
        s.put(sr(r2), sc(e.col), b[2], a);
        s.put(sr(r2), sc(c2), b[3], a);
        break;
      }
      case Element::HLine: {
        const int a = resolve(e.attr);
        const unsigned char mid = e.line == Line::Double ? 0xCD : 0xC4;
        for (int c = 1; c < e.width - 1; ++c) s.put(sr(e.row), sc(e.col + c), mid, a);
        s.put(sr(e.row), sc(e.col), hline_end(e.line, e.side, true), a);
        s.put(sr(e.row), sc(e.col + e.width - 1), hline_end(e.line, e.side, false), a);
        break;
      }
      case Element::Menu:
        for (const MenuItem& it : e.items) put_text(it.row, it.col, it.text, normal_attr(e));
        break;
      case Element::Pause: put_text(e.row, e.col, e.text, normal_attr(e)); break;
      default: break;
    }
  }

  // --- fields -------------------------------------------------------------------------

  void draw_entry(FieldState& f, bool editing) {
    const Element& e = w.el(f.elem);
    if (e.width == 0) return;
    std::string t = trim_right(f.text);
    if (static_cast<int>(t.size()) > e.width) {
      // A four-digit year left without storing: the value in the field's format when it is one.
      const auto v = e.pic.kind == Picture::Date ? parse_date(t, s.today(), true) : std::nullopt;
      t = v ? format_date(static_cast<std::int32_t>(*v)) : t.substr(0, static_cast<std::size_t>(e.width));
    }
    put_text(e.row, e.col, pad(t, e.width), editing ? edit_attr(e) : normal_attr(e));
  }
  void draw_text_box(FieldState& f, bool editing) {
    const Element& e = w.el(f.elem);
    const int a = editing ? edit_attr(e) : normal_attr(e);
    for (int r = 0; r < e.height; ++r) {
      const std::size_t from = static_cast<std::size_t>((f.top + r) * e.width);
      std::string line = from < f.text.size() ? f.text.substr(from, static_cast<std::size_t>(e.width)) : std::string();
      put_text(e.row + r, e.col, pad(line, e.width), a);
    }
  }
  void draw_menu_item(const Element& e, int item, bool bar) {
    const MenuItem& it = e.items[static_cast<std::size_t>(item - 1)];
    put_text(it.row, it.col, it.text, bar ? edit_attr(e) : normal_attr(e));
  }

  void display_field(int n) {
    FieldState& f = w.fs(n);
    const Element& e = w.el(f.elem);
    f.edited = false;
    if (e.kind == Element::Entry && f.var >= 0) {
      f.text = format_field(e.pic, w.vars[static_cast<std::size_t>(f.var)]);
      draw_entry(f, false);
    } else if (e.kind == Element::TextBox) {
      f.text = pad(w.vars[static_cast<std::size_t>(f.var)].text(), e.lines * e.width);
      f.top = 0;
      f.pos = 0;
      draw_text_box(f, false);
    } else if (e.kind == Element::Menu) {
      for (int i = 1; i <= static_cast<int>(e.items.size()); ++i) draw_menu_item(e, i, i == f.highlight && w.selected == n);
    } else if (e.kind == Element::Pause) {
      put_text(e.row, e.col, e.text, normal_attr(e));
    }
  }
  void display_element(int i) {
    const Element& e = w.el(i);
    if (e.kind != Element::Display) return;
    const int off = occ_offset(e);
    put_text(e.row + off, e.col, format_field(e.pic, w.vars[static_cast<std::size_t>(w.elem_var[static_cast<std::size_t>(i)])]),
             normal_attr(e));
  }
  // Stores an entry's text in its variable; false (and a beep) when it is no value.
  bool store(FieldState& f) {
    const Element& e = w.el(f.elem);
    if (f.var < 0) return true;
    Var& v = w.vars[static_cast<std::size_t>(f.var)];
    if (e.kind == Element::TextBox) {
      v.set_text(f.text);
      return true;
    }
    if (e.pic.kind == Picture::Text) {
      v.set_text(f.text);
      return true;
    }
    const auto parsed = parse_field(e.pic, f.text, s.today());
    if (!parsed) return false;
    v.set_scaled(*parsed, e.pic.kind == Picture::Money ? 2 : 0);
    return true;
  }

  bool alerted(int k) const {
    return std::any_of(w.alerts.begin(), w.alerts.end(), [k](const auto& a) { return k >= a.first && k <= a.second; });
  }
  std::string_view topic(const Element& e) const { return e.help.empty() ? w.def->help : e.help; }

  enum class Outcome { Forward, Backward, Alerted };

  int read(const Element& e) { return s.read_key(topic(e)); }

  // Characters an entry holds while edited: a date also takes a four-digit year, scrolling
  // inside its cells.
  static int capacity(const Element& e) { return e.pic.kind == Picture::Date ? std::max(e.width, 10) : e.width; }
  // Phone fields keep their hyphens where the picture has them.
  static bool fixed_hyphen(const Element& e, int pos) {
    return e.pic.kind == Picture::Phone && e.width == 12 && (pos == 3 || pos == 7);
  }
  static std::string phone_blank() { return "   -   -    "; }

  Outcome run_entry(int n) {
    FieldState& f = w.fs(n);
    const Element& e = w.el(f.elem);
    if (e.width == 0) return Outcome::Forward;
    if (w.edit_all) {
      if (f.edited && !store(f)) {
        s.refuse(no_value_text(e.pic, f.text));
        w.edit_all = false;  // a value that is no value stops the pass here
      } else {
        if (f.edited) display_field(n);
        return Outcome::Forward;
      }
    }
    const bool had_cursor = s.cursor_visible_;
    const int cr = s.cursor_row_, cc = s.cursor_col_;
    const int wdt = capacity(e);  // pos runs 0..wdt; wdt is just after a full field
    const bool phone = e.pic.kind == Picture::Phone && e.width == 12;
    f.text = pad(f.text, wdt);
    int pos = 0;
    int shift = 0;      // first character shown in the field's cells
    bool fresh = true;  // the first typed key replaces the shown value
    Outcome out = Outcome::Forward;
    auto show = [&] {
      const int most = std::min(pos, wdt - e.width);
      shift = std::clamp(shift, std::min(std::max(0, pos - e.width + 1), most), most);
      put_text(e.row, e.col, f.text.substr(static_cast<std::size_t>(shift), static_cast<std::size_t>(e.width)),
               edit_attr(e));
    };
    show();
    for (;;) {
      s.place_cursor(sr(e.row), sc(e.col + std::min(pos - shift, e.width - 1)));
      int k = read(e);
      if (alerted(k)) { out = Outcome::Alerted; break; }
      if (e.capitals && k >= 'a' && k <= 'z') k -= 32;
      if (k == key::Enter || k == key::Tab || k == key::Down || k == key::Up || k == key::ShiftTab) {
        if (f.edited && !store(f)) { s.refuse(no_value_text(e.pic, f.text)); continue; }
        if (f.edited) { display_field(n); }
        out = (k == key::Up || k == key::ShiftTab) ? Outcome::Backward : Outcome::Forward;
        break;
      }
      if (k == key::Esc) { out = Outcome::Backward; break; }
      std::string t = f.text;
      const int pos_before = pos;
      const bool fresh_before = fresh;
      switch (k) {
        case key::Left:
          pos = std::max(0, pos - 1);
          if (fixed_hyphen(e, pos)) --pos;
          fresh = false;
          show();
          continue;
        case key::Right:
          pos = std::min(wdt, pos + 1);
          if (fixed_hyphen(e, pos)) ++pos;
          fresh = false;
          show();
          continue;
        case key::Home: pos = 0; fresh = false; show(); continue;
        case key::End: pos = std::min(wdt, static_cast<int>(trim_right(t).size())); fresh = false; show(); continue;
        case key::Ins: w.overwrite = !w.overwrite; continue;
        case key::Backspace:
          fresh = false;
          if (pos == 0) continue;
          --pos;
          if (fixed_hyphen(e, pos)) --pos;
          if (phone) {
            t[static_cast<std::size_t>(pos)] = ' ';
          } else {
            t.erase(static_cast<std::size_t>(pos), 1);
            t.push_back(' ');
          }
          break;
        case key::Del:
          fresh = false;
          if (pos >= wdt) continue;
          if (phone) {
            t[static_cast<std::size_t>(pos)] = ' ';
          } else {
            t.erase(static_cast<std::size_t>(pos), 1);
            t.push_back(' ');
          }
          break;
        default:
          if (!is_char(k)) continue;
          if (phone && k == '-') continue;  // the hyphens are there already
          if (!typed_key_allowed(e.pic, k)) {
            s.refuse(wrong_key_text(e.pic));
            continue;
          }
          if (fresh) {
            t = phone ? phone_blank() : std::string(static_cast<std::size_t>(wdt), ' ');
            pos = 0;
            fresh = false;
          }
          if (pos >= wdt || (!phone && !w.overwrite && t.back() != ' ')) {
            const bool text = e.pic.kind == Picture::Text || e.pic.kind == Picture::Date;
            s.refuse(text ? "No room: " + std::to_string(wdt) + " characters at most" : too_much_text(e.pic, t));
            pos = pos_before;
            fresh = fresh_before;
            continue;
          }
          if (w.overwrite || phone) {
            t[static_cast<std::size_t>(pos)] = static_cast<char>(k);
          } else {
            t.insert(static_cast<std::size_t>(pos), 1, static_cast<char>(k));
            t.pop_back();
          }
          ++pos;  // a full field keeps the input until Enter, Tab or Down
          if (fixed_hyphen(e, pos)) ++pos;
      }
      if (!acceptable(e.pic, t)) {
        s.refuse(too_much_text(e.pic, t));
        pos = pos_before;
        fresh = fresh_before;
        continue;
      }
      f.text = t;
      f.edited = true;
      show();
    }
    draw_entry(f, false);
    if (had_cursor) s.place_cursor(cr, cc); else s.hide_cursor();
    return out;
  }

  Outcome run_text_box(int n) {
    FieldState& f = w.fs(n);
    const Element& e = w.el(f.elem);
    if (w.edit_all) {
      if (f.edited) store(f);
      return Outcome::Forward;
    }
    const bool had_cursor = s.cursor_visible_;
    const int cr = s.cursor_row_, cc = s.cursor_col_;
    const int size = e.lines * e.width;
    Outcome out = Outcome::Forward;
    auto line_of = [&](int p) { return p / e.width; };
    for (;;) {
      f.pos = std::clamp(f.pos, 0, size - 1);
      const int line = line_of(f.pos);
      if (line < f.top) f.top = line;
      if (line >= f.top + e.height) f.top = line - e.height + 1;
      draw_text_box(f, true);
      s.place_cursor(sr(e.row + line - f.top), sc(e.col + f.pos % e.width));
      const int k = read(e);
      if (alerted(k)) { out = Outcome::Alerted; break; }
      std::string& t = f.text;
      const int col = f.pos % e.width;
      if (k == key::Tab) { out = Outcome::Forward; break; }
      if (k == key::ShiftTab || k == key::Esc) { out = Outcome::Backward; break; }
      if (k == key::Up) {
        if (line == 0) { out = Outcome::Backward; break; }
        f.pos -= e.width;
        continue;
      }
      if (k == key::Down) {
        if (line == e.lines - 1) { out = Outcome::Forward; break; }
        f.pos += e.width;
        continue;
      }
      if (k == key::Enter) {
        if (line == e.lines - 1) { out = Outcome::Forward; break; }
        // Splits the line when the memo has room for the rest of it, else just moves down.
        const int gap = e.width - col;
        const bool room = trim_right(t).size() + static_cast<std::size_t>(gap) <= static_cast<std::size_t>(size);
        if (col > 0 && room) {
          t.insert(static_cast<std::size_t>(f.pos), static_cast<std::size_t>(gap), ' ');
          t.resize(static_cast<std::size_t>(size));
          f.edited = true;
        }
        f.pos = (line + 1) * e.width;
        continue;
      }
      switch (k) {
        case key::Left: --f.pos; continue;
        case key::Right: ++f.pos; continue;
        case key::Home: f.pos -= col; continue;
        case key::End: {
          const std::string l = trim_right(t.substr(static_cast<std::size_t>(line * e.width), static_cast<std::size_t>(e.width)));
          f.pos = line * e.width + std::min(static_cast<int>(l.size()), e.width - 1);
          continue;
        }
        case key::CtrlHome: f.pos = 0; continue;
        case key::CtrlEnd: f.pos = std::min(size - 1, static_cast<int>(trim_right(t).size())); continue;
        case key::PgUp: f.pos = std::max(col, f.pos - e.height * e.width); continue;
        case key::PgDn: f.pos = std::min(size - e.width + col, f.pos + e.height * e.width); continue;
        case key::Ins: w.overwrite = !w.overwrite; continue;
        case key::Backspace:
          if (f.pos == 0) continue;
          t.erase(static_cast<std::size_t>(f.pos - 1), 1);
          t.push_back(' ');
          --f.pos;
          f.edited = true;
          continue;
        case key::Del:
          t.erase(static_cast<std::size_t>(f.pos), 1);
          t.push_back(' ');
          f.edited = true;
          continue;
        default:
          if (!is_char(k)) continue;
          if (w.overwrite) {
            t[static_cast<std::size_t>(f.pos)] = static_cast<char>(k);
          } else {
            if (t.back() != ' ') { s.refuse("No room left in this text"); continue; }
            t.insert(static_cast<std::size_t>(f.pos), 1, static_cast<char>(k));
            t.pop_back();
          }
          f.edited = true;
          if (f.pos < size - 1) ++f.pos;
      }
    }
    if (out == Outcome::Forward && f.edited) store(f);
    draw_text_box(f, false);
    if (had_cursor) s.place_cursor(cr, cc); else s.hide_cursor();
    return out;
  }

  // An item's text as the menu variable holds it: a variable shorter than the item keeps
  // only its start, and that still names the item.
  std::string item_as_stored(const FieldState& f, const MenuItem& it) const {
    const std::size_t room = static_cast<std::size_t>(std::max(w.vars[static_cast<std::size_t>(f.var)].size(), 0));
    return trim(it.text.substr(0, std::min(room, it.text.size())));
  }

  void sync_menu(FieldState& f, const Element& e) {
    const std::string v = trim(w.vars[static_cast<std::size_t>(f.var)].text());
    if (f.menu_seen_valid && v == f.menu_seen) return;
    f.menu_seen = v;
    f.menu_seen_valid = true;
    const int before = f.highlight;
    f.highlight = 1;
    for (std::size_t i = 0; i < e.items.size(); ++i)
      if (item_as_stored(f, e.items[i]) == v) { f.highlight = static_cast<int>(i) + 1; break; }
    // The bar may still show where it was left.
    if (before != f.highlight && before >= 1 && before <= static_cast<int>(e.items.size()))
      draw_menu_item(e, before, false);
  }

  int menu_move(const Element& e, int cur, int k) {
    const int n = static_cast<int>(e.items.size());
    const MenuItem& c = e.items[static_cast<std::size_t>(cur - 1)];
    auto best = [&](auto pred, auto dist) {
      int found = 0;
      long bd = 0;
      for (int i = 1; i <= n; ++i) {
        const MenuItem& it = e.items[static_cast<std::size_t>(i - 1)];
        if (i == cur || !pred(it)) continue;
        const long d = dist(it);
        if (!found || d < bd) { found = i; bd = d; }
      }
      return found;
    };
    auto absl = [](long v) { return v < 0 ? -v : v; };
    switch (k) {
      case key::Up: {
        const int i = best([&](const MenuItem& it) { return it.row < c.row; },
                           [&](const MenuItem& it) { return (c.row - it.row) * 1000L + absl(it.col - c.col); });
        return i ? i : cur;
      }
      case key::Down: {
        const int i = best([&](const MenuItem& it) { return it.row > c.row; },
                           [&](const MenuItem& it) { return (it.row - c.row) * 1000L + absl(it.col - c.col); });
        return i ? i : cur;
      }
      case key::Left: {
        const int i = best([&](const MenuItem& it) { return it.row == c.row && it.col < c.col; },
                           [&](const MenuItem& it) { return static_cast<long>(c.col - it.col); });
        return i ? i : std::max(1, cur - 1);
      }
      case key::Right: {
        const int i = best([&](const MenuItem& it) { return it.row == c.row && it.col > c.col; },
                           [&](const MenuItem& it) { return static_cast<long>(it.col - c.col); });
        return i ? i : std::min(n, cur + 1);
      }
      case key::Home: return 1;
      case key::End: return n;
      case key::Tab: return cur % n + 1;
      case key::ShiftTab: return (cur + n - 2) % n + 1;
      default: break;
    }
    if (is_char(k)) {
      for (int step = 1; step <= n; ++step) {
        const int i = (cur - 1 + step) % n + 1;
        const std::string t = trim(e.items[static_cast<std::size_t>(i - 1)].text);
        if (!t.empty() && upper(static_cast<unsigned char>(t[0])) == upper(k)) return i;
      }
    }
    return cur;
  }

  Outcome run_menu(int n) {
    FieldState& f = w.fs(n);
    const Element& e = w.el(f.elem);
    if (e.items.empty()) return Outcome::Forward;
    if (!w.edit_all) sync_menu(f, e);
    f.highlight = std::clamp(f.highlight, 1, static_cast<int>(e.items.size()));
    draw_menu_item(e, f.highlight, true);
    auto choose = [&] {
      w.choice = f.highlight;
      const std::string t = std::string(e.items[static_cast<std::size_t>(f.highlight - 1)].text);
      w.vars[static_cast<std::size_t>(f.var)].set_text(t);
      f.menu_seen = trim(w.vars[static_cast<std::size_t>(f.var)].text());
      f.menu_seen_valid = true;
    };
    if (w.edit_all) { choose(); return Outcome::Forward; }
    for (;;) {
      const int k = read(e);
      if (alerted(k)) return Outcome::Alerted;
      if (k == key::Enter) { choose(); return Outcome::Forward; }
      if (k == key::Esc) { draw_menu_item(e, f.highlight, false); return Outcome::Backward; }
      const int next = menu_move(e, f.highlight, k);
      if (next != f.highlight) {
        draw_menu_item(e, f.highlight, false);
        f.highlight = next;
        draw_menu_item(e, f.highlight, true);
      }
    }
  }

  Outcome run_pause(int n) {
    const Element& e = w.fel(n);
    if (w.edit_all) return Outcome::Forward;
    const int k = read(e);
    if (alerted(k)) return Outcome::Alerted;
    if ((k == key::Esc || k == key::Up) && !e.back_completes && !w.fs(n).back_completes) return Outcome::Backward;
    return Outcome::Forward;
  }

  Outcome run_point_bar(int n) {
    const Element& e = w.fel(n);
    const int rows = w.bar_rows();
    if (w.edit_all || rows == 0) return Outcome::Forward;
    w.bar = std::clamp(w.bar, 1, rows);
    for (;;) {
      const int k = read(e);
      if (alerted(k)) return Outcome::Alerted;
      switch (k) {
        case key::Up:
          if (w.bar > 1) { --w.bar; continue; }
          return Outcome::Forward;
        case key::Down:
          if (w.bar < rows) { ++w.bar; continue; }
          return Outcome::Forward;
        case key::Esc: return Outcome::Backward;
        case key::Enter: case key::Backspace: case key::Ins: case key::Del: case key::PgUp: case key::PgDn:
        case key::CtrlPgUp: case key::CtrlPgDn:
          return Outcome::Forward;
        default:
          if (is_char(k)) return Outcome::Forward;
      }
    }
  }

  void accept() {
    w.choice = 0;
    if (w.count() == 0) { w.stopped = 0; return; }
    w.selected = std::clamp(w.selected, 1, w.count());
    for (;;) {
      const int n = w.selected;
      const Element& e = w.fel(n);
      Outcome o = Outcome::Forward;
      const bool pass = w.edit_all;
      switch (e.kind) {
        case Element::Entry: o = run_entry(n); break;
        case Element::Menu: o = run_menu(n); break;
        case Element::Pause: o = run_pause(n); break;
        case Element::PointBar: o = run_point_bar(n); break;
        case Element::TextBox: o = run_text_box(n); break;
        default: break;
      }
      if (o == Outcome::Alerted) { w.stopped = n; return; }
      if (o == Outcome::Backward) {
        if (n > 1) --w.selected;
        continue;
      }
      if (pass && w.edit_all) s.last_key_ = 0;
      w.stopped = n;
      if (n < w.count()) {
        w.selected = n + 1;
      } else {
        w.edit_all = false;  // the pass ends on the last field
      }
      return;
    }
  }
};

// --- Window -----------------------------------------------------------------------------

Window& Window::operator=(Window&& o) noexcept {
  if (this != &o) {
    close();
    screen_ = std::exchange(o.screen_, nullptr);
    w_ = std::exchange(o.w_, nullptr);
  }
  return *this;
}

void Window::close() {
  if (w_) screen_->close(w_);
  w_ = nullptr;
}

void Window::accept() { WindowOps{*screen_, *w_}.accept(); }
int Window::field() const { return w_->stopped; }
int Window::choice() const { return w_->choice; }
int Window::keycode() const { return screen_->last_key(); }

void Window::select(int field) {
  w_->selected = std::clamp(field, 1, std::max(1, w_->count()));
  w_->edit_all = false;
}
void Window::select() { select(w_->stopped ? w_->stopped : w_->selected); }
void Window::select_previous() { select((w_->stopped ? w_->stopped : w_->selected) - 1); }
void Window::select_next() { select((w_->stopped ? w_->stopped : w_->selected) + 1); }
int Window::selected() const { return w_->selected; }
void Window::edit_all() {
  w_->edit_all = true;
  screen_->last_key_ = 0;
}
bool Window::in_edit_all() const { return w_->edit_all; }

void Window::alert(int first, int last) {
  if (w_->alerts.size() >= 16) return;
  w_->alerts.emplace_back(first, last);
}
void Window::clear_alerts() { w_->alerts.clear(); }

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
    if (f.edited && f.var >= 0) ops.store(f);
  }
}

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

void Window::show(const void* variable) {
  WindowOps ops{*screen_, *w_};
  for (int i = 0; i < static_cast<int>(w_->def->elements.size()); ++i) {
    const int v = w_->elem_var[static_cast<std::size_t>(i)];
    if (v < 0 || w_->vars[static_cast<std::size_t>(v)].address() != variable) continue;
    if (w_->el(i).kind == Element::Display) {
      ops.display_element(i);
    } else {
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

int Window::field_row(int field) const {
  if (field < 1 || field > w_->count()) return 0;
  const Element& e = w_->fel(field);
  return e.row + WindowOps{*screen_, *w_}.occ_offset(e);
}
int Window::field_col(int field) const {
  if (field < 1 || field > w_->count()) return 0;
  return w_->fel(field).col;
}
int Window::field_rows(int field) const {
  if (field < 1 || field > w_->count()) return 0;
  return w_->fel(field).height;
}
int Window::field_cols(int field) const {
  if (field < 1 || field > w_->count()) return 0;
  return w_->fel(field).width;
}
int Window::var_row(const void* variable) const {
  for (int i = 0; i < static_cast<int>(w_->def->elements.size()); ++i) {
    const int v = w_->elem_var[static_cast<std::size_t>(i)];
    if (v >= 0 && w_->vars[static_cast<std::size_t>(v)].address() == variable)
      return w_->el(i).row + WindowOps{*screen_, *w_}.occ_offset(w_->el(i));
  }
  return 0;
}
int Window::var_col(const void* variable) const {
  for (int i = 0; i < static_cast<int>(w_->def->elements.size()); ++i) {
    const int v = w_->elem_var[static_cast<std::size_t>(i)];
    if (v >= 0 && w_->vars[static_cast<std::size_t>(v)].address() == variable) return w_->el(i).col;
  }
  return 0;
}

int Window::bar() const { return w_->bar; }
void Window::set_bar(int occurrence) {
  const int occ = w_->pointbar_elem >= 0 ? w_->el(w_->pointbar_elem).occurrences : 1;
  w_->bar = std::clamp(occurrence, 1, std::max(1, occ));
}
void Window::set_rows(int rows) { w_->rows = std::max(0, rows); }

Rect Window::rect() const { return w_->rect; }

void Window::scroll(int row, int col, int height, int width, int lines) {
  screen_->scroll(Rect{w_->rect.row + row - 1, w_->rect.col + col - 1, height, width}, lines);
}
void Window::blank(int row, int col, int height, int width) {
  screen_->blank(Rect{w_->rect.row + row - 1, w_->rect.col + col - 1, height, width});
}
void Window::show_text(int row, int col, std::string_view t, int attr) {
  WindowOps ops{*screen_, *w_};
  ops.put_text(row, col, t, ops.resolve(attr));
}
int Window::attr_at(int row, int col) const {
  return screen_->cell(w_->rect.row + row - 1, w_->rect.col + col - 1).attr;
}
void Window::place_cursor(int row, int col) { screen_->place_cursor(w_->rect.row + row - 1, w_->rect.col + col - 1); }
void Window::hide_cursor() { screen_->hide_cursor(); }

// --- Screen -----------------------------------------------------------------------------

Screen::Screen(Console& console) : console_(console), help_handler_(&help::show_help) {
  for (auto& row : cells_) row.fill(Cell{' ', 0x07});
}
Screen::~Screen() = default;

int Screen::effective(int attr, int row, int col) const {
  if (forced_ >= 0) return forced_;
  if (attr < 0) return cells_[row - 1][col - 1].attr;
  return attr & 0xFF;
}

void Screen::put(int row, int col, unsigned char ch, int attr) {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
  Cell& c = cells_[row - 1][col - 1];
  c.attr = static_cast<unsigned char>(effective(attr, row, col));
  c.ch = ch;
}

void Screen::force_colours(int fg, int bg) { forced_ = ((bg & 0x07) << 4) | (fg & 0x0F); }
void Screen::drop_colours() { forced_ = -1; }

void Screen::clear_area(int row, int col, int height, int width, int attr) {
  for (int r = row; r < row + height; ++r)
    for (int c = col; c < col + width; ++c) put(r, c, ' ', attr);
  last_area_ = Rect{row, col, height, width};
  if (last_area_.contains(kScreenRows, col)) row25_message_ = false;
}

void Screen::show(int row, int col, std::string_view text, int attr) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\0') put(row, col + static_cast<int>(i), static_cast<unsigned char>(text[i]), attr);
  if (row == kScreenRows && !text.empty()) row25_message_ = true;
}

void Screen::scroll(const Rect& r, int lines) {
  if (lines == 0 || r.height <= 0) return;
  auto row_ok = [&](int rr) { return rr >= 1 && rr <= kScreenRows; };
  const int c1 = std::max(1, r.col), c2 = std::min(kScreenCols, r.right());
  if (lines > 0) {
    for (int rr = r.row; rr <= r.bottom(); ++rr) {
      const int from = rr + lines;
      for (int c = c1; c <= c2 && row_ok(rr); ++c) {
        if (from <= r.bottom() && row_ok(from)) cells_[rr - 1][c - 1] = cells_[from - 1][c - 1];
        else cells_[rr - 1][c - 1].ch = ' ';
      }
    }
  } else {
    for (int rr = r.bottom(); rr >= r.row; --rr) {
      const int from = rr + lines;
      for (int c = c1; c <= c2 && row_ok(rr); ++c) {
        if (from >= r.row && row_ok(from)) cells_[rr - 1][c - 1] = cells_[from - 1][c - 1];
        else cells_[rr - 1][c - 1].ch = ' ';
      }
    }
  }
}

void Screen::blank(const Rect& r) {
  for (int rr = r.row; rr <= r.bottom(); ++rr)
    for (int c = r.col; c <= r.right(); ++c)
      if (rr >= 1 && rr <= kScreenRows && c >= 1 && c <= kScreenCols) cells_[rr - 1][c - 1].ch = ' ';
}

std::string Screen::centre(std::string_view text, int width) {
  const std::string t = trim(text);
  if (static_cast<int>(t.size()) >= width) return t.substr(0, static_cast<std::size_t>(std::max(width, 0)));
  const int left = (width - static_cast<int>(t.size())) / 2;
  return pad(std::string(static_cast<std::size_t>(left), ' ') + t, width);
}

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
      if (rr >= 1 && rr <= kScreenRows && c >= 1 && c <= kScreenCols && i < saved.size()) cells_[rr - 1][c - 1] = saved[i];
  if (r.contains(kScreenRows, r.col)) row25_message_ = false;
}

Window Screen::open(const ScreenDef& def, std::initializer_list<Var> vars) {
  auto w = std::make_unique<WindowState>();
  w->def = &def;
  w->vars.assign(vars.begin(), vars.end());
  // Bind variables in element order and check them against the pictures.
  std::size_t next = 0;
  w->elem_var.assign(def.elements.size(), -1);
  for (std::size_t i = 0; i < def.elements.size(); ++i) {
    const Element& e = def.elements[i];
    if (e.kind == Element::PointBar && w->pointbar_elem < 0) w->pointbar_elem = static_cast<int>(i);
    if (!e.takes_var()) continue;
    if (next >= w->vars.size())
      throw std::logic_error("screen opened with " + std::to_string(w->vars.size()) + " variables; element " +
                             std::to_string(i + 1) + " needs one more");
    const Var& v = w->vars[next];
    const bool text_pic = e.kind == Element::Menu || e.kind == Element::TextBox || e.pic.kind == Picture::Text;
    if (text_pic != (v.type() == Var::Type::Text))
      throw std::logic_error("element " + std::to_string(i + 1) + ": variable of the wrong kind for its picture");
    if (e.kind == Element::TextBox && v.size() < e.lines * e.width)
      throw std::logic_error("element " + std::to_string(i + 1) + ": memo smaller than its text box");
    if (e.kind == Element::Entry && e.pic.kind == Picture::Text && v.size() < e.width)
      throw std::logic_error("element " + std::to_string(i + 1) + ": variable narrower than its field");
    w->elem_var[i] = static_cast<int>(next++);
  }
  if (next != w->vars.size())
    throw std::logic_error("screen opened with " + std::to_string(w->vars.size()) + " variables for " +
                           std::to_string(next) + " fields");
  for (std::size_t i = 0; i < def.elements.size(); ++i) {
    if (!def.elements[i].input()) continue;
    FieldState f;
    f.elem = static_cast<int>(i);
    f.var = w->elem_var[i];
    w->fields.push_back(std::move(f));
  }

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

void Screen::present() {
  CellGrid shown = cells_;
  Focus focus;
  if (!windows_.empty()) {
    focus.window_top = windows_.back()->rect.row - 1;
    focus.window_bottom = windows_.back()->rect.bottom() - 1;
  }
  // Each open point bar shows its bar where no later window covers it.
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    const WindowState& w = *windows_[i];
    if (w.pointbar_elem < 0 || w.count() == 0) continue;
    const int sel = std::clamp(w.selected, 1, w.count());
    if (w.fields[static_cast<std::size_t>(sel - 1)].elem != w.pointbar_elem || w.bar_rows() == 0) continue;
    const Element& e = w.el(w.pointbar_elem);
    const int bar = std::clamp(w.bar, 1, w.bar_rows());
    const int r = w.rect.row + e.row - 1 + (bar - 1) * e.step;
    for (int c = w.rect.col + e.col - 1; c < w.rect.col + e.col - 1 + e.width; ++c) {
      if (r < 1 || r > kScreenRows || c < 1 || c > kScreenCols) continue;
      bool covered = false;
      for (std::size_t j = i + 1; j < windows_.size(); ++j) covered = covered || windows_[j]->rect.contains(r, c);
      if (!covered) {
        shown[r - 1][c - 1].attr = static_cast<unsigned char>(swap_attr(shown[r - 1][c - 1].attr));
        focus.row = r - 1;
      }
    }
  }
  if (cursor_visible_) focus.row = cursor_row_ - 1;
  focus.message = row25_message_ || !notice_.empty() || !refusal_.empty();
  console_.set_focus(focus);
  if (!notice_.empty() || !refusal_.empty()) {
    const std::string line = centre(refusal_.empty() ? notice_ : refusal_, kScreenCols);
    for (int c = 0; c < kScreenCols; ++c) shown[kScreenRows - 1][c] = Cell{static_cast<unsigned char>(line[c]), 0x4F};
  }
  console_.present(shown, cursor_row_ - 1, cursor_col_ - 1, cursor_visible_);
}

void Screen::refuse(std::string why) {
  console_.beep();
  refusal_ = std::move(why);
  refusal_timed_ = true;
}

static std::string unstorable_text(int k) {
  const char stand_in = cp437_stand_in(key::unstorable_char(k));
  if (stand_in) return std::string("This character cannot be stored: use ") + stand_in;
  return "This character cannot be stored";
}

int Screen::read_key(std::string_view help_topic) {
  for (;;) {
    present();
    if (!refusal_.empty() && refusal_timed_ && !pending_ && mouse_keys_.empty() &&
        !console_.wait_key(kRefusalShown)) {
      refusal_.clear();
      present();
    }
    const int k = pending_ ? std::exchange(pending_, 0) : next_key(true);
    if (notice_until_key_) {
      notice_until_key_ = false;
      notice_.clear();
    }
    refusal_.clear();
    if (key::is_unstorable(k)) {
      refuse(unstorable_text(k));
      continue;
    }
    if ((k == key::F1 || k == key::ShiftF1) && help_handler_ && !in_help_) {
      in_help_ = true;
      try {
        help_handler_(*this, help_topic);
      } catch (...) {
        in_help_ = false;
        throw;
      }
      in_help_ = false;
      continue;
    }
    last_key_ = k;
    return k;
  }
}

bool Screen::wait_key(int hundredths) {
  if (pending_ || !mouse_keys_.empty()) return true;
  present();
  return console_.wait_key(hundredths);
}

int Screen::take_key() {
  present();
  refusal_.clear();
  return pending_ ? std::exchange(pending_, 0) : next_key(true);
}

int Screen::peek_key() {
  if (pending_ == 0) pending_ = next_key(false);
  return pending_;
}

int Screen::next_key(bool wait) {
  for (;;) {
    if (!mouse_keys_.empty()) {
      const int k = mouse_keys_.front();
      mouse_keys_.pop_front();
      return k;
    }
    if (!wait && !console_.key_waiting()) return 0;
    const int k = console_.read_key();
    if (!key::is_mouse(k)) return k;
    take_mouse(k);
  }
}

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
