#pragma once
// Runs a command in a private tmux server so a test can type at it and read its screen like a
// user would. Header-only so every end-to-end test can include it.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace dt::test {

inline std::string shell_quote(const std::string& s) {
  std::string out(1, '\'');
  for (char c : s) {
    if (c == '\'') out.append("'\\''");
    else out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

struct CommandResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // stdout and stderr as the command wrote them (2>&1 unless redirected)
};

// Runs a shell command with no terminal on stdin; returns its exit status and output.
inline CommandResult run_command(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen(("( " + command + " ) </dev/null").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
  return r;
}

// A fresh directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "digtally-e2e-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  bool empty() const { return std::filesystem::is_empty(path_); }

 private:
  std::filesystem::path path_;
};

class TmuxSession {
 public:
  static bool available() { return run_command("command -v tmux >/dev/null 2>&1").status == 0; }

  // Starts `command` (a shell command line) in a new width x height window of a private tmux
  // server; the pane stays after the command ends so its exit status can be read.
  explicit TmuxSession(const std::string& command, int width = 80, int height = 25) {
    static int counter = 0;
    socket_ = "digtally-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // The status also goes to a file: tmux 3.3 sometimes never learns a pane's status (its
    // SIGCHLD is lost while clients connect), and then only the file has it.
    status_file_ = (side_.path() / "status").string();
    const std::string wrapped = "( " + command + " ); s=$?; printf '%d' $s > " + shell_quote(status_file_ + ".new") +
                                " && mv " + shell_quote(status_file_ + ".new") + " " + shell_quote(status_file_) +
                                "; exit $s";
    // The options right after new-session in the same command list: they apply before the
    // pane's command can end.
    started_ = tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
                    shell_quote(wrapped) +
                    " \\; set-option -g remain-on-exit on \\; set-option -g default-terminal tmux-256color")
                   .status == 0;
  }
  ~TmuxSession() { tmux("kill-server"); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }

  // tmux key names: "Escape", "Enter", "C-c", "F9", "PPage".
  void send_keys(const std::vector<std::string>& keys) {
    std::string args;
    for (const auto& k : keys) {
      args.push_back(' ');
      args += shell_quote(k);
    }
    tmux("send-keys -t 0" + args);
  }
  void send_text(const std::string& text) { tmux("send-keys -t 0 -l " + shell_quote(text)); }
  void resize(int width, int height) {
    tmux("resize-window -t 0 -x " + std::to_string(width) + " -y " + std::to_string(height));
  }

  // The visible screen, one line per row, as UTF-8.
  std::string capture() { return tmux("capture-pane -p -t 0").out; }
  // The visible screen with the SGR sequences of its colours and attributes.
  std::string capture_with_attributes() { return tmux("capture-pane -p -e -t 0").out; }
  // The screen with the lines scrolled off it before (tmux scrolls a line away when it notes
  // that a pane's command has ended).
  std::string capture_with_history(int lines = 25) {
    return tmux("capture-pane -p -t 0 -S -" + std::to_string(lines)).out;
  }
  std::vector<std::string> lines() {
    std::vector<std::string> rows;
    std::istringstream in(capture());
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }

  // Polls the screen until `text` shows, for at most `timeout_ms`.
  bool wait_for_text(const std::string& text, int timeout_ms = 10000) {
    return poll_until([&] { return capture().find(text) != std::string::npos; }, timeout_ms);
  }
  bool wait_for_text_gone(const std::string& text, int timeout_ms = 10000) {
    return poll_until([&] { return capture().find(text) == std::string::npos; }, timeout_ms);
  }

  // The exit status of the pane's command once it has ended; nullopt if still running at timeout.
  std::optional<int> wait_exit(int timeout_ms = 10000) {
    std::optional<int> status;
    poll_until([&] { return (status = exit_status()).has_value(); }, timeout_ms);
    return status;
  }

  // The exit status if the pane's command has ended (128 + signal for a killed one).
  std::optional<int> exit_status() {
    const auto r = tmux("display-message -p -t 0 '#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}'");
    int dead = 0, code = -1, sig = -1;
    if (std::sscanf(r.out.c_str(), "%d:%d", &dead, &code) == 2 && dead == 1) return code;
    if (std::sscanf(r.out.c_str(), "%d::%d", &dead, &sig) == 2 && dead == 1) return 128 + sig;
    if (dead != 1) return std::nullopt;
    std::ifstream in(status_file_);
    if (in >> code) return code;
    return std::nullopt;
  }

  // Raw bytes as the terminal would send them (send-keys -H), e.g. a mouse report.
  void send_bytes(const std::string& bytes) {
    std::string args;
    static const char* const kHex = "0123456789abcdef";
    for (unsigned char c : bytes) {
      args += ' ';
      args += kHex[c >> 4];
      args += kHex[c & 15];
    }
    tmux("send-keys -t 0 -H" + args);
  }
  // A tmux format of the pane, e.g. "#{mouse_sgr_flag}".
  std::string pane_format(const std::string& format) {
    std::string out = tmux("display-message -p -t 0 " + shell_quote(format)).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The cursor as "row col", 0-based.
  std::string cursor() {
    std::string out = tmux("display-message -p -t 0 '#{cursor_y} #{cursor_x}'").out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // The process id of the pane's command (the shell tmux started).
  int pane_pid() {
    const auto r = tmux("display-message -p -t 0 '#{pane_pid}'");
    return std::atoi(r.out.c_str());
  }

 private:
  CommandResult tmux(const std::string& args) {
    return run_command("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null " + args + " 2>&1");
  }
  template <class F>
  static bool poll_until(F done, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  TempDir side_;
  std::string status_file_;
  std::string socket_;
  bool started_ = false;
};

// The children of a process, from /proc.
inline std::vector<int> child_pids(int pid) {
  std::vector<int> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (int c; in >> c;) out.push_back(c);
  return out;
}

// The first process under `root` (itself included) that runs `exe`; -1 if none.
inline int find_process(int root, const std::filesystem::path& exe) {
  std::error_code ec;
  if (std::filesystem::equivalent(std::filesystem::read_symlink("/proc/" + std::to_string(root) + "/exe", ec), exe, ec))
    return root;
  for (int c : child_pids(root))
    if (const int p = find_process(c, exe); p > 0) return p;
  return -1;
}

}  // namespace dt::test
