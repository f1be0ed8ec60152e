#pragma once
// The store's waits (for a held record, for another station's write) on a station's screen:
// its clock, Ctrl+C to stop, and the bottom-row notice saying what it waits for.
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"

namespace dt {

WaitHooks screen_wait_hooks(Screen& screen);

}  // namespace dt
