// The photo store on SQLite: PHOTOS.DAT beside the other files, made under its lock file the
// first time a photo is added, and the references in FINDS.DAT through a connection of
// their own (SQLite shares its locks between connections of one process).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "runtime/store/photo_sql.h"
#include "runtime/store/sqlite_codes.h"

namespace dt {
namespace {

// Runs the photo store's statements on two SQLite files, with one lazily opened connection for the
// photos and one for the finds. run and begin open what they need through connect, which creates
// no file unless make asks for it. make builds the photo file under a CreateLock, then the
// reference tables and the delete trigger in one transaction. Failures leave SQLite's or the
// system's words in fault_ until take_fault collects them.
constexpr const char* kPhotosFile = "PHOTOS.DAT";

// Where one write lock waits on the lock file: a creation by another station finishes first.
class CreateLock {
 public:
  // Blocks until the lock is granted. If the file cannot be opened or locked, fd_ stays or becomes
  // -1 and held() is false, so callers must test it.
  explicit CreateLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // An open file description lock belongs to this descriptor, so it also excludes other
    // CreateLocks in the same process. A wait broken by a signal is started again.
    while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0)
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
  }
  // Closing the descriptor releases the lock; the lock file itself stays on disk.
  ~CreateLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  CreateLock(const CreateLock&) = delete;
  CreateLock& operator=(const CreateLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class SqlitePhotoConn final : public PhotoConn {
 public:
  explicit SqlitePhotoConn(std::filesystem::path dir) : dir_(std::move(dir)) {
    // The type "BLOB" also makes photo_table_sql choose SQLite's key. The row lock suffix is empty
    // because BEGIN IMMEDIATE already shuts out other writers.
    names_ = {"photo", "photo_ref", "photo_ref_history", "\"FIN\"", "BLOB", "REAL", ""};
  }
  ~SqlitePhotoConn() override {
    sqlite3_close_v2(photos_);
    sqlite3_close_v2(finds_);
  }
  SqlitePhotoConn(const SqlitePhotoConn&) = delete;
  SqlitePhotoConn& operator=(const SqlitePhotoConn&) = delete;

  const PhotoNames& names() const override { return names_; }

  bool exists() override {
    struct stat st {};
    return photos_ || ::stat(path(kPhotosFile).c_str(), &st) == 0;
  }

  // made_ is set only after everything succeeded, so a failed call is tried again in full. The IF
  // NOT EXISTS statements make such a repeat harmless.
  StoreCode make() override {
    if (made_) return kOk;
    if (!exists()) {
      CreateLock lock(path(kPhotosFile) + ".LCK");
      if (!lock.held()) return os_fault(kAccessDenied, "lock");
      if (StoreCode code = connect(photos_, kPhotosFile, true); code != kOk) return code;
      for (const std::string& sql : photo_table_sql(names_))
        if (StoreCode code = exec(photos_, sql); code != kOk) return code;
    }
    if (StoreCode code = connect(finds_, "FINDS.DAT", false); code != kOk) return code;
    if (StoreCode code = begin(PhotoPlace::Finds); code != kOk) return code;
    StoreCode code = kOk;
    for (const std::string& sql : photo_ref_table_sql(names_))
      if (code == kOk) code = exec(finds_, sql);
    if (code == kOk) code = exec(finds_, delete_trigger_sql());
    // end runs whatever happened, to roll back after a failure, but its code is used only when no
    // earlier one failed.
    if (StoreCode ended = end(PhotoPlace::Finds, code == kOk); code == kOk) code = ended;
    made_ = code == kOk;
    return code;
  }

  StoreCode run(PhotoPlace at, const std::string& sql, const std::vector<PhotoParam>& params,
                PhotoRows* rows) override {
    sqlite3*& db = at == PhotoPlace::Photos ? photos_ : finds_;
    if (StoreCode code = connect(db, at == PhotoPlace::Photos ? kPhotosFile : "FINDS.DAT", false); code != kOk)
      return code;
    std::string text = sql;
    // SQLite would take $1 as a named parameter, while ?1 is bound by its number. Every dollar
    // sign in the text is changed, so statements must not contain one for another purpose.
    for (char& ch : text)
      if (ch == '$') ch = '?';
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, text.c_str(), -1, &s, nullptr);
    if (rc != SQLITE_OK) return fault(db, rc);
    for (std::size_t i = 0; i < params.size(); ++i) bind(s, static_cast<int>(i + 1), params[i]);
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      // Without rows to fill, the statement still has to be stepped to its end.
      if (!rows) continue;
      auto& row = rows->emplace_back();
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        if (sqlite3_column_type(s, c) == SQLITE_NULL) {
          row.emplace_back();
          continue;
        }
        // Asking for a blob first turns a number into its text, so an id of 12 arrives as "12".
        // The byte count is read after this call because the conversion can change it.
        const void* p = sqlite3_column_blob(s, c);
        row.emplace_back(
            std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s, c))));
      }
    }
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? kOk : fault(db, rc);
  }

  // IMMEDIATE takes the write lock at the start, so what the transaction reads cannot be changed
  // by another writer before it writes.
  StoreCode begin(PhotoPlace at) override {
    sqlite3*& db = at == PhotoPlace::Photos ? photos_ : finds_;
    if (StoreCode code = connect(db, at == PhotoPlace::Photos ? kPhotosFile : "FINDS.DAT", false); code != kOk)
      return code;
    return exec(db, "BEGIN IMMEDIATE");
  }
  StoreCode end(PhotoPlace at, bool commit) override {
    sqlite3* db = at == PhotoPlace::Photos ? photos_ : finds_;
    // Some errors make SQLite roll back by itself. Autocommit is then on again and a ROLLBACK
    // would only fail.
    if (!db || sqlite3_get_autocommit(db)) return kOk;
    if (commit) return exec(db, "COMMIT");
    (void)exec(db, "ROLLBACK");
    return kOk;
  }

  std::string take_fault() override { return std::exchange(fault_, {}); }

 private:
  std::string path(const char* name) const { return (dir_ / name).string(); }

  // The insert must come before the delete, as it reads the rows the delete removes. HAVING stops
  // a find without photos from leaving a history row, since an aggregate over no rows would still
  // return one.
  std::string delete_trigger_sql() const {
    // A deleted find's references go in its own transaction, kept in a history row so its
    // photos stay until that row is pruned.
    return "CREATE TRIGGER IF NOT EXISTS photo_ref_of_deleted_find AFTER DELETE ON " + names_.finds +
           " BEGIN INSERT INTO " + names_.history +
           " (at, station, recno, before, after) SELECT datetime('now'), 'delete', OLD.recno,"
           " group_concat(photo || ':' || caption, char(10)), '' FROM (SELECT photo, caption FROM " +
           names_.ref + " WHERE recno = OLD.recno ORDER BY n) HAVING count(*) > 0; DELETE FROM " + names_.ref +
           " WHERE recno = OLD.recno; END";
  }

  // Leaves db either open and tested or null, so a later call can try again.
  StoreCode connect(sqlite3*& db, const char* name, bool create) {
    if (db) return kOk;
    const std::string p = path(name);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(p.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      const StoreCode code = rc == SQLITE_CANTOPEN ? kFileNotFound : fault(db, rc);
      if (fault_.empty()) fault_ = std::string(name) + ": " + sqlite3_errstr(rc);
      // SQLite usually hands back a handle even when opening fails, and it has to be closed all
      // the same.
      sqlite3_close_v2(db);
      db = nullptr;
      return code;
    }
    // Waits up to 10 seconds for another connection's lock before reporting busy.
    sqlite3_busy_timeout(db, 10000);
    StoreCode code = exec(db, "PRAGMA synchronous=FULL");
    // WAL mode is recorded in the file itself, so setting it at creation is enough.
    if (code == kOk && create) code = exec(db, "PRAGMA journal_mode=WAL");
    // A file that is not a database says so here, before anything is written to it.
    if (code == kOk) code = exec(db, "SELECT count(*) FROM sqlite_schema");
    if (code != kOk) {
      sqlite3_close_v2(db);
      db = nullptr;
      return code == kFileDamaged ? kNotADataFile : code;
    }
    return kOk;
  }

  StoreCode exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    return rc == SQLITE_OK ? kOk : fault(db, rc);
  }

  // Keeps the message at once, because the next call on the connection may replace it.
  StoreCode fault(sqlite3* db, int rc) {
    fault_ = db ? std::string(sqlite3_errmsg(db)) : std::string(sqlite3_errstr(rc));
    if (rc == SQLITE_NOTADB) return kNotADataFile;
    return code_of(rc);
  }

  StoreCode os_fault(StoreCode code, const char* what) {
    fault_ = std::string(what) + ": " + std::strerror(errno);
    return code;
  }

  // Text and blobs are bound without a copy, so the caller's bytes must live until run finalizes
  // the statement. A null pointer would bind NULL and break the NOT NULL columns, so an empty view
  // is given "" instead.
  static void bind(sqlite3_stmt* s, int i, const PhotoParam& p) {
    switch (p.kind) {
      case PhotoParam::Null: sqlite3_bind_null(s, i); break;
      case PhotoParam::Int: sqlite3_bind_int64(s, i, p.i); break;
      case PhotoParam::Real: sqlite3_bind_double(s, i, p.d); break;
      case PhotoParam::Text:
        sqlite3_bind_text64(s, i, p.s.data() ? p.s.data() : "", p.s.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      case PhotoParam::Blob: sqlite3_bind_blob64(s, i, p.s.data() ? p.s.data() : "", p.s.size(), SQLITE_STATIC); break;
    }
  }

  std::filesystem::path dir_;
  PhotoNames names_;
  sqlite3* photos_ = nullptr;
  sqlite3* finds_ = nullptr;
  bool made_ = false;
  std::string fault_;
};

}  // namespace

std::unique_ptr<PhotoStore> make_sqlite_photo_store(const std::filesystem::path& dir, std::string station) {
  return make_photo_store(std::make_unique<SqlitePhotoConn>(dir), std::move(station));
}

}  // namespace dt
