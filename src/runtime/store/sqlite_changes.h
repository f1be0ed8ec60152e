#pragma once
// Whether another connection committed to a SQLite file since the last look: PRAGMA
// data_version, which moves for other connections' commits only, read from the shared memory
// of the write-ahead log (no page is read).
#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

namespace dt {

class DataVersion {
 public:
  DataVersion() = default;
  DataVersion(const DataVersion&) = delete;
  DataVersion& operator=(const DataVersion&) = delete;
  ~DataVersion() { forget(); }

  // The first look after forget() only takes note, and answers false; so does a failed read.
  bool changed(sqlite3* db);
  void forget();  // before the connection closes

 private:
  sqlite3_stmt* stmt_ = nullptr;
  std::int64_t seen_ = -1;
};

}  // namespace dt
