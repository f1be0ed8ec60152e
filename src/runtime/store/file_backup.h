#pragma once
// Consistent copies of the SQLite data files while other stations go on writing, and the
// directory they go into: made under a ".partial" name, synced, then renamed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "runtime/store/errors.h"
#include "runtime/store/layout.h"

namespace dt {

// What became of one file of a backup.
struct BackedUpFile {
  const FileDef* def = nullptr;
  bool missing = false;  // not in the source directory: skipped
  std::int64_t records = 0;
  std::int64_t bytes = 0;
};

struct FileBackupResult {
  StoreCode code = kOk;
  const FileDef* failed = nullptr;  // the file the code concerns
  std::vector<BackedUpFile> files;
};

// Told the pages copied so far of all the files together.
using PageProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Copies each file of `files` from `from` into the directory `to` (which exists), each in one
// read transaction of its own, so the copy holds every write committed when it began and none
// half. The copy is checked page by page afterwards: a damaged source fails (71) rather than
// leaving a damaged backup that looks whole. The copies are synced to disk.
FileBackupResult backup_sqlite_files(const std::filesystem::path& from, const std::filesystem::path& to,
                                     std::span<const FileDef* const> files, const PageProgress& progress = {});

// Makes `dir` (which must not exist) for a backup: 0 done, else errno.
int make_backup_dir(const std::filesystem::path& dir);
// Syncs every file of `partial` and the directory, renames it to `done` (replacing an
// existing directory of that name when `replace`) and syncs the parent. 0 done, else errno,
// and then `partial` and `done` are as they were.
int seal_backup_dir(const std::filesystem::path& partial, const std::filesystem::path& done, bool replace);

// Where a copy of the files goes before a release adds parts to files an earlier one wrote.
constexpr const char* kBeforeUpgradeDir = ".before-upgrade";

// Copies `files` of `dir` into dir/.before-upgrade/, replacing the copy there, under a name
// of this process's own until complete (two stations may start on the old files at once).
// Returns the store code of a failure and in `failed_file` what it concerns.
StoreCode save_upgrade_copy(const std::filesystem::path& dir, std::span<const FileDef* const> files,
                            std::string& failed_file);

}  // namespace dt
