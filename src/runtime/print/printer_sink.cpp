#include "runtime/print/printer_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/sys/sys.h"

extern char** environ;

namespace dt {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSpoolAt = 64 * 1024;  // bytes kept in memory before they go to the spool
// Queued ahead of a pipe, FIFO or device: less than a page, so the page the destination is
// on is the page being printed. A regular file takes everything at once.
constexpr std::uint64_t kStreamBacklog = 4096;
constexpr std::uint64_t kStreamPumpAt = 1024;
// Once a stop was asked, the destination may take nothing this many times the stop grace
// before the job is given up: a buffered device takes its bytes in bursts.
constexpr int kStopPatience = 3;

bool is_command(std::string_view dest) { return !dest.empty() && dest.front() == '|'; }

// Variables a printer command has no business seeing.
bool secret(const char* entry) {
  return std::strncmp(entry, "DIGTALLY_DATABASE=", 18) == 0 || std::strncmp(entry, "PGPASSWORD=", 11) == 0;
}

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

std::optional<PrintFormat> printer_format(const EnvLookup& env) {
  std::optional<std::string> v = env ? env(kPrinterFormatVariable) : std::nullopt;
  if (!v || v->empty()) return PrintFormat::Prn;
  return parse_print_format(*v);
}

bool printer_is_default(const EnvLookup& env) {
  std::optional<std::string> v = env ? env(kPrinterVariable) : std::nullopt;
  return !v || v->empty();
}

std::string command_status_text(int status) {
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 127) return "command not found";
    if (code == 126) return "command cannot be run (not executable)";
    if (code == 0) return "command ended before taking the whole report";
    return "command exited with status " + std::to_string(code);
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* abbrev = sigabbrev_np(sig);
    const char* what = strsignal(sig);
    std::string text = "command ended by signal " + std::to_string(sig);
    if (abbrev != nullptr)
      text += std::string(" (SIG") + abbrev + (what != nullptr ? std::string(": ") + what : "") + ")";
    return text;
  }
  return "command failed";
}

std::string device_error_text(const DeviceError& error) {
  std::string text = error.message;
  if (!error.command_said.empty()) text += "\n" + error.command_said;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

PrinterSink::PrinterSink(std::string destination, DeviceErrorHandler on_error, bool follow_links)
    : destination_(std::move(destination)), on_error_(std::move(on_error)), follow_links_(follow_links) {}

PrinterSink::~PrinterSink() {
  if (active_) end();
  abort_job();
  if (spool_ >= 0) ::close(spool_);
  if (errors_ >= 0) ::close(errors_);
}

std::string PrinterSink::reason(int err) const {
  switch (err) {
    case ENOENT: return "no such directory";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOSPC:
    case EDQUOT: return "disk full";
    case EROFS: return "read-only file system";
    case EISDIR: return "is a directory";
    case ELOOP: return "a symbolic link, not followed";
    case ENXIO: return "no device";
    case EPIPE: return "the printer stopped reading";
    default: return std::strerror(err);
  }
}

namespace {

// An empty file without a name in TMPDIR: `fd` is reused (emptied) when already open.
bool open_unnamed(int& fd) {
  if (fd >= 0) {
    if (sys::ftruncate(fd, 0) == 0) return true;
    ::close(fd);
    fd = -1;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  fd = sys::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return true;
  std::string name = dir + "/digtally-spool-XXXXXX";
  fd = sys::mkstemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::unlink(name.c_str());
  return true;
}

}  // namespace

// A spool of an earlier job is emptied and kept.
bool PrinterSink::open_spool() { return open_unnamed(spool_); }

std::string PrinterSink::command_errors(std::size_t limit) const {
  struct stat st {};
  if (errors_ < 0 || ::fstat(errors_, &st) != 0 || st.st_size <= 0) return {};
  const auto size = static_cast<std::size_t>(st.st_size);
  // One byte before the cut too, to see whether it falls at the start of a line.
  const std::size_t from = size > limit ? size - limit - 1 : 0;
  std::string text(size - from, '\0');
  const ssize_t n = ::pread(errors_, text.data(), text.size(), static_cast<off_t>(from));
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (from > 0) {
    const std::size_t line = text.find('\n');
    text.erase(0, line == std::string::npos || line + 1 == text.size() ? 1 : line + 1);
  }
  return text;
}

bool PrinterSink::begin() {
  if (active_) return !aborted_;
  active_ = true;
  aborted_ = ending_ = stop_asked_ = given_up_ = false;
  buf_.clear();
  spooled_ = total_ = sent_ = 0;
  last_progress_ = last_taken_ = Clock::now();
  while (spooling_ && !open_spool()) {
    if (!fault("cannot make the spool file: " + std::string(std::strerror(errno)), true)) return false;
  }
  filter_ = make_output_filter(format_, info_);
  if (filter_ && !filter_->failure().empty()) {
    const std::string why = filter_->failure();
    filter_.reset();
    fault(why, false);
    return false;
  }
  for (;;) {
    const Open o = connect();
    if (o != Open::Failed) return true;  // Waiting: a FIFO without a reader yet
    if (!fault(reason(errno), true)) return false;
  }
}

PrinterSink::Open PrinterSink::connect() {
  if (fd_ >= 0) return Open::Done;
  return is_command(destination_) ? start_command() : open_path();
}

PrinterSink::Open PrinterSink::open_path() {
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!follow_links_) flags |= O_NOFOLLOW;
  const int fd = sys::open(destination_.c_str(), flags, 0666);
  if (fd < 0) return errno == ENXIO ? Open::Waiting : Open::Failed;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return Open::Failed;
  }
  if (S_ISREG(st.st_mode)) {
    // Another station's job in the same file must end before this one starts: cutting back
    // after a fault may then only remove this job's bytes.
    if (sys::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Only a lock held elsewhere is worth waiting for; a file that takes none is a fault.
      const int err = errno;
      ::close(fd);
      errno = err;
      return err == EWOULDBLOCK ? Open::Waiting : Open::Failed;
    }
    ::fstat(fd, &st);
    start_length_ = st.st_size;
    kind_ = Kind::File;
    pipe_ = false;
  } else {
    kind_ = Kind::Stream;
    pipe_ = S_ISFIFO(st.st_mode);
    if (pipe_) ::fcntl(fd, F_SETPIPE_SZ, 4096);
  }
  fd_ = fd;
  return Open::Done;
}

PrinterSink::Open PrinterSink::start_command() {
  // A command that exits must not kill the program with SIGPIPE: writes then fail with
  // EPIPE, which is a printer fault like any other.
  std::signal(SIGPIPE, SIG_IGN);
  // Ignored SIGCHLD (a parent's, kept over exec) would lose the command's exit status.
  std::signal(SIGCHLD, SIG_DFL);
  int fds[2];
  if (sys::pipe(fds, O_CLOEXEC) != 0) return Open::Failed;
  // The smallest pipe: what the command has taken is then close to what it has read.
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  // The terminal belongs to the screen: chatter such as "request id is ..." must not land on
  // it. What the command says of a fault is kept for the user.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (open_unnamed(errors_)) posix_spawn_file_actions_adddup2(&actions, errors_, STDERR_FILENO);
  else posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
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
  std::vector<char*> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!secret(*e)) env.push_back(*e);
  }
  env.push_back(nullptr);
  const std::string command = destination_.substr(1);
  char sh[] = "/bin/sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, const_cast<char*>(command.c_str()), nullptr};
  const int rc = sys::spawn(&child_, "/bin/sh", &actions, &attr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    child_ = -1;
    errno = rc;
    return Open::Failed;
  }
  child_status_ = -1;
  kind_ = Kind::Command;
  pipe_ = true;
  fd_ = fds[1];
  return Open::Done;
}

void PrinterSink::spool_out() {
  // A regular file keeps the job's bytes itself (it is locked for the job): the spool would
  // only write every byte twice.
  if (!spooling_ || kind_ == Kind::File) {
    const std::size_t sent = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), sent_ - spooled_));
    buf_.erase(0, sent);
    spooled_ += sent;
    return;
  }
  std::size_t done = 0;
  while (done < buf_.size()) {
    const ssize_t n = sys::write(spool_, buf_.data() + done, buf_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the spool's disk is full: what is left stays in memory
    done += static_cast<std::size_t>(n);
  }
  buf_.erase(0, done);
  spooled_ += done;
}

long PrinterSink::send_some() {
  const char* p;
  std::size_t len;
  if (sent_ < spooled_) {
    len = static_cast<std::size_t>(std::min<std::uint64_t>(kSpoolAt, spooled_ - sent_));
    chunk_.resize(len);
    const ssize_t r = sys::pread(spool_, chunk_.data(), len, static_cast<off_t>(sent_));
    if (r <= 0) return -(r < 0 ? errno : EIO);
    p = chunk_.data();
    len = static_cast<std::size_t>(r);
  } else {
    p = buf_.data() + (sent_ - spooled_);
    len = static_cast<std::size_t>(total_ - sent_);
  }
  const ssize_t n = sys::write(fd_, p, len);
  if (n > 0) {
    sent_ += static_cast<std::uint64_t>(n);
    last_progress_ = last_taken_ = Clock::now();
    unread_ = -1;
    return static_cast<long>(n);
  }
  if (n == 0) return -ENOSPC;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -errno;
}

bool PrinterSink::taking_nothing(int times) const { return Clock::now() - last_taken_ >= times * stop_grace_; }

void PrinterSink::note_reading() {
  // A pipe takes a write only once a whole page of it is free: its reader taking the bytes
  // before that is progress too.
  if (!pipe_ || fd_ < 0) return;
  int unread = 0;
  if (::ioctl(fd_, FIONREAD, &unread) != 0) return;
  if (unread_ >= 0 && unread < unread_) last_progress_ = last_taken_ = Clock::now();
  unread_ = unread;
}

bool PrinterSink::idle(bool sending) {
  if (idle_ && idle_()) ctrl_esc(sending ? Wait::Bytes : Wait::Command);
  else if (sending && stop_asked_ && taking_nothing(kStopPatience)) {
    // The stop waits for the end of a page that the destination will not take.
    given_up_ = true;
    abort_job();
  }
  return !aborted_;
}

void PrinterSink::ask_stop() {
  if (!active_ || aborted_) return;
  const bool backlog = sent_ < total_ && !(kind_ == Kind::File && fd_ >= 0);
  ctrl_esc(backlog ? Wait::Bytes : Wait::None);
}

void PrinterSink::ctrl_esc(Wait wait) {
  // A second press means now; waiting for the command to end, nothing is left to finish.
  if (stop_asked_ || wait == Wait::Command) {
    abort_job();
    return;
  }
  // A destination taking nothing would keep the end of the page from coming.
  if (wait == Wait::Bytes && taking_nothing()) {
    given_up_ = true;
    abort_job();
    return;
  }
  stop_asked_ = true;
  if (on_stop_) on_stop_();
}

bool PrinterSink::stalled() {
  if (Clock::now() - last_progress_ < stall_limit_) return false;
  return true;
}

bool PrinterSink::fault(std::string what, bool can_retry) {
  const std::string message = "Printer Error: " + what + " (" + destination_ + ")";
  const bool waiting = what == kNotTakingData;
  if (!waiting) {
    // A broken job is of no use to a command that still runs.
    end_command();
  }
  const DeviceError err{message, can_retry, destination_, kind_ == Kind::Command ? command_errors() : std::string()};
  const DeviceErrorChoice choice = on_error_ ? on_error_(err) : DeviceErrorChoice::Abort;
  if (can_retry && choice == DeviceErrorChoice::Retry) {
    last_progress_ = Clock::now();
    if (!waiting) restart();
    return true;
  }
  abort_job();
  return false;
}

void PrinterSink::restart() {
  spool_out();
  if (kind_ == Kind::File && fd_ >= 0) {
    // The file holds the job's first sent_ bytes and nothing of anyone else's (the lock):
    // cut off whatever a failed write left past them and go on from there, which ends with
    // the same bytes as cutting back to the length before the job and sending it again.
    if (sys::ftruncate(fd_, start_length_ + static_cast<off_t>(sent_)) != 0) {
    }
    return;
  }
  // Anything else gets the job again from its first byte, to a destination new to it.
  close_destination();
  sent_ = 0;
  last_taken_ = Clock::now();
}

void PrinterSink::reap_quietly(std::chrono::milliseconds grace) {
  if (child_ < 0 || child_status_ >= 0) return;
  const auto until = Clock::now() + grace;
  for (;;) {
    int status = 0;
    const pid_t r = sys::waitpid(child_, &status, WNOHANG);
    if (r == child_) {
      child_status_ = status;
      return;
    }
    if (r < 0 && errno != EINTR) return;
    if (Clock::now() >= until) return;
    ::poll(nullptr, 0, 5);
  }
}

void PrinterSink::end_command() {
  if (child_ < 0) return;
  // Stopped before its input ends, a broken job's command cannot take that for the job's end.
  const bool running = child_status_ < 0;
  if (running) ::kill(-child_, SIGTERM);
  if (fd_ >= 0 && kind_ == Kind::Command) {
    ::close(fd_);
    fd_ = -1;
  }
  if (running) reap_quietly(std::chrono::milliseconds(1000));
  if (child_status_ < 0) {
    ::kill(-child_, SIGKILL);
    int status = 0;
    while (sys::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_status_ = status;
  } else {
    // Whatever the shell left running in its group goes with it.
    ::kill(-child_, SIGKILL);
  }
  child_ = -1;
}

void PrinterSink::close_destination() {
  end_command();
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock too
  fd_ = -1;
}

void PrinterSink::abort_job() {
  // A file gets back the length it had: the job reaches it whole or not at all.
  if (kind_ == Kind::File && fd_ >= 0 && active_ && sys::ftruncate(fd_, start_length_) != 0 && sent_ > 0 && on_error_) {
    // Nothing can take those bytes back: the user must hear that the file holds them.
    (void)on_error_(
        DeviceError{"Printer Error: part of the report stays in the file: " + reason(errno) + " (" + destination_ + ")",
                    false,
                    destination_,
                    {}});
  }
  close_destination();
  if (active_) aborted_ = true;
  buf_.clear();
  total_ = sent_ = spooled_ = 0;
}

bool PrinterSink::write(std::string_view bytes) {
  if (!active_ && !begin()) return false;
  if (aborted_) return false;
  if (!filter_) return queue(bytes);
  filtered_.clear();
  filter_->feed(bytes, filtered_);
  return filtered_.empty() || queue(filtered_);
}

bool PrinterSink::queue(std::string_view bytes) {
  buf_.append(bytes);
  total_ += bytes.size();
  // A file takes whatever it is given at once, in batches as large as the spool's; a pipe is
  // fed as it reads, keeping less than a page queued.
  const bool file = kind_ == Kind::File && fd_ >= 0;
  if (total_ - sent_ >= (file ? kSpoolAt : kStreamPumpAt) && !drain_to(file ? 0 : kStreamBacklog)) return false;
  if (buf_.size() >= kSpoolAt) spool_out();
  return !aborted_;
}

bool PrinterSink::wait_command() {
  ::close(fd_);
  fd_ = -1;
  last_progress_ = Clock::now();
  for (;;) {
    int status = 0;
    const pid_t r = sys::waitpid(child_, &status, WNOHANG);
    if (r == child_) {
      child_status_ = status;
      break;
    }
    if (r < 0 && errno != EINTR) {
      child_status_ = 0;
      break;
    }
    ::poll(nullptr, 0, kSliceMs);
    if (!idle(false)) return false;
    if (stalled()) {
      const DeviceError err{"Printer Error: command has not ended (" + destination_ + ")", true, destination_,
                            command_errors()};
      const DeviceErrorChoice c = on_error_ ? on_error_(err) : DeviceErrorChoice::Abort;
      if (c == DeviceErrorChoice::Abort) {
        abort_job();
        return false;
      }
      last_progress_ = Clock::now();
    }
  }
  return true;
}

bool PrinterSink::end() {
  if (!active_) return !aborted_;
  ending_ = true;
  if (filter_ && !aborted_) {
    filtered_.clear();
    filter_->finish(filtered_);
    if (!filtered_.empty()) queue(filtered_);
  }
  filter_.reset();
  bool ok = false;
  for (;;) {
    if (aborted_ || !drain_to(0)) break;
    if (kind_ != Kind::Command || fd_ < 0) {
      ok = fd_ >= 0 || total_ == 0;
      break;
    }
    if (!wait_command()) break;
    const int status = child_status_;
    end_command();  // whatever it left in its group
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ok = true;
      break;
    }
    // A command that could not start printed nothing: the job may go again.
    const bool never_ran = WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127);
    if (!fault(command_status_text(status), never_ran)) break;
  }
  if (ok) close_destination();
  else abort_job();
  buf_.clear();
  active_ = false;
  ending_ = false;
  return ok;
}

}  // namespace dt
