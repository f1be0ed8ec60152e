#pragma once
// Before this release adds parts to files an earlier one wrote (history, tally, text index),
// a copy of the data files as they were, beside them.
#include <string>

#include "data/app_context.h"
#include "runtime/store/file_backup.h"

namespace dt {

// Copies every data file of the station's directory into .before-upgrade/ (one such copy is
// kept: the last one replaced), once a run: the files opened before one that needed the
// upgrade are unchanged, those after it not yet opened. Returns the store code of a
// failure (0: done, or done already this run).
StoreCode save_before_upgrade(AppContext& ctx, std::string& failed_file);

}  // namespace dt
