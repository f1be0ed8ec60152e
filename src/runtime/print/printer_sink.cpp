#include "runtime/print/printer_sink.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dt {
namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

bool is_command(std::string_view dest) { return !dest.empty() && dest.front() == '|'; }

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string printer_destination(const EnvLookup& env) {
  std::optional<std::string> v = env ? env(kPrinterVariable) : std::nullopt;
  if (!v || v->empty()) return kDefaultPrinterFile;
  return *v;
}

PrinterSink::PrinterSink(std::string destination, DeviceErrorHandler on_error)
    : destination_(std::move(destination)), on_error_(std::move(on_error)) {}

PrinterSink::~PrinterSink() {
  if (active_) end();
  disconnect();
}

bool PrinterSink::begin() {
  if (active_) return !aborted_;
  active_ = true;
  aborted_ = false;
  buffer_.clear();
  while (!connect()) {
    if (!fault(errno_text(errno), true)) return false;
  }
  return true;
}

bool PrinterSink::connect() {
  if (!is_command(destination_)) {
    fd_ = ::open(destination_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    return fd_ >= 0;
  }
  // A command that exits must not kill the program with SIGPIPE: writes then fail with
  // EPIPE, which is a printer fault like any other.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  // The terminal belongs to the screen: chatter such as "request id is ..." must not land on it.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Data files and lock descriptors stay with the program, whatever their flags.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  // Its own process group, so a broken job can be ended with everything it started.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  const std::string command = destination_.substr(1);
  char sh[] = "/bin/sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, const_cast<char*>(command.c_str()), nullptr};
  const int rc = posix_spawn(&child_, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    child_ = -1;
    errno = rc;
    return false;
  }
  fd_ = fds[1];
  return true;
}

int PrinterSink::wait_child() {
  if (child_ < 0) return 0;
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void PrinterSink::disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  wait_child();
}

bool PrinterSink::fault(const std::string& what, bool can_retry) {
  const DeviceError err{"Printer Error: " + what + " (" + destination_ + ")", can_retry};
  // A command that stopped reading may still run; the broken job is of no use to it, and
  // waiting for it to end by itself could hang the program.
  if (child_ >= 0) ::kill(-child_, SIGTERM);
  const DeviceErrorChoice choice = on_error_ ? on_error_(err) : DeviceErrorChoice::Abort;
  if (can_retry && choice == DeviceErrorChoice::Retry) {
    disconnect();
    return true;
  }
  disconnect();
  aborted_ = true;
  buffer_.clear();
  return false;
}

bool PrinterSink::write(std::string_view bytes) {
  if (!active_ && !begin()) return false;
  if (aborted_) return false;
  buffer_.append(bytes);
  return buffer_.size() < kFlushAt || flush();
}

bool PrinterSink::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    if (fd_ < 0 && !connect()) {
      if (!fault(errno_text(errno), true)) return false;
      continue;
    }
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      const int err = n < 0 ? errno : ENOSPC;
      // Retry resends what was not delivered, to a reopened destination.
      buffer_.erase(0, done);
      done = 0;
      if (!fault(errno_text(err), true)) return false;
    }
  }
  buffer_.clear();
  return true;
}

bool PrinterSink::end() {
  if (!active_) return !aborted_;
  bool ok = !aborted_ && flush();
  if (fd_ >= 0) {
    const bool command = child_ >= 0;
    ::close(fd_);
    fd_ = -1;
    const int status = wait_child();
    if (ok && command && status != 0) {
      ok = fault("command ended with status " + std::to_string(status), false);
    }
  }
  active_ = false;
  return ok;
}

}  // namespace dt
