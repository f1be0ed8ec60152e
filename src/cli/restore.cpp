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
#include "data/layouts.h"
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
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
      fault_ = errno == ELOOP || errno == EISDIR ? "is not a plain file: remove it" : std::strerror(errno);
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      fault_ = "is not a plain file: remove it";
      return;
    }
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
  // Why the lock could not even be tried ("" when it was: then a station holds it).
  const std::string& fault() const { return fault_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  std::string fault_;
};

// The newest history row of a file: its time and id ("" and 0 for none or no file). Not
// known when the file cannot be read or has no history table (a release before it, or lost).
struct Newest {
  std::string at;
  long long id = 0;
  bool known = true;
  std::string why;  // when not known
  // Either is later: ids run on within a file and times may be skewed between stations, but
  // a history pruned to empty starts its ids again.
  bool after(const Newest& o) const { return id > o.id || at > o.at; }
};
Newest newest_write(const fs::path& file) {
  Newest n;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return n;
  sqlite3* db = nullptr;
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'history' AND type = 'table'", -1, &s,
                            nullptr);
  if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW && sqlite3_column_int(s, 0) == 0) {
    n.known = false;
    n.why = "it has no history of its writes";
  }
  sqlite3_finalize(s);
  s = nullptr;
  if (n.known && rc == SQLITE_ROW)
    rc = sqlite3_prepare_v2(db, "SELECT at, id FROM history ORDER BY id DESC LIMIT 1", -1, &s, nullptr);
  if (n.known && rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    const auto* at = sqlite3_column_text(s, 0);
    n.at = at ? reinterpret_cast<const char*>(at) : "";
    n.id = sqlite3_column_int64(s, 1);
  }
  if (n.known && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    n.known = false;
    n.why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

// Everything of the file's log of writes into the file itself, the log left empty: 0 done.
int settle(const fs::path& file) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  int busy = 0;
  if (rc == SQLITE_OK) rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc == SQLITE_OK) busy = sqlite3_close(db) == SQLITE_OK ? 0 : 1;
  else sqlite3_close(db);
  return rc != SQLITE_OK ? rc : busy;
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
  const FileDef* def = nullptr;
  fs::path current, aside, staged;
  bool in_backup = true, moved_aside = false, put_in = false;
  std::vector<const char*> companions_moved;  // the log or journal moved with the file aside
};

// The log of writes and a hot journal belong to their file: left beside a file that is
// replaced, SQLite would play them into the new one.
constexpr const char* kCompanions[] = {"-wal", "-journal"};

// Every file back as it was before the restore; the names of those that stay aside.
std::string put_back(std::vector<Step>& steps) {
  std::error_code ec;
  std::string aside;
  auto left = [&](const fs::path& p) { aside += (aside.empty() ? "" : ", ") + p.filename().string(); };
  for (Step& s : steps) {
    if (s.moved_aside && s.put_in) {
      if (sys::rename(s.aside.c_str(), s.current.c_str()) != 0) left(s.aside);
    } else if (s.put_in) {
      fs::remove(s.current, ec);
    } else if (s.moved_aside) {
      fs::remove(s.aside, ec);  // still a second name of the current file
    }
    for (const char* suffix : s.companions_moved)
      if (sys::rename((s.aside.string() + suffix).c_str(), (s.current.string() + suffix).c_str()) != 0)
        left(s.aside.string() + suffix);
    s.companions_moved.clear();
  }
  return aside;
}

// The backup's files copied into `staging` (beside the files, so they move in by rename) and
// synced: "" done, else what went wrong.
std::string copy_to_staging(std::vector<Step>& steps, const fs::path& backup, const fs::path& staging) {
  std::error_code ec;
  for (Step& s : steps) {
    s.staged = staging / s.def->name;
    if (!s.in_backup) continue;
    for (const char* suffix : {"", "-wal"}) {
      const fs::path from = backup.string() + "/" + s.def->name + suffix;
      if (!fs::exists(from, ec)) continue;
      const fs::path to = s.staged.string() + suffix;
      if (!fs::copy_file(from, to, ec) || !sync_path(to, false))
        return "cannot copy " + from.string() + ": " + (ec ? ec.message() : std::strerror(errno));
    }
  }
  return {};
}

// Moved in by rename, a file must take nothing of itself left in a log beside it.
std::string settle_staged(const std::vector<Step>& steps) {
  for (const Step& s : steps)
    if (s.in_backup)
      if (const int rc = settle(s.staged); rc != 0)
        return std::string("cannot settle the copy of ") + s.def->name + ": " + sqlite3_errstr(rc);
  return {};
}

// The staged copies checked there, with their derived parts made again where they must be.
int stage_backup(std::vector<Step>& steps, const fs::path& backup, const fs::path& staging, std::FILE* out,
                 std::FILE* err) {
  std::string why = copy_to_staging(steps, backup, staging);
  if (why.empty()) {
    print_messagef(out, "Checking the backup %s:", backup.c_str());
    const std::unique_ptr<Backend> engine = make_sqlite_backend();
    const int checked = check_files(*engine, staging, true, out, err, false);  // a copy: the backup is the one before
    if (checked != kDone) {
      print_messagef(err, "digtally restore: the backup does not pass the check; nothing restored");
      return checked == kStoreFailed ? kStoreFailed : kRefused;
    }
    why = settle_staged(steps);
  }
  if (why.empty()) return kDone;
  print_messagef(err, "digtally restore: %s; nothing restored", why.c_str());
  return kStoreFailed;
}

// Why `file` (named `shown`) may hold writes the backup has not; "" when it holds none.
std::string newer_than(const fs::path& file, const std::string& shown, const Newest& bak) {
  const Newest cur = newest_write(file);
  if (!cur.known) return shown + " may hold newer writes: its history cannot be read: " + cur.why;
  if (!cur.after(bak)) return {};
  return shown + " was written at " + cur.at + ", after the backup's last write" +
         (bak.at.empty() ? "" : " at " + bak.at);
}

// Refuses, unless forced, when a current file was written after the backup's last write, or
// holds a history that cannot be read; so too a .before-restore this restore would replace
// (kept by a forced one before: the only copy of those writes).
int refuse_newer(const std::vector<Step>& steps, bool force, std::FILE* err) {
  std::vector<std::string> newer;
  std::error_code ec;
  for (const Step& s : steps) {
    Newest bak = newest_write(s.staged);
    if (!bak.known) bak = {};  // a backup without a history: any write since is newer
    if (std::string why = newer_than(s.current, s.def->name, bak); !why.empty()) newer.push_back(std::move(why));
    if (fs::exists(fs::symlink_status(s.aside, ec)))
      if (std::string why = newer_than(s.aside, s.aside.filename().string() + ", which this restore replaces,", bak);
          !why.empty())
        newer.push_back(std::move(why));
  }
  if (newer.empty() || force) return kDone;
  for (const std::string& n : newer) print_messagef(err, "digtally restore: %s", n.c_str());
  print_messagef(err,
                 "digtally restore: the files hold newer writes than the backup: --force restores it anyway; nothing "
                 "restored");
  return kRefused;
}

// The current file kept aside under a second name, its log and journal moved with it: ""
// done, else the system's words.
std::string keep_aside(Step& s) {
  std::error_code ec;
  remove_with_companions(s.aside);
  if (fs::exists(fs::symlink_status(s.current, ec))) {
    (void)settle(s.current);  // a damaged file may not settle: its log then goes aside with it
    if (::link(s.current.c_str(), s.aside.c_str()) != 0) return std::strerror(errno);
    s.moved_aside = true;
  }
  for (const char* suffix : kCompanions) {
    const std::string from = s.current.string() + suffix;
    if (!fs::exists(fs::symlink_status(from, ec))) continue;
    if (sys::rename(from.c_str(), (s.aside.string() + suffix).c_str()) != 0) return std::strerror(errno);
    s.companions_moved.push_back(suffix);
  }
  fs::remove(s.current.string() + "-shm", ec);  // made again on opening
  return {};
}

// The staged file renamed over the current one, or the current one taken out when the backup
// has none.
std::string put_in(Step& s) {
  if (!s.in_backup && !s.moved_aside) return {};
  if (s.in_backup ? sys::rename(s.staged.c_str(), s.current.c_str()) != 0 : ::unlink(s.current.c_str()) != 0)
    return std::strerror(errno);
  s.put_in = true;
  return {};
}

// Each file is at every moment whole under its name, the old or the restored one; on any
// failure all put back.
int swap_in(std::vector<Step>& steps, const fs::path& dir, std::FILE* err) {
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
  for (Step& s : steps)
    if (const std::string why = keep_aside(s); !why.empty()) return failed("keep aside", &s, why);
  if (!sync_path(dir, true)) return failed("sync", nullptr, std::strerror(errno));
  for (Step& s : steps)
    if (const std::string why = put_in(s); !why.empty()) return failed("put in place", &s, why);
  if (!sync_path(dir, true)) return failed("sync", nullptr, std::strerror(errno));
  return kDone;
}

// A backup run cut off or being removed: the files it has not yet (or no longer) are no sign
// that they were not there, and would be moved aside.
bool unfinished(const fs::path& backup) {
  std::error_code ec;
  fs::path named = fs::absolute(backup, ec).lexically_normal();
  if (named.filename().empty()) named = named.parent_path();  // written with a trailing slash
  const std::string name = named.filename().string();
  return name.ends_with(".partial") || name.ends_with(".removing");
}

// A restore killed on its way left its staging directory: copies of a backup only, and no
// other restore can be running here while the caller holds every file's lock.
void clear_killed_staging(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with(".restore-") && !e.is_symlink(ec)) fs::remove_all(e.path(), ec);
}

void say_restored(const std::vector<Step>& steps, const fs::path& backup, std::FILE* out) {
  for (const Step& s : steps) {
    const std::string kept = s.moved_aside ? ", the one before kept as " + s.aside.filename().string() : "";
    if (s.in_backup) print_messagef(out, "%s: restored from %s%s", s.def->name, backup.c_str(), kept.c_str());
    else if (s.moved_aside) print_messagef(out, "%s: not in the backup%s", s.def->name, kept.c_str());
  }
}

}  // namespace

int restore_files(const fs::path& backup, const fs::path& dir, bool force, std::FILE* out, std::FILE* err) {
  std::error_code ec;
  if (!fs::is_directory(backup, ec)) {
    print_messagef(err, "digtally restore: %s: no such backup directory", backup.c_str());
    return kStoreFailed;
  }
  if (unfinished(backup)) {
    print_messagef(err, "digtally restore: %s is an unfinished backup; nothing restored", backup.c_str());
    return kRefused;
  }
  std::vector<Step> steps;
  bool any = false;
  for (const FileDef* def : data_files_in(backup, dir)) {  // the files a backup copies
    // A file the backup has not was not there when it was taken: the current one is moved
    // aside and the program makes it empty again, as it was.
    const bool in_backup = fs::is_regular_file(backup / def->name, ec);
    any = any || in_backup;
    Step& s = steps.emplace_back();
    s.def = def;
    s.current = dir / def->name;
    s.aside = dir / (std::string(def->name) + ".before-restore");
    s.in_backup = in_backup;
  }
  if (!any) {
    print_messagef(err, "digtally restore: %s holds no data files: not a backup; nothing restored", backup.c_str());
    return kRefused;
  }
  // No station may open the files from here until they are restored.
  std::vector<std::unique_ptr<AloneLock>> locks;
  for (const Step& s : steps) {
    const fs::path lock = dir / (std::string(s.def->name) + ".LCK");
    locks.push_back(std::make_unique<AloneLock>(lock));
    if (!locks.back()->fault().empty()) {
      print_messagef(err, "digtally restore: the lock file %s %s; nothing restored", lock.c_str(),
                     locks.back()->fault().c_str());
      return kStoreFailed;
    }
    if (!locks.back()->held()) {
      print_messagef(err,
                     "digtally restore: %s is open on a station: close the program on every station first; "
                     "nothing restored",
                     s.def->name);
      return kRefused;
    }
  }
  clear_killed_staging(dir);
  const fs::path staging = dir / (".restore-" + std::to_string(::getpid()));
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
  say_restored(steps, backup, out);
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
