#pragma once
// A real terminal for end-to-end tests: a program run in tmux on a private server, 80x25,
// TERM=tmux-256color, LANG=C.UTF-8; keys sent with send-keys, the screen read with
// capture-pane; after the program ends its last screen stays (remain-on-exit) and its exit
// status is read back.
//
//   TmuxSession t({DIGTALLY_BINARY}, dir);
//   ASSERT_TRUE(t.wait_for("Main Menu"));
//   t.keys({"Escape"});
//   EXPECT_EQ(t.wait_exit(), 0);
//
// Waits poll the pane and give up after a bound, so a program that hangs fails the test.
#include <optional>
#include <string>
#include <vector>

namespace dt::test {

class TmuxSession {
 public:
  static bool available();  // tmux is installed

  explicit TmuxSession(const std::vector<std::string>& argv, const std::string& cwd = ".");
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux key names: "Escape", "Enter", "F2", "Down", "C-j", "M-PageUp" ...
  void keys(const std::vector<std::string>& names);
  void type(const std::string& text);  // literal text
  std::string capture();               // the pane, one line per row, UTF-8
  bool wait_for(const std::string& text, int timeout_ms = 10000);
  // The exit status once the program has ended; nullopt if it has not within the bound.
  std::optional<int> wait_exit(int timeout_ms = 10000);

 private:
  std::string tmux(const std::string& args);  // runs one tmux command, returns its output
  std::string socket_;
  std::string status_file_;
};

}  // namespace dt::test
