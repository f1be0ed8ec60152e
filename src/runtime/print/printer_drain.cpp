// Draining the queue of a job into its destination without ever blocking: the keyboard is
// looked at between two tries, so Ctrl+Esc and the stall prompt work while the printer waits.
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "runtime/print/printer_sink.h"

namespace dt {

bool PrinterSink::drain_to(std::uint64_t backlog) {
  while (!aborted_ && total_ - sent_ > backlog) {
    Step s = fd_ < 0 ? open_step() : Step::On;
    if (s == Step::On) {
      const long r = send_some();
      s = r > 0 ? Step::Again : r < 0 ? send_failed(static_cast<int>(-r)) : wait_step(true, backlog > 0);
    }
    if (s == Step::Stop) return true;
    if (s == Step::Fail) return false;
  }
  return !aborted_;
}

PrinterSink::Step PrinterSink::open_step() {
  const Open o = connect();
  if (o == Open::Failed) return fault(reason(errno), true) ? Step::Again : Step::Fail;
  if (o == Open::Waiting) return wait_step(false, true);
  return Step::On;
}

PrinterSink::Step PrinterSink::send_failed(int err) {
  std::string what = reason(err);
  if (kind_ == Kind::Command && err == EPIPE) {
    // The command closed its input: its exit status says why.
    reap_quietly(std::chrono::milliseconds(1000));
    what = child_status_ >= 0 ? command_status_text(child_status_) : "command stopped reading";
  }
  // A FIFO or device that took bytes cannot take them back.
  return fault(what, kind_ != Kind::Stream || sent_ == 0) ? Step::Again : Step::Fail;
}

PrinterSink::Step PrinterSink::wait_step(bool writable, bool may_stop) {
  if (writable) {
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, kSliceMs);
    note_reading();
  } else {
    ::poll(nullptr, 0, kSliceMs);
  }
  if (!idle()) return Step::Fail;
  if (may_stop && stop_asked_ && !ending_) return Step::Stop;
  if (stalled() && !fault(kNotTakingData, true)) return Step::Fail;
  return Step::Again;
}

}  // namespace dt
