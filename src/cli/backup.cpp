#include "cli/backup.h"

#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "cli/columns.h"
#include "cli/exit_status.h"
#include "cli/photo_command.h"
#include "cli/progress.h"
#include "data/layouts.h"
#include "runtime/store/backend.h"
#include "runtime/store/copy.h"
#include "runtime/store/file_backup.h"
#include "runtime/sys/sys.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kPagesForBar = 1024;     // about 4 MiB of files
constexpr std::int64_t kRecordsForBar = 50000;  // as export's

std::string backup_name(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "digtally-%Y%m%d-%H%M%S", &tm);
  return b;
}

// The directory of this run, made under its ".partial" name. Two runs in one second would
// take one name: the later waits for the next second, so every name keeps the one pattern.
int make_partial(const fs::path& target, fs::path& partial, fs::path& done) {
  std::time_t last = 0;
  for (;;) {
    const std::time_t now = std::time(nullptr);
    if (now == last) {
      ::usleep(50'000);
      continue;
    }
    last = now;
    done = target / backup_name(now);
    partial = done;
    partial += ".partial";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(done, ec))) continue;
    const int rc = make_backup_dir(partial);
    if (rc == EEXIST) continue;
    if (rc != 0) return rc;
    if (!fs::exists(fs::symlink_status(done, ec))) return 0;
    fs::remove(partial, ec);  // another run finished that name between the two looks
  }
}

// A libpq text as copy takes it: a bare database name becomes dbname='...'.
std::string database_text(const std::string& db) {
  if (names_database(db)) return db;
  std::string q = "dbname='";
  for (char c : db) q += (c == '\\' || c == '\'') ? std::string("\\") + c : std::string(1, c);
  return q + "'";
}

int copy_database(const BackupRequest& r, const fs::path& partial, std::FILE* out, std::FILE* err) {
  std::optional<Progress> bar;
  const FileDef* shown = nullptr;
  CopyOptions o;
  o.command = "backup";
  o.snapshot = true;
  o.summary = false;
  o.progress = [&](const FileDef& f, std::int64_t done, std::int64_t total) {
    if (&f != shown) {
      bar.reset();
      bar.emplace(err, std::string("Backing up ") + f.name, total, kRecordsForBar);
      shown = &f;
    }
    bar->update(done);
  };
  int rc = copy_files(database_text(r.database), partial.string(), data_files(), out, err, o);
  if (rc == 0) rc = copy_photos(database_text(r.database), partial.string(), "backup", out, err);
  if (rc != 0) return rc == 1 ? kStoreFailed : rc;  // a database that cannot be read is the store's fault here
  std::error_code ec;
  if (fs::is_empty(partial, ec)) {
    print_messagef(err, "digtally backup: no data tables in %s: nothing backed up",
                   conninfo_for_display(r.database).c_str());
    return kRefused;
  }
  return kDone;
}

int copy_sqlite_files(const BackupRequest& r, const fs::path& partial, std::FILE* out, std::FILE* err) {
  std::optional<Progress> bar;
  const FileBackupResult res =
      backup_sqlite_files(r.data_dir, partial, data_files_in(r.data_dir), [&](std::int64_t done, std::int64_t total) {
        if (!bar) bar.emplace(err, "Backing up", total, kPagesForBar);
        bar->update(done);
      });
  bar.reset();
  if (res.code != kOk) {
    print_messagef(err, "digtally backup: %s in %s: %s", res.failed->name, r.data_dir.c_str(),
                   store_error_text(res.code, res.failed->name, r.data_dir.string(), false).c_str());
    return kStoreFailed;
  }
  std::size_t copied = 0;
  for (const BackedUpFile& f : res.files) {
    if (f.missing) {
      print_messagef(out, "%s: not in %s, skipped", f.def->name, r.data_dir.c_str());
      continue;
    }
    ++copied;
    print_messagef(out, "%s: %s", f.def->name, counted(*f.def, f.records).c_str());
  }
  if (copied == 0) {
    print_messagef(err, "digtally backup: no data files in %s: nothing backed up", r.data_dir.c_str());
    return kRefused;
  }
  return kDone;
}

// Whether a directory holds what a backup run of this user leaves, and nothing else: a
// directory of another user, or one with files of the user's own in it, is never removed.
bool ours_alone(const fs::path& d) {
  struct stat st {};
  if (::lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(d, ec)) {
    const std::string name = e.path().filename().string();
    const auto& files = data_files();
    if (!e.is_regular_file(ec) || e.is_symlink(ec) ||
        (name != PHOTOS_DAT.name &&
         std::none_of(files.begin(), files.end(), [&](const FileDef* f) { return name == f->name; })))
      return false;
  }
  return !ec;
}

// The oldest complete backups beyond the newest `keep` go, never this run's own (a clock set
// back would sort it first); nothing else in DIR is touched. Each is renamed before it is
// removed, so one removed half never looks complete.
int prune(const fs::path& target, const fs::path& made, int keep, std::FILE* out, std::FILE* err) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(target, ec)) {
    const std::string name = e.path().filename().string();
    if (is_backup_name(name) && e.is_directory(ec) && !e.is_symlink(ec)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), std::greater<>());  // newest first: the names sort by time
  std::erase(names, made.filename().string());
  int status = kDone;
  for (std::size_t i = static_cast<std::size_t>(std::max(keep - 1, 0)); i < names.size(); ++i) {
    const fs::path old = target / names[i];
    if (!ours_alone(old)) {
      print_messagef(out, "Kept %s: it holds other files than a backup's, or is not yours", old.c_str());
      continue;
    }
    fs::path going = old;
    going += ".removing";
    fs::remove_all(going, ec);
    if (sys::rename(old.c_str(), going.c_str()) != 0) ec.assign(errno, std::generic_category());
    else fs::remove_all(going, ec);
    if (ec) {
      print_messagef(err, "digtally backup: cannot remove %s: %s", old.c_str(), ec.message().c_str());
      status = kStoreFailed;
    } else {
      print_messagef(out, "Removed the old backup %s", names[i].c_str());
    }
  }
  return status;
}

}  // namespace

bool is_backup_name(const std::string& name) {
  static constexpr std::string_view kForm = "digtally-########-######";
  if (name.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i)
    if (kForm[i] == '#' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != kForm[i]) return false;
  return true;
}

int run_backup(const BackupRequest& r, std::FILE* out, std::FILE* err) {
  std::error_code ec;
  fs::create_directories(r.target, ec);
  if (ec || !fs::is_directory(r.target)) {
    print_messagef(err, "digtally backup: cannot make the directory %s: %s", r.target.c_str(),
                   ec ? ec.message().c_str() : "a file of that name is in the way");
    return kStoreFailed;
  }
  fs::path partial, done;
  if (const int rc = make_partial(r.target, partial, done); rc != 0) {
    print_messagef(err, "digtally backup: cannot write in %s: %s", r.target.c_str(), std::strerror(rc));
    return kStoreFailed;
  }
  int status = r.database.empty() ? copy_sqlite_files(r, partial, out, err) : copy_database(r, partial, out, err);
  if (status == kDone)
    if (const int rc = seal_backup_dir(partial, done, false); rc != 0) {
      print_messagef(err, "digtally backup: cannot complete %s: %s", done.c_str(), std::strerror(rc));
      status = kStoreFailed;
    }
  if (status != kDone) {
    fs::remove_all(partial, ec);  // this run's own: an unfinished copy is no backup
    return status;
  }
  print_messagef(out, "Backup in %s", done.c_str());
  return r.keep > 0 ? prune(r.target, done, r.keep, out, err) : kDone;
}

Action define_backup(CLI::App& sub, const Streams& io) {
  auto r = std::make_shared<BackupRequest>();
  auto target = std::make_shared<std::string>();
  sub.add_option("dir", *target, "where the backups go: each in DIR/digtally-YYYYMMDD-HHMMSS")
      ->required()
      ->type_name("DIR");
  sub.add_option("--keep", r->keep, "then remove the oldest backups in DIR beyond the newest N")
      ->check(CLI::Range(1, 1000000))
      ->type_name("N");
  return [r, target, io] {
    r->target = *target;
    r->data_dir = io.data_dir();
    if (const char* db = std::getenv("DIGTALLY_DATABASE"); db && *db) r->database = db;
    return run_backup(*r, io.out, io.err);
  };
}

}  // namespace dt::cli
