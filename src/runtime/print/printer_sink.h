#pragma once
// The byte stream to the printer. DIGTALLY_PRINTER names the destination: a path (bytes are
// appended) or "|command" (a pipe through /bin/sh, e.g. "|lp -o raw"); unset or empty, the
// file DIGTALLY.PRN in the current directory. One job spans begin() to end(), so a report
// piped to a spooler is one spooler job.
//
// A job is one unit: its bytes go to an unnamed spool file as they are sent, so a retry after
// a fault sends the job again from its first byte to a new run of the command. A regular file
// is locked for the whole job and holds the job's bytes itself: a retry cuts off what a failed
// write left and goes on, an abort cuts it back to its length before the job (a cut that
// fails goes to the handler, offering no retry: part of the job stays). A FIFO or a
// device that took part of the job cannot be cut back: it offers only abort.
//
// Nothing blocks on the destination: it is opened and written without blocking, and while
// it takes no bytes the sink calls the idle hook every few milliseconds (the keyboard,
// the progress line). Ten seconds without progress goes to the device-error handler as "The
// printer is not taking data" (retry keeps waiting). Only a small backlog is queued ahead
// of what the destination has taken, so taken() follows the printer closely.
//
// Ctrl+Esc while bytes flow asks the report to stop at the end of its page (the stop hook
// says so at once). Ctrl+Esc while the destination has taken nothing for a second, or a
// stop asked that then meets a destination taking nothing for three, gives the job up: an
// abort, since the end of the page would never come. A second Ctrl+Esc always aborts.
//
// A command's standard error goes to an unnamed file, kept until the next run of it.
#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/print/page_format.h"

namespace dt {

inline constexpr const char* kPrinterVariable = "DIGTALLY_PRINTER";
inline constexpr const char* kDefaultPrinterFile = "DIGTALLY.PRN";
inline constexpr const char* kNotTakingData = "The printer is not taking data";

enum class DeviceErrorChoice { Retry, Abort };

struct DeviceError {
  std::string message;       // e.g. "Printer Error: disk full (/mnt/x/out.prn)"
  bool can_retry;            // false: only abort (a partial job that cannot be taken back, or one already ended)
  std::string destination;   // as named, for the box to cut when long
  std::string command_said;  // the end of what the printer command wrote on its standard error
};

// The whole account of a fault, the command's own words included: the one text to keep of it.
std::string device_error_text(const DeviceError& error);

using DeviceErrorHandler = std::function<DeviceErrorChoice(const DeviceError&)>;
// Looks a variable up in the environment; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
// Called while waiting on the destination; true when the user pressed Ctrl+Esc.
using IdleHook = std::function<bool()>;
// Called once when a Ctrl+Esc is taken as a stop at the end of the page.
using StopHook = std::function<void()>;

// The process environment (the program's default lookup).
std::optional<std::string> process_env(std::string_view name);
// The destination that DIGTALLY_PRINTER names.
std::string printer_destination(const EnvLookup& env = process_env);
// The form DIGTALLY_PRINTER_FORMAT asks for: prn when unset or empty, nullopt when it names
// no form.
std::optional<PrintFormat> printer_format(const EnvLookup& env = process_env);
// True when DIGTALLY_PRINTER names nothing, so the default file is the printer.
bool printer_is_default(const EnvLookup& env = process_env);
// The text for a command's wait status: "command not found", "exited with status 3", ...
std::string command_status_text(int wait_status);

class PrinterSink {
 public:
  // No handler: every fault aborts the job. `follow_links` false opens the destination file
  // without following a symbolic link (the default file, which anyone may plant).
  explicit PrinterSink(std::string destination, DeviceErrorHandler on_error = {}, bool follow_links = true);
  ~PrinterSink();
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  const std::string& destination() const { return destination_; }
  void set_error_handler(DeviceErrorHandler on_error) { on_error_ = std::move(on_error); }
  void set_idle_hook(IdleHook idle) { idle_ = std::move(idle); }
  void set_stop_hook(StopHook hook) { on_stop_ = std::move(hook); }
  void set_stall_limit(std::chrono::milliseconds limit) { stall_limit_ = limit; }
  // How long the destination may take nothing before a stop gives the job up.
  void set_stop_grace(std::chrono::milliseconds grace) { stop_grace_ = grace; }
  // Without the spool a retry cannot send the job again: only for measuring what it costs.
  void set_spooling(bool on) { spooling_ = on; }
  // The form the bytes take on the way out (default prn: as written). From the next job on.
  void set_format(PrintFormat format, DocumentInfo info = {}) {
    format_ = format;
    info_ = std::move(info);
  }

  // Starts a job (spool, destination). False when aborted.
  bool begin();
  // Queues bytes of the current job; false once the job is aborted.
  bool write(std::string_view bytes);
  // Sends the rest and ends the job (waits for the command). True when every byte was delivered.
  bool end();

  bool active() const { return active_; }
  bool aborted() const { return aborted_; }
  // Ctrl+Esc seen by the caller rather than while the sink waited: the same rules apply.
  void ask_stop();
  // Ctrl+Esc was taken as a stop at the end of the page.
  bool stop_asked() const { return stop_asked_; }
  // The job was aborted on Ctrl+Esc because the destination was taking nothing.
  bool given_up() const { return given_up_; }
  // The end of what the last run of the command wrote on its standard error (at most
  // `limit` bytes, from the start of a line when cut); empty for other destinations.
  std::string command_errors(std::size_t limit = 4096) const;
  // Bytes of the job queued, and taken by the destination.
  std::uint64_t queued() const { return total_; }
  // A regular file never makes the sink wait: what is queued for it counts as taken.
  std::uint64_t taken() const { return kind_ == Kind::File && fd_ >= 0 ? total_ : sent_; }

 private:
  enum class Kind { Unknown, File, Stream, Command };
  enum class Open { Done, Waiting, Failed };
  Open connect();
  Open open_path();
  Open start_command();
  bool open_spool();
  bool queue(std::string_view bytes);
  void spool_out();
  // One write without blocking: >0 bytes taken, 0 would block, <0 -errno.
  long send_some();
  // Sends until at most `backlog` bytes are queued ahead of the destination.
  bool drain_to(std::uint64_t backlog);
  // One look at the destination while draining: again, on to sending, or leave (stopped
  // with the job whole so far, or failed).
  enum class Step { Again, On, Stop, Fail };
  Step open_step();
  Step send_failed(int err);
  Step wait_step(bool writable, bool may_stop);
  static constexpr int kSliceMs = 20;  // longest wait between two looks at the keyboard
  bool wait_command();
  // A write or open fault: asks the handler; true to go on (retry set up), false aborted.
  bool fault(std::string what, bool can_retry);
  bool stalled();
  // Looks at the keyboard while waiting; false once the job is aborted. `sending`: bytes
  // wait for the destination (else the job waits for the command to end).
  bool idle(bool sending = true);
  enum class Wait { None, Bytes, Command };
  void ctrl_esc(Wait wait);
  bool taking_nothing(int times = 1) const;
  void note_reading();
  void reap_quietly(std::chrono::milliseconds grace);
  void end_command();
  void abort_job();
  void close_destination();
  void restart();
  std::string reason(int err) const;

  std::string destination_;
  DeviceErrorHandler on_error_;
  IdleHook idle_;
  StopHook on_stop_;
  bool follow_links_ = true;
  bool spooling_ = true;
  PrintFormat format_ = PrintFormat::Prn;
  DocumentInfo info_;
  std::unique_ptr<OutputFilter> filter_;  // during a job in another form than prn
  std::string filtered_;
  std::chrono::milliseconds stall_limit_{10000};
  std::chrono::milliseconds stop_grace_{1000};
  std::chrono::steady_clock::time_point last_progress_{};  // the stall limit counts from it; a retry restarts it
  std::chrono::steady_clock::time_point last_taken_{};     // the destination last took a byte

  Kind kind_ = Kind::Unknown;
  int fd_ = -1;
  bool pipe_ = false;  // a pipe or FIFO: what its reader takes shows in FIONREAD
  int unread_ = -1;    // bytes in the pipe at the last look, -1 unknown
  pid_t child_ = -1;
  int child_status_ = -1;  // wait status once reaped
  off_t start_length_ = 0;

  int spool_ = -1;
  int errors_ = -1;    // the command's standard error
  std::string buf_;    // bytes [spooled_, total_) not yet in the spool
  std::string chunk_;  // read back from the spool
  std::uint64_t spooled_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t sent_ = 0;

  bool active_ = false;
  bool aborted_ = false;
  bool ending_ = false;
  bool stop_asked_ = false;
  bool given_up_ = false;
};

}  // namespace dt
