#include "cli/restore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/columns.h"
#include "cli/exit_status.h"
#include "runtime/store/backend.h"
#include "runtime/sys/sys.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

namespace fs = std::filesystem;

// The file's open mode, as the engine's stations take it: byte 0 of FILE.LCK, shared by
// stations, written by one that has the file alone. Held, no station can open the file.
class AloneLock {
 public:
  explicit AloneLock(const fs::path& lock) {
    fd_ = sys::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    held_ = sys::lock(fd_, F_OFD_SETLK, &fl) == 0;
  }
  ~AloneLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  AloneLock(const AloneLock&) = delete;
  AloneLock& operator=(const AloneLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// The newest history row of a file: its time and id ("" and 0 for none or no file).
struct Newest {
  std::string at;
  long long id = 0;
  bool operator>(const Newest& o) const { return at > o.at || (at == o.at && id > o.id); }
};
bool newest_write(const fs::path& file, Newest& n, std::string& why) {
  n = {};
  if (!fs::exists(file)) return true;
  sqlite3* db = nullptr;
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_prepare_v2(db, "SELECT at, id FROM history ORDER BY id DESC LIMIT 1", -1, &s, nullptr);
  if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    const auto* at = sqlite3_column_text(s, 0);
    n.at = at ? reinterpret_cast<const char*>(at) : "";
    n.id = sqlite3_column_int64(s, 1);
  }
  const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
  if (!ok) why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return ok;
}

bool sync_path(const fs::path& p, bool directory) {
  const int fd = sys::open(p.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
  const bool ok = fd >= 0 && sys::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

void remove_with_companions(const fs::path& p) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(p.string() + suffix, ec);
}

struct Step {
  const FileDef* def;
  fs::path current, aside, staged;
  bool in_backup = true, moved_aside = false, put_in = false;
};

// Every file back as it was before the restore; the names of those that stay aside.
std::string put_back(std::vector<Step>& steps) {
  std::error_code ec;
  std::string aside;
  for (Step& s : steps) {
    if (s.put_in) fs::remove(s.current, ec);
    if (s.moved_aside && sys::rename(s.aside.c_str(), s.current.c_str()) != 0)
      aside += (aside.empty() ? "" : ", ") + s.aside.filename().string();
  }
  return aside;
}

// The backup's files copied into `staging` (beside the files, so they move in by rename),
// synced, and checked there with their derived parts made again where they must be.
int stage_backup(std::vector<Step>& steps, const fs::path& backup, const fs::path& staging, std::FILE* out,
                 std::FILE* err) {
  std::error_code ec;
  for (Step& s : steps) {
    s.staged = staging / s.def->name;
    if (!s.in_backup) continue;
    for (const char* suffix : {"", "-wal"}) {
      const fs::path from = backup.string() + "/" + s.def->name + suffix;
      if (!fs::exists(from, ec)) continue;
      const fs::path to = s.staged.string() + suffix;
      if (!fs::copy_file(from, to, ec) || !sync_path(to, false)) {
        print_messagef(err, "digtally restore: cannot copy %s: %s; nothing restored", from.c_str(),
                       ec ? ec.message().c_str() : std::strerror(errno));
        return kStoreFailed;
      }
    }
  }
  print_messagef(out, "Checking the backup %s:", backup.c_str());
  const std::unique_ptr<Backend> engine = make_sqlite_backend();
  const int checked = check_files(*engine, staging, true, out, err);
  if (checked == kDone) return kDone;
  print_messagef(err, "digtally restore: the backup does not pass the check; nothing restored");
  return checked == kStoreFailed ? kStoreFailed : kRefused;
}

// Refuses, unless forced, when a current file was written after the backup's last write.
int refuse_newer(const std::vector<Step>& steps, bool force, std::FILE* err) {
  std::vector<std::string> newer;
  for (const Step& s : steps) {
    Newest cur, bak;
    std::string why;
    if (!newest_write(s.current, cur, why) || !newest_write(s.staged, bak, why)) {
      print_messagef(err, "digtally restore: cannot read the history of %s: %s; nothing restored", s.def->name,
                     why.c_str());
      return kStoreFailed;
    }
    if (cur > bak)
      newer.push_back(std::string(s.def->name) + " was written at " + cur.at + ", after the backup's last write" +
                      (bak.at.empty() ? "" : " at " + bak.at));
  }
  if (newer.empty() || force) return kDone;
  for (const std::string& n : newer) print_messagef(err, "digtally restore: %s", n.c_str());
  print_messagef(err,
                 "digtally restore: the files hold newer writes than the backup: --force restores it anyway; nothing "
                 "restored");
  return kRefused;
}

// The current files moved aside and the staged ones moved in; on any failure all put back.
int swap_in(std::vector<Step>& steps, const fs::path& dir, std::FILE* err) {
  std::error_code ec;
  auto failed = [&](const char* what, const Step* s, const std::string& why) {
    const std::string aside = put_back(steps);
    if (aside.empty())
      print_messagef(err, "digtally restore: cannot %s %s: %s; the files are as they were", what,
                     s ? s->def->name : dir.c_str(), why.c_str());
    else
      print_messagef(err, "digtally restore: cannot %s %s: %s; nor put back the files before: they are %s", what,
                     s ? s->def->name : dir.c_str(), why.c_str(), aside.c_str());
    return kStoreFailed;
  };
  for (Step& s : steps) {
    if (!fs::exists(s.current, ec)) continue;
    remove_with_companions(s.aside);
    if (sys::rename(s.current.c_str(), s.aside.c_str()) != 0) return failed("move aside", &s, std::strerror(errno));
    s.moved_aside = true;
    // Read above with a connection of its own, the file holds its every write: a log left
    // by a killed station is empty now, the shared-memory index made again on opening.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(s.current.string() + suffix, ec);
  }
  for (Step& s : steps) {
    if (!s.in_backup) continue;
    if (sys::rename(s.staged.c_str(), s.current.c_str()) != 0) return failed("put in place", &s, std::strerror(errno));
    s.put_in = true;
  }
  if (!sync_path(dir, true)) return failed("sync", nullptr, std::strerror(errno));
  return kDone;
}

}  // namespace

int restore_files(const fs::path& backup, const fs::path& dir, bool force, std::FILE* out, std::FILE* err) {
  std::error_code ec;
  if (!fs::is_directory(backup, ec)) {
    print_messagef(err, "digtally restore: %s: no such backup directory", backup.c_str());
    return kStoreFailed;
  }
  std::vector<Step> steps;
  bool any = false;
  for (const CsvFile& f : csv_files()) {
    // A file the backup has not was not there when it was taken: the current one is moved
    // aside and the program makes it empty again, as it was.
    const bool in_backup = fs::is_regular_file(backup / f.def->name, ec);
    any = any || in_backup;
    steps.push_back({f.def, dir / f.def->name, dir / (std::string(f.def->name) + ".before-restore"), {}});
    steps.back().in_backup = in_backup;
  }
  if (!any) {
    print_messagef(err, "digtally restore: %s holds no data files: not a backup; nothing restored", backup.c_str());
    return kRefused;
  }
  // No station may open the files from here until they are restored.
  std::vector<std::unique_ptr<AloneLock>> locks;
  for (const Step& s : steps) {
    locks.push_back(std::make_unique<AloneLock>(dir / (std::string(s.def->name) + ".LCK")));
    if (!locks.back()->held()) {
      print_messagef(err,
                     "digtally restore: %s is open on a station: close the program on every station first; "
                     "nothing restored",
                     s.def->name);
      return kRefused;
    }
  }
  const fs::path staging = dir / (".restore-" + std::to_string(::getpid()));
  fs::remove_all(staging, ec);
  if (!fs::create_directory(staging, ec)) {
    print_messagef(err, "digtally restore: cannot make %s: %s", staging.c_str(), ec.message().c_str());
    return kStoreFailed;
  }
  const struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  } cleanup{staging};
  int status = stage_backup(steps, backup, staging, out, err);
  if (status == kDone) status = refuse_newer(steps, force, err);
  if (status == kDone) status = swap_in(steps, dir, err);
  if (status != kDone) return status;
  for (const Step& s : steps) {
    const std::string kept = s.moved_aside ? ", the one before kept as " + s.aside.filename().string() : "";
    if (s.in_backup) print_messagef(out, "%s: restored from %s%s", s.def->name, backup.c_str(), kept.c_str());
    else if (s.moved_aside) print_messagef(out, "%s: not in the backup%s", s.def->name, kept.c_str());
  }
  locks.clear();
  print_messagef(out, "Checking the restored files:");
  const std::unique_ptr<Backend> engine = make_sqlite_backend();
  status = check_files(*engine, dir, false, out, err);
  if (status != kDone)
    print_messagef(err,
                   "digtally restore: the restored files do not pass the check; the .before-restore files are the "
                   "ones before");
  return status;
}

int run_restore(const std::string& backup, bool force, const std::filesystem::path& dir, std::FILE* out,
                std::FILE* err) {
  if (const char* db = std::getenv("DIGTALLY_DATABASE"); db && *db) {
    print_messagef(err,
                   "digtally restore: DIGTALLY_DATABASE names a database: restore puts back files; a database is "
                   "filled from a backup with: digtally copy %s DATABASE",
                   backup.c_str());
    return kRefused;
  }
  return restore_files(backup, dir, force, out, err);
}

Action define_restore(CLI::App& sub, const Streams& io) {
  auto backup = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  sub.add_option("backup", *backup, "a backup directory, as digtally backup writes it")
      ->required()
      ->type_name("BACKUP");
  sub.add_flag("--force", *force, "restore even when the files hold writes newer than the backup");
  return [backup, force, io] { return run_restore(*backup, *force, io.data_dir(), io.out, io.err); };
}

}  // namespace dt::cli
