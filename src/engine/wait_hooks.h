#pragma once
// The store's waits (for a held record, for another station's write) on a station's screen:
// its clock, Ctrl+C to stop, and the bottom-row notice saying what it waits for.
#include "runtime/screen/screen.h"
#include "runtime/store/record_file.h"
#include "runtime/store/store.h"

namespace dt {

WaitHooks screen_wait_hooks(Screen& screen);

// Reads record `recno` under a hold: a short first try, then, when another station holds it,
// the long wait through the store's wait hooks. The store's code is returned (and kept).
int held_read(Store& store, RecordFile& file, long recno);

}  // namespace dt
