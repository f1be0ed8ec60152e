/*
 * Runs a program in a detached tmux server of its own and drives it through shell commands. The
 * constructor starts a placeholder pane, sets the options and then swaps in the real command,
 * wrapped so that its exit status lands in a file. Keys and captures go through one helper that
 * selects the private socket, while wait_exit polls the status file. The destructor kills the
 * server and removes that file.
 */
#include "harness/tmux_session.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace dt::test {

namespace {

// A single quote cannot be escaped inside single quotes, so it closes the string, adds an escaped
// quote and reopens: it's becomes 'it'\''s'. The result can be quoted again, which the constructor
// relies on for its nested commands.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

// Gives an empty string both when the command cannot be started and when it prints nothing; the
// command's own status is dropped.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

// Together with the process id this keeps socket and status file names distinct between sessions.
std::atomic<int> g_sessions{0};

}  // namespace

bool TmuxSession::available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxSession::TmuxSession(const std::vector<std::string>& argv, const std::string& cwd)
    : socket_("digtally-test-" + std::to_string(::getpid()) + "-" + std::to_string(g_sessions++)) {
  std::string cmd;
  for (const auto& a : argv) cmd += (cmd.empty() ? "" : " ") + quote(a);
  // tmux 3.3 sometimes marks a pane dead without its #{pane_dead_status}, so the status
  // goes through a file written after the program ends.
  status_file_ = "/tmp/" + socket_ + ".status";
  // Process ids get reused, and a leftover file would be taken for this program's exit.
  std::remove(status_file_.c_str());
  // The semicolon records failures too. Writing to a second name and renaming it means wait_exit
  // does not read a half-written status.
  cmd = "/bin/sh -c " + quote(cmd + "; echo $? > " + quote(status_file_ + ".tmp") + " && mv " +
                              quote(status_file_ + ".tmp") + " " + quote(status_file_));
  // A placeholder first, so remain-on-exit is set before the program can end.
  tmux("new-session -d -x 80 -y 25 -c " + quote(cwd) + " 'sleep 600'");
  tmux("set-option -g remain-on-exit on");
  tmux("set-option -g default-terminal tmux-256color");
  // -k ends the placeholder and reuses its pane, so the size and options set above still hold.
  tmux("respawn-pane -k -c " + quote(cwd) + " -e LANG=C.UTF-8 -e TERM=tmux-256color " + quote(cmd));
}

TmuxSession::~TmuxSession() {
  tmux("kill-server");
  std::remove(status_file_.c_str());
}

std::string TmuxSession::tmux(const std::string& args) {
  return run("LANG=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
}

void TmuxSession::keys(const std::vector<std::string>& names) {
  std::string args;
  for (const auto& n : names) args += " " + quote(n);
  tmux("send-keys" + args);
}

// With -l the text Enter is typed as five letters instead of pressing the key.
void TmuxSession::type(const std::string& text) { tmux("send-keys -l " + quote(text)); }

std::string TmuxSession::capture() { return tmux("capture-pane -p"); }

bool TmuxSession::wait_for(const std::string& text, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::optional<int> TmuxSession::wait_exit(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (FILE* f = std::fopen(status_file_.c_str(), "r")) {
      int status = -1;
      const int n = std::fscanf(f, "%d", &status);
      std::fclose(f);
      // No file, or no number in it, counts as still running, so polling goes on until the bound.
      if (n == 1) return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace dt::test
