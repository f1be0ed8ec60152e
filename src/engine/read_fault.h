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

}  // namespace dt
