#include "runtime/term/term_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/term/terminal_console.h"

namespace dt::term {

namespace {

// What the signal handlers need. Plain static storage because a handler can reach nothing
// else; only the one live TerminalConsole writes it.
struct SignalState {
  char reset[256];
  size_t reset_len = 0;
  char enter[256];
  size_t enter_len = 0;
  char push[32];
  size_t push_len = 0;
  char repush[32];
  size_t repush_len = 0;
  termios saved{};  // the mode we found
  termios raw{};    // the mode we run in
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t end_signal = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t resumed = 0;
  volatile sig_atomic_t pushed = 0;  // our keyboard protocol is on the terminal's stack
};
SignalState g_sig;

void write_raw(const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: write() and tcsetattr() only.
void restore_now() {
  if (!g_sig.active) return;
  write_raw(g_sig.reset, g_sig.reset_len);
  g_sig.pushed = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_sig.saved);
}

// Async-signal-safe. After a stop the terminal is in whatever mode the shell left (a SIGSTOP
// from outside reaches no handler, and the shell sets cooked mode while it has the terminal):
// Enter would arrive as LF, which is Ctrl+Enter. So every continue takes the mode back.
void take_back_now() {
  if (!g_sig.active) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_sig.raw);
  write_raw(g_sig.enter, g_sig.enter_len);
  if (g_sig.pushed) write_raw(g_sig.repush, g_sig.repush_len);
  else write_raw(g_sig.push, g_sig.push_len);
  g_sig.pushed = 1;
}

void on_end_signal(int sig) {
  if (g_sig.end_signal) {  // asked twice: the program is not reaching a key wait, leave now
    restore_now();
    ::_exit(TerminalConsole::kSignalExitStatus);
  }
  g_sig.end_signal = sig;
}

void on_crash_signal(int sig) {
  restore_now();
  g_sig.active = 0;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void on_stop_signal(int) {
  const int saved_errno = errno;
  restore_now();
  // In raw mode a stop only comes from kill(). SIGSTOP rather than SIGTSTP again: the kernel
  // drops a SIGTSTP to an orphaned process group (a program started by a shell without job
  // control), and the sender asked for a stop.
  ::raise(SIGSTOP);
  // Continued (the SIGCONT handler may have taken the terminal back already; twice is harmless).
  take_back_now();
  g_sig.resumed = 1;
  errno = saved_errno;
}

void on_resize_signal(int) { g_sig.resized = 1; }
// Also after a SIGSTOP from outside, which no handler sees: whatever ran meanwhile may have
// drawn over the screen and changed the terminal's mode.
void on_continue_signal(int) {
  const int saved_errno = errno;
  take_back_now();
  g_sig.resumed = 1;
  errno = saved_errno;
}

void restore_at_exit() { restore_now(); }

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;  // no SA_RESTART: a key wait must wake up to see the signal
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

template <size_t N>
void keep(char (&dst)[N], size_t& len, const std::string& s) {
  len = std::min(s.size(), N - 1);
  std::memcpy(dst, s.data(), len);
}

}  // namespace

void write_all(std::string_view bytes) { write_raw(bytes.data(), bytes.size()); }

bool taken() { return g_sig.active != 0; }

const termios& save_found_mode() {
  ::tcgetattr(STDIN_FILENO, &g_sig.saved);
  return g_sig.saved;
}

void restore_found_mode() { ::tcsetattr(STDIN_FILENO, TCSANOW, &g_sig.saved); }

void watch_resize() { install(SIGWINCH, on_resize_signal, SA_RESTART); }
void unwatch_resize() { ::signal(SIGWINCH, SIG_DFL); }

void take(const ModeBytes& bytes) {
  keep(g_sig.reset, g_sig.reset_len, bytes.reset);
  keep(g_sig.enter, g_sig.enter_len, bytes.enter);
  keep(g_sig.push, g_sig.push_len, bytes.push);
  keep(g_sig.repush, g_sig.repush_len, bytes.repush);
  g_sig.pushed = 1;
  ::tcgetattr(STDIN_FILENO, &g_sig.raw);
  g_sig.end_signal = 0;
  g_sig.resized = 0;
  g_sig.resumed = 0;
  g_sig.active = 1;
  for (int s : kEndSignals) install(s, on_end_signal, 0);
  for (int s : kCrashSignals) install(s, on_crash_signal, SA_RESETHAND);
  install(SIGTSTP, on_stop_signal, 0);
  install(SIGCONT, on_continue_signal, 0);
  static bool registered = false;
  if (!registered) {
    std::atexit(restore_at_exit);
    registered = true;
  }
}

void push_keyboard(const ModeBytes& bytes) {
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  write_raw(bytes.push.data(), bytes.push.size());
  keep(g_sig.reset, g_sig.reset_len, bytes.reset);
  keep(g_sig.push, g_sig.push_len, bytes.push);
  keep(g_sig.repush, g_sig.repush_len, bytes.repush);
  g_sig.pushed = 1;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void release() {
  for (int s : kEndSignals) ::signal(s, SIG_DFL);
  for (int s : kCrashSignals) ::signal(s, SIG_DFL);
  ::signal(SIGTSTP, SIG_DFL);
  ::signal(SIGCONT, SIG_DFL);
  g_sig.pushed = 0;
  g_sig.active = 0;
}

int end_signal() { return g_sig.end_signal; }

bool take_resized() {
  if (!g_sig.resized) return false;
  g_sig.resized = 0;
  return true;
}

bool take_resumed() {
  if (!g_sig.resumed) return false;
  g_sig.resumed = 0;
  return true;
}

}  // namespace dt::term
