// Mouse reports as a terminal sends them (SGR and legacy, cut and mixed with other bytes)
// through the key decoder and on into a screen with a menu, entries and a key hint: the screen
// turns them into keys of its own, and closing it restores what lay under it.
#include <deque>
#include <string>

#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/screen_def.h"
#include "runtime/screen/var.h"
#include "runtime/term/key_decoder.h"
#include "runtime/value/fixed_string.h"
#include "targets.h"

namespace dt::fuzz {

namespace {

struct OutOfKeys {};

// The bytes of one report, or of some other key, made from the input.
std::string report(Input& in) {
  const std::uint8_t kind = in.byte();
  const unsigned b = in.byte(), col = in.byte(), row = in.byte();
  switch (kind % 4) {
    case 0:
    case 1:
      return "\x1b[<" + std::to_string(b % 100) + ";" + std::to_string(col % 90) + ";" + std::to_string(row % 30) +
             (kind & 4 ? "m" : "M");
    case 2:
      return std::string("\x1b[M") + static_cast<char>(32 + b % 96) + static_cast<char>(col) + static_cast<char>(row);
    default: return std::string(in.take(1 + b % 4));
  }
}

// Keys decoded from the reports; then Ctrl+Esc, which leaves the screen.
class Mouser : public Console {
 public:
  explicit Mouser(Input& in) : in_(in), decoder_(false) {}
  void present(const CellGrid&, int, int, bool) override {}
  bool key_waiting() override { return fill(); }
  int read_key() override {
    if (fill()) {
      const int k = keys_.front();
      keys_.pop_front();
      return k;
    }
    if (++unwinding_ > 200) throw OutOfKeys{};
    return key::CtrlEsc;
  }
  bool wait_key(int) override { return fill(); }
  void beep() override {}
  std::int32_t today() override { return 81000; }
  std::int32_t clock() override { return clock_ += 7; }
  bool done() { return !fill(); }

 private:
  bool fill() {
    while (keys_.empty() && !in_.empty()) {
      decoder_.feed(report(in_));
      while (auto k = decoder_.take(true)) {
        fuzz_check(*k > 0, "a decoded key has a code");
        keys_.push_back(*k);
      }
    }
    return !keys_.empty();
  }

  Input& in_;
  KeyDecoder decoder_;
  std::deque<int> keys_;
  int unwinding_ = 0;
  std::int32_t clock_ = 0;
};

constexpr MenuItem kItems[] = {{3, 4, "First"}, {4, 4, "Second"}, {5, 4, "Third"}};
constexpr Element kElements[] = {
    box(1, 1, 12, 46, Line::Double),
    text(10, 3, "INS to Add"),
    text(11, 3, "ESC to EXIT or Go Back"),
    guard(2, 40),
    menu(kItems),
    entry(7, 13, pic_text(15)),
    entry(8, 13, pic_text(10)),
    guard(11, 40),
};
constexpr ScreenDef kScreen = window(12, 46, 0x4F, kElements);

}  // namespace

void mouse_reports(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Mouser mouser(in);
  Screen screen(mouser);
  screen.show(1, 1, "under the screen", 0x17);
  const CellGrid before = screen.cells();
  FixedString<32> choice;
  FixedString<15> place;
  FixedString<10> other;
  try {
    Window w = screen.open(kScreen, {var(choice), var(place), var(other)});
    w.alert(key::CtrlEsc);
    for (int round = 0; round < 10000 && !mouser.done(); ++round) {
      w.accept();
      if (w.keycode() == key::CtrlEsc) break;
      if (w.field() == 1 && w.keycode() == key::Esc) break;
    }
  } catch (const OutOfKeys&) {
    fuzz_check(false, "Ctrl+Esc leaves the screen");
  }
  fuzz_check(screen.cells() == before, "closing the screen restores it");
}

}  // namespace dt::fuzz
