// Keys typed into a form's picture fields: date, text, depth, money, phone and a memo box.
// Whatever is typed, every variable holds a value its picture allows, and closing the form
// restores the screen under it.
#include <stdexcept>

#include "runtime/help/help.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/screen_def.h"
#include "runtime/screen/var.h"
#include "runtime/value/date.h"
#include "runtime/value/decimal.h"
#include "runtime/value/fixed_string.h"
#include "targets.h"

namespace dt::fuzz {

namespace {

// Indexed by read_key with the byte modulo the 23 entries: 0x1B is 27, which gives entry 4, Home.
// Changing the order or number of entries changes what kept inputs type.
constexpr int kNamed[] = {key::Esc,      key::Enter,     key::Backspace, key::Tab,       key::Home,     key::Up,
                          key::PgUp,     key::Left,      key::Right,     key::End,       key::Down,     key::PgDn,
                          key::Ins,      key::Del,       key::ShiftTab,  key::CtrlEnter, key::CtrlHome, key::CtrlEnd,
                          key::CtrlLeft, key::CtrlRight, key::ctrl('P'), key::CtrlPgUp,  key::CtrlPgDn};

struct OutOfKeys {};

// Keys from the input; then Ctrl+Esc, which leaves every screen; then an end to a screen
// that would not leave.
class Typist : public Console {
 public:
  // Holds a reference to the caller's Input, which must outlive it; the bytes read here also
  // decide when done() turns true.
  explicit Typist(Input& in) : in_(in) {}
  void present(const CellGrid&, int, int, bool) override {}
  bool key_waiting() override { return !in_.empty(); }
  int read_key() override {
    if (!in_.empty()) {
      const std::uint8_t b = in_.byte();
      // Bytes from 0x20 up are typed as themselves, except 0x7F and 0xFF, which join the control
      // bytes in choosing a named key.
      if (b >= 0x20 && b != 0x7F && b != 0xFF) return b;
      return kNamed[b % (sizeof kNamed / sizeof kNamed[0])];
    }
    // The first 200 reads after the input ends return Ctrl+Esc; the next one throws, so a screen
    // that ignores the key cannot loop forever.
    if (++unwinding_ > 200) throw OutOfKeys{};
    return key::CtrlEsc;
  }
  bool wait_key(int) override { return !in_.empty(); }
  void beep() override {}
  // A fixed day and clock make an input behave the same whenever it is replayed.
  std::int32_t today() override { return 81000; }
  std::int32_t clock() override { return 0; }
  bool done() const { return in_.empty(); }

 private:
  Input& in_;
  int unwinding_ = 0;
};

// The five entries and the memo box match, in this order, the six variables given to open() below;
// change both together.
constexpr Element kForm[] = {
    box(1, 1, 12, 46, Line::Double),
    guard(2, 40),
    entry(3, 13, pic_date()),
    entry(4, 13, pic_text(15)),
    entry(5, 13, pic_number(2)),
    entry(6, 13, pic_money(8, 4)),
    entry(7, 13, pic_phone()),
    text_box(8, 13, 2, 25, 4),
    guard(11, 40),
    pause(11, 2, "Press a key"),
};
constexpr ScreenDef kFormScreen = window(12, 46, 0x4F, kForm);

}  // namespace

void entry_keys(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Typist typist(in);
  Screen screen(typist);
  screen.set_help_handler(&help::show_help);
  screen.show(1, 1, "under the form", 0x17);
  // Taken after the text is shown and before the window opens, so it is the picture that closing
  // must bring back.
  const CellGrid before = screen.cells();
  std::int32_t date = 69035;
  FixedString<15> place;
  Decimal<3, 0> depth;
  Decimal<7, 2> value;
  Decimal<13, 0> phone;
  FixedString<100> notes;
  try {
    Window w = screen.open(kFormScreen, {var(date), var(place), var(depth), var(value), var(phone), var(notes)});
    // As the forms do: Ctrl+Esc leaves, Ctrl+Enter completes every field in turn.
    w.alert(key::CtrlEsc);
    w.alert(key::CtrlEnter);
    for (int round = 0; round < 10000 && !typist.done(); ++round) {
      w.accept();
      if (w.keycode() == key::CtrlEsc) break;
      if (w.keycode() == key::CtrlEnter) {
        // Completing starts again at field 2 and goes straight back to accept, so the checks below
        // wait for a later round.
        w.select(2);
        w.edit_all();
        continue;
      }
      if (w.field() == 1 && w.keycode() == key::Esc) break;
      w.update();
      // Zero stands for no date. Other values must be positive and convert to a year, month and
      // day that exist.
      fuzz_check(date == 0 || (date >= 1 && valid_civil(civil_from_day(date).year, civil_from_day(date).month,
                                                        civil_from_day(date).day)),
                 "the date field holds no date or a real one");
      fuzz_check(depth.scaled >= 0 && depth.scaled <= 99, "the depth field holds at most two digits");
      // The value is held in hundredths, so the largest allowed is 999999, or 9999.99. The
      // variable has room for one digit more; it is the picture that sets the limit.
      fuzz_check(value.scaled > -1'000'000 && value.scaled < 1'000'000, "the value field holds at most four digits");
      fuzz_check(phone.scaled >= 0 && phone.scaled <= 9'999'999'999LL, "the phone field holds at most ten digits");
    }
  } catch (const OutOfKeys&) {
    // Reaching this means that 200 presses of Ctrl+Esc did not end the form, which is reported as
    // a broken property.
    fuzz_check(false, "Ctrl+Esc leaves the form");
  }
  // The window lives inside the try block, so it has been closed by now, whichever way the loop
  // ended.
  fuzz_check(screen.cells() == before, "closing the form restores the screen");
}

}  // namespace dt::fuzz
