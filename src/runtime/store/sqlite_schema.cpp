// The SQLite file's schema: made by CREATE, checked against the layout at every opening
// (the text of each object in sqlite_schema), and the checks of a file check.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/store/busy_wait.h"
#include "runtime/store/sqlite_codes.h"
#include "runtime/store/sqlite_file.h"
#include "runtime/store/stored_text.h"

namespace dt {

StoreCode SqliteFile::check_schema(std::vector<std::string>* wrong) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT name, sql FROM sqlite_schema", -1, &s, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  std::vector<std::pair<std::string, std::string>> objects;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    auto text = [&](int i) {
      const auto* p = sqlite3_column_text(s, i);
      return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
    };
    objects.emplace_back(text(0), text(1));
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return fail(rc);
  auto sql_of = [&](const std::string& name) -> const std::string* {
    for (const auto& o : objects)
      if (o.first == name) return &o.second;
    return nullptr;
  };
  const std::string* t = sql_of(def_.prefix);
  if (!t || *t != core_.table_sql()) return objects.empty() ? kNotADataFile : kFileDamaged;
  upgrade_ = core_.lacks_added_part([&](const std::string& name) { return sql_of(name) != nullptr; });
  if (core_.has_companion()) core_.set_companion_present(sql_of(core_.dialect().object_name(SqlPart::Companion)));
  return core_.check_parts(
      [&](const SchemaObject& o) {
        const std::string* q = sql_of(o.name);
        return noted(q && *q == o.sql, o, wrong);
      },
      [&] { return kept_rows(); }, &redo_);
}

StoreCode SqliteFile::schema_faults(std::vector<std::string>& wrong) {
  const StoreCode code = check_schema(&wrong);
  return code == kKeyFileRebuild ? kOk : code;
}

StoreCode SqliteFile::page_check(std::vector<std::string>& faults, bool& done) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check(20)", -1, &s, nullptr);
  if (rc == SQLITE_OK)
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
      if (const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0)); p && std::strcmp(p, "ok") != 0)
        faults.emplace_back(p);
  sqlite3_finalize(s);
  done = rc == SQLITE_DONE;
  if (!done) faults.emplace_back(sqlite3_errstr(rc));  // the pages cannot even be walked
  return kOk;
}

StoreCode SqliteFile::text_check(std::vector<std::string>& /*faults*/) {
  return exec(
      ("INSERT INTO " + dialect_.text_table() + "(" + dialect_.text_table() + ", rank) VALUES('integrity-check', 1)")
          .c_str());
}

StoreCode SqliteFile::create() {
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) return kFileExists;
  if (errno != ENOENT) return os_fail(kAccessDenied, "stat", path_);
  // Built under a private name and linked into place, so a crash never leaves a half-made
  // file under the real name, and an existing file is never replaced.
  const std::string tmp = path_ + ".new-" + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  // Made here rather than by SQLite (which leaves out group write) so the file gets the
  // mode the umask gives, like the lock file; its WAL takes the same mode.
  const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    if (errno == EROFS) return os_fail(kFileReadOnly, "open", tmp);
    if (errno == ENOSPC || errno == EDQUOT) return os_fail(kDiskFull, "open", tmp);
    return os_fail(errno == EACCES || errno == EPERM ? kDirectoryRefused : kAccessDenied, "open", tmp);
  }
  ::close(fd);  // no SQLite handle is on it yet, so no lock can be lost
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  StoreCode code = rc == SQLITE_OK ? kOk : sqlite_fail(db, rc, errno);
  if (code == kOk) {
    std::string sql = "PRAGMA journal_mode=WAL; BEGIN; " + core_.table_sql() + "; ";
    for (const std::string& part : core_.parts_sql(nullptr, [](const SchemaObject&, auto&) {})) sql += part + "; ";
    sql += "COMMIT;";
    rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    code = rc == SQLITE_OK ? kOk : sqlite_fail(db, rc, errno);
    // Everything into the file itself before it is linked into place: the WAL is left
    // behind under the private name, and a checkpoint that fails at close says nothing.
    if (code == kOk) {
      rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
      code = rc == SQLITE_OK ? kOk : sqlite_fail(db, rc, errno);
    }
  }
  if (db) rc = sqlite3_close(db);
  if (code == kOk && rc != SQLITE_OK) code = code_of(rc);
  struct stat wal {};
  if (code == kOk && ::stat((tmp + "-wal").c_str(), &wal) == 0 && wal.st_size != 0) code = kIoError;
  if (code == kOk && ::link(tmp.c_str(), path_.c_str()) != 0)
    code = os_fail(errno == EEXIST ? kFileExists : (errno == ENOSPC || errno == EDQUOT ? kDiskFull : kAccessDenied),
                   "link", path_);
  ::unlink(tmp.c_str());
  ::unlink((tmp + "-wal").c_str());
  ::unlink((tmp + "-shm").c_str());
  ::unlink((tmp + "-journal").c_str());  // left by a failure before the switch to WAL
  return code;
}

StoreCode SqliteFile::drop_for_load() {
  std::string sql;
  for (const SchemaObject& o : core_.objects())
    if (o.kind != SchemaObject::Table) sql += dialect_.drop_sql(o) + "; ";
  finalize_all();
  return exec(sql.c_str());
}

}  // namespace dt
