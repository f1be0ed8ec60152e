#pragma once
// The byte stream to the printer. DIGTALLY_PRINTER names the destination: a path (bytes are
// appended) or "|command" (a pipe through /bin/sh, e.g. "|lp -o raw"); unset or empty, the
// file DIGTALLY.PRN in the current directory. One job spans begin() to end(), so a report
// piped to a spooler is one spooler job. Output is buffered; a write fault (unwritable path,
// a command that exits, fails or stops reading) goes to the device-error handler, which
// chooses retry or abort; after abort the job drops everything until end().
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace dt {

inline constexpr const char* kPrinterVariable = "DIGTALLY_PRINTER";
inline constexpr const char* kDefaultPrinterFile = "DIGTALLY.PRN";

enum class DeviceErrorChoice { Retry, Abort };

struct DeviceError {
  std::string message;  // e.g. "Printer Error: BROKEN PIPE (|lp -o raw)"
  bool can_retry;       // false when the fault is seen only once the job has ended
};

using DeviceErrorHandler = std::function<DeviceErrorChoice(const DeviceError&)>;
// Looks a variable up in the environment; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The process environment (the program's default lookup).
std::optional<std::string> process_env(std::string_view name);
// The destination that DIGTALLY_PRINTER names.
std::string printer_destination(const EnvLookup& env = process_env);

class PrinterSink {
 public:
  // No handler: every fault aborts the job.
  explicit PrinterSink(std::string destination, DeviceErrorHandler on_error = {});
  ~PrinterSink();
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  const std::string& destination() const { return destination_; }
  void set_error_handler(DeviceErrorHandler on_error) { on_error_ = std::move(on_error); }

  // Starts a job (opens the file or starts the command). False when aborted.
  bool begin();
  // Queues bytes of the current job; false once the job is aborted.
  bool write(std::string_view bytes);
  // Flushes and ends the job (waits for the command). True when every byte was delivered.
  bool end();

  bool active() const { return active_; }
  bool aborted() const { return aborted_; }

 private:
  bool connect();
  void disconnect();
  bool flush();
  bool fault(const std::string& what, bool can_retry);
  int wait_child();

  std::string destination_;
  DeviceErrorHandler on_error_;
  std::string buffer_;
  int fd_ = -1;
  pid_t child_ = -1;
  bool active_ = false;
  bool aborted_ = false;
};

}  // namespace dt
