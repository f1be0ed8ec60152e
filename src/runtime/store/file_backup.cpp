#include "runtime/store/file_backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "runtime/store/sqlite_codes.h"
#include "runtime/sys/sys.h"

namespace dt {
namespace {

// Pages per backup step: each step tells the progress. The steps all read the one snapshot
// of the read transaction held around them, so writers meanwhile never make the copy start
// over (a step outside such a transaction would).
constexpr int kStepPages = 1024;

struct Db {
  sqlite3* db = nullptr;
  ~Db() {
    if (db) sqlite3_close_v2(db);
  }
  Db() = default;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  StoreCode open(const std::string& path, int flags) {
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) return disk_code(db, rc, errno);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    return kOk;
  }
  StoreCode exec(const char* sql) const {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return disk_code(db, rc, errno);
  }
  // The first column of the statement's first row as text.
  StoreCode text(const std::string& sql, std::string& out) const {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* p = sqlite3_column_text(st, 0);
      out = p ? reinterpret_cast<const char*>(p) : "";
    }
    const StoreCode code = rc == SQLITE_ROW || rc == SQLITE_DONE ? kOk : disk_code(db, rc, errno);
    sqlite3_finalize(st);
    return code;
  }
};

int sync_path(const std::filesystem::path& p, int flags) {
  const int fd = sys::open(p.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  const int rc = sys::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

struct Source {
  const FileDef* def;
  std::unique_ptr<Db> db;
  std::int64_t pages = 0;
};

// Opens a source without making it: a missing file is skipped, anything but a database refused.
StoreCode open_source(const std::filesystem::path& path, Source& s, bool& missing) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    missing = errno == ENOENT;
    return missing ? kOk : kAccessDenied;
  }
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return kNotADataFile;
  s.db = std::make_unique<Db>();
  StoreCode code = s.db->open(path.string(), SQLITE_OPEN_READWRITE);
  std::string pages;
  if (code == kOk) code = s.db->text("PRAGMA page_count", pages);
  if (code == kOk) s.pages = std::stoll(pages.empty() ? "0" : pages);
  return code;
}

// The copy of one file, taken in one read transaction and checked.
StoreCode copy_one(Source& s, const std::filesystem::path& target, std::int64_t before, std::int64_t total,
                   const PageProgress& progress, BackedUpFile& out) {
  if (StoreCode code = s.db->exec("BEGIN; SELECT count(*) FROM sqlite_schema"); code != kOk) return code;
  Db dst;
  StoreCode code = dst.open(target.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (code == kOk) {
    sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", s.db->db, "main");
    int rc = b ? SQLITE_OK : sqlite3_errcode(dst.db);
    while (b && (rc = sqlite3_backup_step(b, kStepPages)) == SQLITE_OK)
      if (progress) progress(before + sqlite3_backup_pagecount(b) - sqlite3_backup_remaining(b), total);
    const int finished = b ? sqlite3_backup_finish(b) : rc;
    code = rc == SQLITE_DONE ? disk_code(dst.db, finished, errno) : disk_code(b ? s.db->db : dst.db, rc, errno);
  }
  (void)s.db->exec("COMMIT");
  std::string answer;
  // Pages the copy took as they were: a damaged source shows here, in the copy.
  if (code == kOk) code = dst.text("PRAGMA quick_check", answer);
  if (code == kOk && answer != "ok") code = kFileDamaged;
  if (code == kOk) code = dst.text(std::string("SELECT count(*) FROM \"") + s.def->prefix + "\"", answer);
  if (code == kOk) out.records = std::stoll(answer);
  if (code == kOk && sqlite3_close(dst.db) != SQLITE_OK) code = kIoError;  // the WAL goes into the file
  if (code == kOk) dst.db = nullptr;
  return code;
}

}  // namespace

FileBackupResult backup_sqlite_files(const std::filesystem::path& from, const std::filesystem::path& to,
                                     std::span<const FileDef* const> files, const PageProgress& progress) {
  FileBackupResult result;
  std::vector<Source> sources;
  std::int64_t total = 0;
  for (const FileDef* def : files) {
    Source s{def, nullptr};
    bool missing = false;
    if (const StoreCode code = open_source(from / def->name, s, missing); code != kOk) {
      result.code = code;
      result.failed = def;
      return result;
    }
    if (missing) {
      result.files.push_back({def, true});
      continue;
    }
    total += s.pages;
    sources.push_back(std::move(s));
  }
  std::int64_t done = 0;
  for (Source& s : sources) {
    BackedUpFile f{s.def};
    const std::filesystem::path target = to / s.def->name;
    StoreCode code = copy_one(s, target, done, total, progress, f);
    if (code == kOk && sync_path(target, O_RDONLY) != 0) code = kIoError;
    if (code != kOk) {
      result.code = code;
      result.failed = s.def;
      return result;
    }
    std::error_code ec;
    f.bytes = static_cast<std::int64_t>(std::filesystem::file_size(target, ec));
    done += s.pages;
    s.db.reset();
    result.files.push_back(f);
  }
  if (progress) progress(total, total);
  return result;
}

int make_backup_dir(const std::filesystem::path& dir) { return sys::mkdir(dir.c_str(), 0777) == 0 ? 0 : errno; }

int seal_backup_dir(const std::filesystem::path& partial, const std::filesystem::path& done, bool replace) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(partial, ec))
    if (e.is_regular_file())
      if (const int rc = sync_path(e.path(), O_RDONLY); rc != 0) return rc;
  if (ec) return ec.value();
  if (const int rc = sync_path(partial, O_RDONLY | O_DIRECTORY); rc != 0) return rc;
  std::filesystem::path old = done;
  old += ".old";
  bool moved = false;
  if (replace && std::filesystem::exists(std::filesystem::symlink_status(done))) {
    std::filesystem::remove_all(old, ec);
    if (sys::rename(done.c_str(), old.c_str()) != 0) return errno;
    moved = true;
  }
  // Never over another run's backup of the same name.
  if (sys::rename_noreplace(partial.c_str(), done.c_str()) != 0) {
    const int err = errno;
    // The backup it was to replace goes back under its name: a failed run leaves the old one.
    if (moved) (void)sys::rename(old.c_str(), done.c_str());
    return err;
  }
  const std::filesystem::path parent = done.has_parent_path() ? done.parent_path() : ".";
  if (const int rc = sync_path(parent, O_RDONLY | O_DIRECTORY); rc != 0) {
    // A name not known to be on the disk is no backup: taken back, so that a run that says it
    // failed leaves what was there before it, and running it again makes one backup.
    (void)sys::rename(done.c_str(), partial.c_str());
    if (moved) (void)sys::rename(old.c_str(), done.c_str());
    return rc;
  }
  // Also the one a run left that could not put it back.
  if (replace) std::filesystem::remove_all(old, ec);
  return 0;
}

namespace {

// The partial copies of runs that were cut off (a station killed while copying): never a
// complete copy. Those of a live process are its own, still being made.
void remove_dead_partials(const std::filesystem::path& dir, const std::string& prefix) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(prefix) || e.is_symlink(ec)) continue;
    const std::string pid = name.substr(prefix.size());
    const bool numbered = !pid.empty() && pid.size() < 10 && pid.find_first_not_of("0123456789") == std::string::npos;
    if (numbered && ::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH)
      std::filesystem::remove_all(e.path(), ec);
  }
}

}  // namespace

StoreCode save_upgrade_copy(const std::filesystem::path& dir, std::span<const FileDef* const> files,
                            std::string& failed_file) {
  const std::filesystem::path done = dir / kBeforeUpgradeDir;
  // A name of this process's own: two stations may start on the old files at once.
  const std::string prefix = std::string(kBeforeUpgradeDir) + ".partial-";
  remove_dead_partials(dir, prefix);
  const std::filesystem::path partial = dir / (prefix + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::remove_all(partial, ec);
  if (make_backup_dir(partial) != 0) {
    failed_file = done.string();
    return kDirectoryRefused;
  }
  const FileBackupResult r = backup_sqlite_files(dir, partial, files);
  StoreCode code = r.code;
  if (code != kOk) failed_file = r.failed->name;
  else if (const int rc = seal_backup_dir(partial, done, true); rc == EEXIST || rc == ENOTEMPTY)
    code = kOk;  // the copy of a station that started on the same files at the same time
  else if (rc != 0) code = kIoError, failed_file = done.string();
  std::filesystem::remove_all(partial, ec);  // gone when sealed; otherwise no complete copy
  return code;
}

}  // namespace dt
