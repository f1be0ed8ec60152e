#include "runtime/store/fault_log.h"

#include "runtime/value/shown_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "runtime/store/errors.h"

namespace dt {

namespace {
std::atomic<std::FILE*> g_echo{nullptr};
}  // namespace

std::string printable(std::string_view text) { return shown_text(text); }

std::string describe_fault(const StoreCause& cause, const std::string& dir) {
  std::string s = cause.op.empty() ? std::string() : cause.op + " ";
  s += cause.file.empty() ? std::string("-") : cause.file;
  if (cause.code == 0) return printable(s + ": " + cause.engine);  // a warning, not a failure
  s += ": " + std::to_string(cause.code) + " " + store_error_text(cause.code, cause.file, dir, false, cause.engine);
  // A message that shows the engine's words already needs them no second time.
  if (!cause.engine.empty() && s.find(cause.engine) == std::string::npos) s += " (" + cause.engine + ")";
  return printable(s);
}

std::string fault_log_line(const StoreCause& cause, const std::string& station, std::int64_t unix_seconds,
                           const std::string& dir) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(when) + " " + printable(station.empty() ? std::string("-") : station) + " " +
         describe_fault(cause, dir) + "\n";
}

void record_fault(const StoreCause& cause, const std::string& station, const std::string& dir) {
  if (std::FILE* echo = g_echo.load()) std::fprintf(echo, "digtally: %s\n", describe_fault(cause, dir).c_str());
  const char* path = std::getenv("DIGTALLY_LOG");
  if (!path || !*path) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string line =
      fault_log_line(cause, station, std::chrono::duration_cast<std::chrono::seconds>(now).count(), dir);
  // One write() of the whole line on an O_APPEND descriptor: lines of several stations never
  // interleave. Opened for each fault: faults are rare, and a log moved aside by a rotation
  // is let go at once.
  const int saved = errno;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd >= 0) {
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  }
  errno = saved;
}

void set_fault_echo(std::FILE* stream) { g_echo.store(stream); }

}  // namespace dt
