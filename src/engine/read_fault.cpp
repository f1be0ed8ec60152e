/*
 * Classifies and shows the store's last error, so call both before another store operation
 * replaces it.
 */
#include "engine/read_fault.h"

#include "runtime/screen/stop.h"

namespace dt {

bool read_failed(const Store& store) {
  const int c = store.errorcode();
  return c != kOk && c != kRecordNotAvailable && c != kRecordNotFound;
}

void stop_on_read_fault(AppContext& ctx) { stop(*ctx.screen, "Error: " + ctx.store.error()); }

}  // namespace dt
