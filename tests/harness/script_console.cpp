/*
 * Queues scripted steps and plays them back when a screen asks for a key. The builder methods
 * append to script_; read_key takes steps off its front, wait_key may take advances and yields,
 * and key_waiting just looks. Scripted time moves clock_, while present keeps a copy of the grid
 * that text, attr and dump read. Station::text reads the live screen instead, so the two can
 * differ between key waits.
 */
#include "harness/script_console.h"

#include "harness/turns.h"
#include "runtime/screen/program_end.h"
#include "runtime/value/cp437.h"

namespace dt::test {

ScriptConsole& ScriptConsole::key(int k) {
  script_.emplace_back(k);
  return *this;
}
ScriptConsole& ScriptConsole::keys(std::initializer_list<int> ks) {
  for (int k : ks) key(k);
  return *this;
}
ScriptConsole& ScriptConsole::type(std::string_view text) {
  // The unsigned char keeps CP437 codes above 127 positive, as key codes must be.
  for (unsigned char c : text) key(c);
  return *this;
}
ScriptConsole& ScriptConsole::advance(int hundredths) {
  script_.emplace_back(Advance{hundredths});
  return *this;
}
ScriptConsole& ScriptConsole::yield_to(ScriptConsole& other) {
  script_.emplace_back(Yield{&other});
  return *this;
}

ScriptConsole& ScriptConsole::check(Check fn) {
  script_.emplace_back(std::move(fn));
  return *this;
}

std::string ScriptConsole::text(int row, int col, int width) const {
  std::string out;
  // Cells off the screen are skipped, so the result can be shorter than width: text(1, 78, 10)
  // gives the three characters of columns 78 to 80.
  for (int c = col; c < col + width && c <= kScreenCols; ++c)
    if (row >= 1 && row <= kScreenRows && c >= 1) out.push_back(static_cast<char>(shown_[row - 1][c - 1].ch));
  return out;
}

int ScriptConsole::attr(int row, int col) const { return shown_[row - 1][col - 1].attr; }

std::string ScriptConsole::dump() const {
  std::string out;
  for (const auto& row : shown_) {
    for (const Cell& c : row) append_utf8(out, cp437_to_unicode(c.ch));
    out.push_back('\n');
  }
  return out;
}

void ScriptConsole::present(const CellGrid& cells, int cursor_row, int cursor_col, bool cursor_visible) {
  shown_ = cells;
  cursor_row_ = cursor_row;
  cursor_col_ = cursor_col;
  cursor_visible_ = cursor_visible;
}

bool ScriptConsole::script_done() const {
  for (const Step& s : script_)
    if (!std::holds_alternative<Check>(s)) return false;
  return true;
}

// With run_checks true it returns with a key at the front or an empty script; read_key relies on
// that for its std::get<int>.
void ScriptConsole::settle(bool run_checks) {
  while (!script_.empty()) {
    Step& s = script_.front();
    if (auto* a = std::get_if<Advance>(&s)) {
      clock_ += a->hundredths;
      script_.pop_front();
    } else if (auto* y = std::get_if<Yield>(&s)) {
      ScriptConsole* to = y->to;
      script_.pop_front();
      if (turns_) turns_->pass(*this, *to);
    } else if (std::holds_alternative<Check>(s)) {
      if (!run_checks) return;
      // Moved out before the pop, which destroys the step; the check may then add steps itself.
      Check fn = std::move(std::get<Check>(s));
      script_.pop_front();
      fn(*this);
    } else {
      return;
    }
  }
}

// Looks past checks without running them; an advance or yield before the key means it is not typed
// yet.
bool ScriptConsole::key_waiting() {
  for (const Step& s : script_) {
    if (std::holds_alternative<int>(s)) return true;
    if (std::holds_alternative<Advance>(s) || std::holds_alternative<Yield>(s)) return false;
  }
  return true;  // out of script: the unwinding Ctrl+Esc is waiting
}

bool ScriptConsole::wait_key(int hundredths) {
  // For a wait of 100, advance(250) shrinks to 150 and times out, while advance(100) is used up
  // and a key behind it counts as arrived.
  int left = hundredths;
  while (!script_.empty()) {
    Step& s = script_.front();
    if (std::holds_alternative<int>(s)) return true;
    if (auto* a = std::get_if<Advance>(&s)) {
      if (a->hundredths > left) {
        a->hundredths -= left;
        clock_ += left;
        return false;
      }
      left -= a->hundredths;
      clock_ += a->hundredths;
      script_.pop_front();
      continue;
    }
    if (auto* y = std::get_if<Yield>(&s)) {
      // The other station runs meanwhile; on return the wait is over.
      ScriptConsole* to = y->to;
      script_.pop_front();
      if (turns_) turns_->pass(*this, *to);
      clock_ += left;
      return key_waiting();
    }
    // A check waits for the key wait that reads the next key; look past it.
    for (const Step& t : script_) {
      if (std::holds_alternative<int>(t)) return true;
      if (!std::holds_alternative<Check>(t)) break;
    }
    // Reached when no key follows the checks directly; the wait times out so that the screen can
    // go on to read_key, which runs them.
    if (++stuck_ > kStuckLimit) throw ScriptOverrun();
    clock_ += left;
    return false;
  }
  return true;
}

int ScriptConsole::read_key() {
  stuck_ = 0;
  if (on_wait) on_wait(*this);
  settle(true);
  if (script_.empty()) {
    if (++unwind_ > kUnwindLimit) throw ScriptOverrun();
    ++keys_read_;
    return key::CtrlEsc;
  }
  const int k = std::get<int>(script_.front());
  script_.pop_front();
  ++keys_read_;
  return k;
}

std::string Station::text(int row, int col, int width) const {
  std::string out;
  for (int c = col; c < col + width && c <= kScreenCols; ++c)
    if (row >= 1 && row <= kScreenRows && c >= 1) out.push_back(static_cast<char>(screen.cell(row, c).ch));
  return out;
}

int Station::run(const std::function<void()>& procedure) {
  try {
    procedure();
  } catch (const ProgramEnd& end) {
    // Other exceptions, ScriptOverrun among them, pass through to the test.
    return end.status;
  }
  return kReturned;
}

}  // namespace dt::test
