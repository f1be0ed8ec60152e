#pragma once
// The real terminal: ncursesw output of the 25x80 cells (through a view that follows the
// input on a 24-row terminal), our own key decoder on the raw input,
// and the terminal mode owned by this object: constructing it takes the terminal, destroying it
// (also while unwinding, and from the signal handlers) gives the terminal back as it was.
#include <memory>
#include <stdexcept>

#include "runtime/screen/console.h"

namespace dt {

// The program cannot run here (not a terminal, unknown TERM); what() is a one-line reason.
struct TerminalUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TerminalConsole : public Console {
 public:
  // Throws TerminalUnavailable before touching the terminal when it cannot be used. With
  // `mouse`, the terminal reports clicks and the wheel (not on the Linux console).
  explicit TerminalConsole(bool mouse = true);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void present(const CellGrid& cells, int cursor_row, int cursor_col, bool cursor_visible) override;
  void set_focus(const Focus& focus) override;
  void set_key_line(const std::string& line) override;
  void set_pictures(const std::vector<ImagePlace>& pictures) override;
  bool key_waiting() override;
  int read_key() override;
  bool wait_key(int hundredths) override;
  void beep() override;
  std::int32_t today() override;
  std::int32_t clock() override;
  double seconds() override;

  // A SIGINT, SIGTERM or SIGHUP ends the program through ProgramEnd with this status, thrown
  // from the next console call, so the data files are closed by their owners on the way out.
  static constexpr int kSignalExitStatus = 1;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dt
