#pragma once
// A read that failed for another reason than reaching the end of the file (or not finding
// the record asked for) is an error to show, never an empty page or a missing record.
#include "data/app_context.h"

namespace dt {

// Whether the store's last code is such a failure.
bool read_failed(const Store& store);

// Shows the stop box with the store's text (Esc there ends the program). The caller leaves
// its screen as it was before the read.
void stop_on_read_fault(AppContext& ctx);

// The reads of one operation (a key's page build, a Ctrl+T): the first that fails shows the
// stop box, the ones after it only count as failed.
class ReadFaults {
 public:
  explicit ReadFaults(AppContext& ctx) : ctx_(ctx) {}
  // True when the store's last read failed.
  bool check() {
    if (!read_failed(ctx_.store)) return false;
    if (!seen_) stop_on_read_fault(ctx_);
    seen_ = true;
    return true;
  }
  bool seen() const { return seen_; }
  void reset() { seen_ = false; }

 private:
  AppContext& ctx_;
  bool seen_ = false;
};

}  // namespace dt
