// The stop box with the start-up messages: the file name field is 64 characters with its
// trailing blanks, so the store's text comes after column 78; the box must still show it.
#include <gtest/gtest.h>

#include <string>

#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/stop.h"
#include "runtime/value/fixed_string.h"

namespace dt::testing {
namespace {

// Answers Enter and keeps what the screen showed while waiting for it.
class Snapshot : public Console {
 public:
  void present(const CellGrid& cells, int, int, bool) override { shown = cells; }
  bool key_waiting() override { return true; }
  int read_key() override { return key::Enter; }
  bool wait_key(int) override { return true; }
  void beep() override {}
  std::int32_t today() override { return 69035; }
  std::int32_t clock() override { return 0; }

  std::string text() const {
    std::string t;
    for (const auto& row : shown) {
      for (const auto& c : row) t += static_cast<char>(c.ch);
      t += '\n';
    }
    return t;
  }
  // The words of the screen with every run of blanks and frame characters as one space.
  std::string words() const {
    std::string w;
    for (char c : text()) {
      const bool letter = c > ' ' && static_cast<unsigned char>(c) < 0x80;
      if (letter) w += c;
      else if (!w.empty() && w.back() != ' ') w += ' ';
    }
    return w;
  }
  CellGrid shown{};
};

// A start-up message is wider than the screen: the box wraps it so the error text shows.
TEST(StopMessage, ShowsTheWholeStartUpMessage) {
  FixedString<64> name;
  name = "FINDS.DAT";
  const std::string kMessages[] = {
      "Cannot Share " + std::string(name.data(), 64) + " - Error: DATA FILE IS DAMAGED",
      "Cannot Open Memo File for " + std::string(name.data(), 64) + "MEMO FILE NOT FOUND",
      "Cannot Create " + std::string(name.data(), 64) + " - Error: DISK FULL",
  };
  for (const auto& m : kMessages) {
    Snapshot console;
    Screen screen(console);
    stop(screen, m);
    std::string want;
    for (char c : m) {
      if (c != ' ') want += c;
      else if (!want.empty() && want.back() != ' ') want += ' ';
    }
    EXPECT_NE(console.words().find(want), std::string::npos) << m << "\n" << console.text();
  }
}

}  // namespace
}  // namespace dt::testing
