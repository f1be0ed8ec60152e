#pragma once
// The screen services: a virtual 25x80 screen of (code page 437 byte, attribute) cells,
// windows that save what lies under them, screens drawn from ScreenDef data, and Accept.
// Everything reaches the terminal, the keys and the clock through the Console, so the
// harness and the real terminal run the same code.
//
//   Window w = ctx.screen->open(START_SCREEN, {var(today), var(menu_choice)});
//   w.hide_cursor();
//   for (;;) {
//     w.clear_alerts(); w.alert(key::CtrlEsc); w.alert(key::CtrlEnter);
//     w.accept();
//     const int k = ctx.screen->last_key();
//     if (k == key::CtrlEsc) return;
//     if (k == key::CtrlEnter) { w.update(); w.select(); w.edit_all(); continue; }
//     switch (w.field()) { case 3: run(w.choice()); break; ... }
//   }   // ~Window closes the screen and restores what lay under it
//
// Positions given to a Window are 1-based and relative to the window; Screen's own
// drawing calls take 1-based screen positions.
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen_def.h"
#include "runtime/screen/var.h"

namespace dt {

struct Rect {
  int row = 1, col = 1, height = 0, width = 0;  // 1-based screen coordinates
  int bottom() const { return row + height - 1; }
  int right() const { return col + width - 1; }
  bool contains(int r, int c) const { return r >= row && r <= bottom() && c >= col && c <= right(); }
  friend bool operator==(const Rect&, const Rect&) = default;
};

class Screen;
struct WindowState;

// Handle of an open screen; closing it (or destroying it) restores what lay under it.
// Windows normally close in the reverse order of opening, as procedure returns do; one
// closed under others (w = screen.open(...) over an open w) still restores exactly.
class Window {
 public:
  Window() = default;
  Window(Window&& o) noexcept : screen_(std::exchange(o.screen_, nullptr)), w_(std::exchange(o.w_, nullptr)) {}
  Window& operator=(Window&& o) noexcept;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() { close(); }
  void close();
  bool is_open() const { return w_ != nullptr; }

  // Accept input until a field completes forwards, a menu item is chosen or an alerted key
  // is pressed. Moving backwards (Esc, Up) does not return.
  void accept();
  int field() const;    // the field where the last accept stopped
  int choice() const;   // menu item chosen (1-based), 0 = none
  int keycode() const;  // the program's last key code (same as Screen::last_key)

  // Selection: the field the next accept starts at. Every select ends an edit-all pass.
  void select(int field);
  void select();           // the current field again
  void select_previous();  // the one before the current field
  void select_next();
  int selected() const;
  // The field's value was refused (a check of the program's own): on its next visit it shows
  // marked as selected, and the first key typed replaces it.
  void mark_refused(int field);
  // Every field from the selected one is completed in turn without a key; a menu takes its
  // highlighted item, a pause completes. The last key code is 0 for each field so done.
  void edit_all();
  bool in_edit_all() const;

  // A pause field that Esc and Up complete instead of leaving backwards (a delete
  // confirmation that must see every key); the descriptor's esc_completes() sets it too.
  void set_pause_completes_on_back(int field, bool on);

  // Alerted keys: up to 16 keys or ranges make accept return at once.
  void alert(int key) { alert(key, key); }
  void alert(int first, int last);
  void clear_alerts();

  // The keys this window offers beyond its screen's hints ("Ctrl+T tally  Ctrl+Z undo"),
  // shown under the screen while the window has the input (with "F1 help").
  void set_key_line(std::string line);
  // A picture over the window's cells from (row, col), fitted inside rows x cols and shown
  // while this window is on top; closing the window takes it away. clear_pictures takes all.
  void show_picture(int row, int col, int rows, int cols, std::shared_ptr<const RgbaImage> picture);
  void clear_pictures();

  // Fields <-> variables. Ranges are field numbers, inclusive; default all fields.
  // display() from field 1 also shows every display field outside the point bar's rows.
  // update() takes back only the fields edited since they were last displayed.
  void display(int first = 1, int last = 1 << 30);
  void update(int first = 1, int last = 1 << 30);
  void erase(int first = 1, int last = 1 << 30);
  // Shows the field(s) bound to this variable: "assigning to a display field shows it".
  void show(const void* variable);
  template <class T>
  void show(const T& v) {
    show(static_cast<const void*>(&v));
  }
  // Shows every display field inside the point bar's rows at the current bar occurrence.
  void display_row();

  // Field geometry (window-relative); for a point bar and the fields in its rows, the
  // current occurrence.
  int field_row(int field) const;
  int field_col(int field) const;
  int field_cols(int field) const;
  int var_row(const void* variable) const;

  // Point bar: the occurrence under the bar (1-based) and how many rows hold entries; a
  // point bar whose rows are 0 completes the moment input reaches it.
  int bar() const;
  void set_bar(int occurrence);
  void set_rows(int rows);

  // Drawing inside the window (window-relative positions).
  void scroll(int row, int col, int height, int width, int lines);  // lines > 0 up, < 0 down
  void blank(int row, int col, int height, int width);
  void show_text(int row, int col, std::string_view text, int attr = kWindowAttr);
  void place_cursor(int row, int col);
  void hide_cursor();

  Rect rect() const;
  Screen& screen() const { return *screen_; }

 private:
  friend class Screen;
  Window(Screen* s, WindowState* w) : screen_(s), w_(w) {}
  Screen* screen_ = nullptr;
  WindowState* w_ = nullptr;
};

class Screen {
 public:
  explicit Screen(Console& console);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  Console& console() { return console_; }

  // Opens a screen: places the window, saves what lies under it, draws it, binds the
  // variables (see screen_def.h) and displays its fields. Sets the last key code to 0.
  Window open(const ScreenDef& def, std::initializer_list<Var> vars = {});

  // The last key code: one value for the program, kept until the next key.
  int last_key() const { return last_key_; }
  void set_last_key(int k) { last_key_ = k; }

  // Colours. While forced, all output uses attribute bg*16+fg.
  void force_colours(int fg, int bg);
  void drop_colours();
  bool colours_forced() const { return forced_ >= 0; }

  // Drawing in screen coordinates (1-based).
  void clear_area(int row, int col, int height, int width, int attr = 0x07);  // also the last output area
  void show(int row, int col, std::string_view text, int attr = kKeepAttr);
  void scroll(const Rect& r, int lines);
  void blank(const Rect& r);
  static std::string centre(std::string_view text, int width);
  void put(int row, int col, unsigned char ch, int attr);  // kKeepAttr keeps the cell's colour
  const Cell& cell(int row, int col) const { return cells_[row - 1][col - 1]; }
  const CellGrid& cells() const { return cells_; }
  void hide_cursor() { cursor_visible_ = false; }
  void place_cursor(int row, int col) {
    cursor_row_ = row;
    cursor_col_ = col;
    cursor_visible_ = true;
  }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  // While one stands, read_key's wait for a key (not help's) calls `look` every `hundredths`
  // and shows what it drew: a screen that follows what happens outside the program. The one
  // before comes back at the end of the scope.
  class Idle {
   public:
    Idle(Screen& s, std::function<void()> look, int hundredths)
        : s_(s), was_(std::exchange(s.idle_, std::move(look))), was_every_(std::exchange(s.idle_every_, hundredths)) {}
    ~Idle() {
      s_.idle_ = std::move(was_);
      s_.idle_every_ = was_every_;
    }
    Idle(const Idle&) = delete;
    Idle& operator=(const Idle&) = delete;

   private:
    Screen& s_;
    std::function<void()> was_;
    int was_every_;
  };

  // While one stands, a typed character that code page 437 has not got but stands in for
  // (a curly quote, the primes of 52°12′19″) arrives as its stand-in instead of being refused:
  // text pasted into a field that is read, not kept as typed.
  class StandIns {
   public:
    explicit StandIns(Screen& s) : s_(s), was_(std::exchange(s.stand_ins_, true)) {}
    ~StandIns() { s_.stand_ins_ = was_; }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

   private:
    Screen& s_;
    bool was_;
  };

  // Hides the cursor while a box covers the screen (help, stop) and puts it back after, so
  // it never blinks inside the box's text.
  class CursorHidden {
   public:
    explicit CursorHidden(Screen& s) : s_(s), visible_(s.cursor_visible_), row_(s.cursor_row_), col_(s.cursor_col_) {
      s.hide_cursor();
    }
    ~CursorHidden() {
      if (visible_) s_.place_cursor(row_, col_);
      else s_.hide_cursor();
    }
    CursorHidden(const CursorHidden&) = delete;
    CursorHidden& operator=(const CursorHidden&) = delete;

   private:
    Screen& s_;
    bool visible_;
    int row_, col_;
  };

  // Where a window without a position goes: below the last output area when it fits,
  // else above it, else centred; always centred across. The last output area is the
  // rectangle last opened or cleared with clear_area (at start-up the full-screen clear,
  // so the 22x43 main menu comes out centred at rows 2-23, columns 19-61).
  Rect place(int rows, int cols) const;
  Rect last_output_area() const { return last_area_; }

  // Time and keys.
  std::int32_t today() { return console_.today(); }
  std::int32_t clock() { return console_.clock(); }
  double seconds() { return console_.seconds(); }
  // How dates and money show and are typed: the station's, set when it is wired.
  const LocalStyle& style() const { return style_; }
  void set_style(const LocalStyle& s) { style_ = s; }
  bool key_waiting() { return pending_ != 0 || !mouse_keys_.empty() || console_.key_waiting(); }
  // Takes the next key as it comes: no help on F1, the last key code unchanged.
  int take_key();
  // The key waiting, without taking it (the next read returns it); 0 when none is waiting.
  int peek_key();
  void beep() { console_.beep(); }
  // Shows the screen and takes the next key; F1/Shift+F1 show help for `help_topic` and
  // are not returned. Sets the last key code.
  int read_key(std::string_view help_topic = {});
  // Waits (showing the screen) for a key or `hundredths`; true when a key is waiting.
  bool wait_key(int hundredths);
  void present();

  // Help: the file named at start-up, and what F1 runs. The screen knows no help of its own:
  // the program hands it the help window (help::show_help); without a handler F1 does nothing.
  void set_help_file(std::string name) { help_file_ = std::move(name); }
  const std::string& help_file() const { return help_file_; }
  using HelpHandler = void (*)(Screen&, std::string_view topic);
  void set_help_handler(HelpHandler h) { help_handler_ = h; }

  // A one-line notice shown centred on the bottom row over the screen (not into its cells);
  // empty removes it.
  void set_notice(std::string text) { notice_ = std::move(text); }
  const std::string& notice() const { return notice_; }
  // A notice that stays until the next key is read (what a finished print-out did).
  void set_notice_until_key(std::string text) {
    notice_ = std::move(text);
    notice_until_key_ = true;
  }
  // A refused key: beeps and says why on the bottom row, over the screen like the notice,
  // until the next key or a key wait of a few seconds runs out. read_key refuses by itself
  // a character that code page 437 has no byte for.
  void refuse(std::string why);
  // A message in the same place without the beep, until the next key.
  void say(std::string text) {
    refusal_ = std::move(text);
    refusal_timed_ = false;
  }
  const std::string& refusal() const { return refusal_; }

  // Saves and restores a rectangle exactly (help window, stop box).
  std::vector<Cell> save(const Rect& r) const;
  void restore(const Rect& r, const std::vector<Cell>& saved);

  int open_count() const { return static_cast<int>(windows_.size()); }

 private:
  friend class Window;
  friend struct WindowOps;
  void close(WindowState* w);
  void show_bars(CellGrid& shown, Focus& focus) const;
  int effective(int attr, int row, int col) const;

  Console& console_;
  LocalStyle style_{};
  CellGrid cells_{};
  int forced_ = -1;
  int last_key_ = 0;
  bool cursor_visible_ = false;
  int cursor_row_ = 1, cursor_col_ = 1;
  Rect last_area_{1, 1, kScreenRows, kScreenCols};
  std::vector<std::unique_ptr<WindowState>> windows_;
  std::string help_file_;
  HelpHandler help_handler_ = nullptr;
  bool in_help_ = false;
  int pending_ = 0;  // a key taken from the console by peek_key, not yet read
  bool notice_until_key_ = false;
  std::string notice_;
  std::string refusal_;
  bool refusal_timed_ = false;
  std::int32_t refused_at_ = 0;  // clock, hundredths
  std::function<void()> idle_;
  int idle_every_ = 0;
  void idle_until_key();
  std::deque<int> mouse_keys_;  // the keys a mouse report stood for, given out before the console's
  int next_key(bool wait);      // 0 when !wait and none is waiting
  void take_mouse(int report);
  bool row25_message_ = false;
  bool stand_ins_ = false;  // StandIns  // text shown on row 25 by show(), until that row is cleared or restored
};

}  // namespace dt
