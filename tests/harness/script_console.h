#pragma once
// Headless harness: a Console that plays a script of keys, clock advances and checks, and
// records what the screen showed at each key wait.
//
//   Station st;                                    // one workstation: console, screen, context
//   st.con.keys({key::Down, key::Enter}).check([](ScriptConsole& c) {
//     EXPECT_EQ(c.text(2, 12, 8), "DIGTALLY");
//   }).type("1/5/92").advance(60).key(key::Esc);
//   const int status = st.run([&] { FINDS(st.ctx); });   // ProgramEnd status, or kReturned
//
// When the script runs out every key read answers Ctrl+Esc, so each screen unwinds; after
// kUnwindLimit such keys the console throws ScriptOverrun and the test fails instead of
// hanging. Two stations on one directory are two Station objects; on_wait runs at every key
// wait of a station before it takes its key, so a test can drive the other station there.
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "data/app_context.h"
#include "runtime/help/help.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"

namespace dt::test {

struct ScriptOverrun : std::runtime_error {
  ScriptOverrun() : std::runtime_error("script ran out and the screens ignore Ctrl+Esc") {}
};

class ScriptConsole : public Console {
 public:
  using Check = std::function<void(ScriptConsole&)>;
  static constexpr int kUnwindLimit = 64;

  ScriptConsole& key(int k);
  ScriptConsole& keys(std::initializer_list<int> ks);
  ScriptConsole& type(std::string_view text);  // each byte one key (CP437 codes 32-254)
  ScriptConsole& advance(int hundredths);      // time passes before the next key
  ScriptConsole& check(Check fn);              // runs at the key wait that reads the next key
  // Hands the turn to another station's console (see Turns): this station stops at this
  // point of its script until the turn comes back.
  ScriptConsole& yield_to(ScriptConsole& other);

  std::function<void(ScriptConsole&)> on_wait;

  // What the screen last showed (1-based screen positions).
  std::string text(int row, int col, int width) const;
  int attr(int row, int col) const;
  std::string row_text(int row) const { return text(row, 1, kScreenCols); }
  std::string dump() const;  // 25 lines of UTF-8, each 80 characters
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_row() const { return cursor_row_ + 1; }
  int cursor_col() const { return cursor_col_ + 1; }
  const CellGrid& shown() const { return shown_; }
  const std::string& key_line() const { return key_line_; }  // the row under the screen

  int beeps() const { return beeps_; }
  int keys_read() const { return keys_read_; }
  bool script_done() const;  // only unwinding keys left
  void set_today(std::int32_t day) { today_ = day; }
  void set_clock(std::int32_t hundredths) { clock_ = hundredths; }

  // Console
  void present(const CellGrid& cells, int cursor_row, int cursor_col, bool cursor_visible) override;
  bool key_waiting() override;
  int read_key() override;
  bool wait_key(int hundredths) override;
  void beep() override { ++beeps_; }
  void set_key_line(const std::string& line) override { key_line_ = line; }
  void set_pictures(const std::vector<ImagePlace>& p) override { pictures_ = p; }
  const std::vector<ImagePlace>& pictures() const { return pictures_; }  // as last told
  std::int32_t today() override { return today_; }
  std::int32_t clock() override { return clock_; }

 private:
  struct Advance {
    int hundredths;
  };
  struct Yield {
    ScriptConsole* to;
  };
  using Step = std::variant<int, Advance, Check, Yield>;
  friend class Turns;
  class Turns* turns_ = nullptr;
  // Runs due checks and clock advances that stand before the next key when `consume_time`.
  void settle(bool run_checks);

  std::deque<Step> script_;
  CellGrid shown_{};
  int cursor_row_ = 0, cursor_col_ = 0;
  bool cursor_visible_ = false;
  std::string key_line_;
  std::vector<ImagePlace> pictures_;
  int beeps_ = 0;
  int keys_read_ = 0;
  int unwind_ = 0;
  // Waits in a row that a check standing before a clock advance kept from ending: a screen that
  // waits for a key while it looks at something else would wait there for ever.
  int stuck_ = 0;
  static constexpr int kStuckLimit = 100000;
  std::int32_t today_ = 82540;       // 23 December 2026, so runs do not depend on the day
  std::int32_t clock_ = 9 * 360000;  // 9:00
};

inline constexpr int kReturned = -1;

// One workstation: its console, screen and context, wired together.
struct Station {
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;
  ScriptConsole con;
  Screen screen{con};
  AppContext ctx;
  Station() {
    ctx.console = &con;
    ctx.screen = &screen;
    screen.set_help_handler(&help::show_help);
  }
  // Runs a procedure; the ProgramEnd status, or kReturned when it returned normally.
  int run(const std::function<void()>& procedure);
  // The virtual screen now (the console holds what the last key wait showed).
  std::string text(int row, int col, int width) const;
};

}  // namespace dt::test
