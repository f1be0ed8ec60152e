#include "app/upgrade_backup.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "data/layouts.h"
#include "runtime/store/file_backup.h"

namespace dt {

namespace {

namespace fs = std::filesystem;

// The partial copies of runs that were cut off (a station killed while copying): never a
// complete copy. Those of a live process are its own, still being made.
void remove_dead_partials(const fs::path& dir, const std::string& prefix) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(prefix) || e.is_symlink(ec)) continue;
    const std::string pid = name.substr(prefix.size());
    const bool numbered = !pid.empty() && pid.size() < 10 && pid.find_first_not_of("0123456789") == std::string::npos;
    if (numbered && ::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
  }
}

}  // namespace

StoreCode save_before_upgrade(AppContext& ctx, std::string& failed_file) {
  if (ctx.saved_before_upgrade) return kOk;
  const fs::path dir = ctx.store.directory();
  const fs::path done = dir / kBeforeUpgradeDir;
  // A name of this process's own: two stations may start on the old files at once.
  const std::string prefix = std::string(kBeforeUpgradeDir) + ".partial-";
  remove_dead_partials(dir, prefix);
  const fs::path partial = dir / (prefix + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(partial, ec);
  if (make_backup_dir(partial) != 0) {
    failed_file = done.string();
    return kDirectoryRefused;
  }
  const FileBackupResult r = backup_sqlite_files(dir, partial, data_files());
  StoreCode code = r.code;
  if (code != kOk) failed_file = r.failed->name;
  else if (const int rc = seal_backup_dir(partial, done, true); rc == EEXIST || rc == ENOTEMPTY)
    code = kOk;  // the copy of a station that started on the same files at the same time
  else if (rc != 0) code = kIoError, failed_file = done.string();
  fs::remove_all(partial, ec);  // gone when sealed; otherwise no complete copy
  ctx.saved_before_upgrade = code == kOk;
  return code;
}

}  // namespace dt
