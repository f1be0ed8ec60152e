#include "app/upgrade_backup.h"

#include <filesystem>

#include "data/layouts.h"
#include "runtime/store/file_backup.h"

namespace dt {

StoreCode save_before_upgrade(AppContext& ctx, std::string& failed_file) {
  if (ctx.saved_before_upgrade) return kOk;
  namespace fs = std::filesystem;
  const fs::path dir = ctx.store.directory();
  const fs::path done = dir / kBeforeUpgradeDir;
  fs::path partial = done;
  partial += ".partial";
  std::error_code ec;
  fs::remove_all(partial, ec);  // left by a run that was cut off: never a complete copy
  if (make_backup_dir(partial) != 0) {
    failed_file = done.string();
    return kDirectoryRefused;
  }
  const FileBackupResult r = backup_sqlite_files(dir, partial, data_files());
  StoreCode code = r.code;
  if (code != kOk) failed_file = r.failed->name;
  else if (seal_backup_dir(partial, done, true) != 0) code = kIoError, failed_file = done.string();
  if (code != kOk) fs::remove_all(partial, ec);
  ctx.saved_before_upgrade = code == kOk;
  return code;
}

}  // namespace dt
