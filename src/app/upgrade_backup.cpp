/*
 * Copies the data files once per context; a failed copy leaves the flag false, so the next call
 * tries again.
 */
#include "app/upgrade_backup.h"

#include <string>

#include "data/layouts.h"
#include "runtime/store/file_backup.h"

namespace dt {

StoreCode save_before_upgrade(AppContext& ctx, std::string& failed_file) {
  if (ctx.saved_before_upgrade) return kOk;
  const StoreCode code = save_upgrade_copy(ctx.store.directory(), data_files(), failed_file);
  ctx.saved_before_upgrade = code == kOk;
  return code;
}

}  // namespace dt
