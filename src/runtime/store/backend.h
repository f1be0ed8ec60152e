#pragma once
// The seam between the generic record file and a storage engine. Everything engine-specific
// (SQL, locking, hold marks) lives behind it; a record file only speaks in rows, keys and
// record numbers.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/store/layout.h"

namespace dt {

// Seek direction from a cursor position. Key -1 is record-number order.
enum class SeekOp { First, Last, Ge, Gt, Le, Lt };

enum class HoldResult { Acquired, HeldElsewhere };

struct Totals {
  std::int64_t count = 0;
  std::vector<std::int64_t> sums;
};

class FileBackend {
 public:
  virtual ~FileBackend() = default;
  // Every call returns a store code (0 = success).
  virtual int open(bool exclusive) = 0;
  virtual int create() = 0;
  virtual int build() = 0;  // file must be open exclusively
  virtual void close() = 0;
  virtual bool is_open() const = 0;

  // Next entry of `key` from position (pos, pos_recno) in direction op; fills recno and,
  // when row is given, the whole record. 33 when there is none.
  virtual int seek(int key, SeekOp op, const Row& pos, std::int64_t pos_recno, std::int64_t& recno, Row* row) = 0;
  // First record whose key value equals that of `probe`; 35 when none.
  virtual int get_equal(int key, const Row& probe, std::int64_t& recno, Row& row) = 0;
  virtual int read(std::int64_t recno, Row& row) = 0;  // 35 when none
  // Writes; each is one transaction that also lets go of this station's hold.
  virtual int insert(const Row& row, std::int64_t& recno) = 0;
  virtual int update(std::int64_t recno, const Row& row) = 0;
  // Several adds at once, as insert() would make them one after another (free slots first),
  // in one transaction or as part of the run of writes; recnos gets their numbers. Engines
  // whose statements cost a round trip each make it a few statements.
  virtual int insert_many(std::span<const Row> rows, std::vector<std::int64_t>& recnos) {
    recnos.clear();
    for (const Row& row : rows) {
      std::int64_t recno = 0;
      if (const int code = insert(row, recno); code != 0) return code;
      recnos.push_back(recno);
    }
    return 0;
  }
  virtual int remove(std::int64_t recno) = 0;

  // Marks recno as held by this station unless a live other station holds it (force: clear
  // theirs). On success reads the record within the same transaction (35 when it is gone).
  virtual int try_hold(std::int64_t recno, bool force, HoldResult& result, Row& row) = 0;
  virtual int release_hold() = 0;
  virtual std::int64_t held_recno() const = 0;

  // Count and sums of number fields: from the kept totals when they hold every field asked
  // for and kept is allowed, else one aggregate pass.
  virtual int totals(std::span<const int> fields, bool kept, Totals& out) = 0;
  // Drop any read state kept between calls (called before waiting for the user).
  virtual void end_pass() = 0;

  // A run of writes as one transaction: insert, update and remove between begin_writes and
  // end_writes commit together (commit true) or not at all. A failed write inside the run
  // leaves it open; the caller ends it with commit false. Engines without it refuse.
  virtual int begin_writes() { return 5; }
  virtual int end_writes(bool /*commit*/) { return 5; }

  // Bulk load for copying a file: stores the rows under their own record numbers, in one
  // transaction. Record numbers ascend and lie above every stored one; the numbers skipped
  // become free slots, so the copy reuses slots as the original would. File open alone.
  // Loading into an empty file drops its keys (filling them row by row is far slower than
  // building them once): call build() after the last batch; until then opening gives 46.
  // Engines without it refuse (ACCESS DENIED).
  virtual int load(const std::vector<std::pair<std::int64_t, Row>>& /*batch*/) { return 5; }
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::unique_ptr<FileBackend> make_file(const FileDef& def, const std::filesystem::path& dir) = 0;
};

std::unique_ptr<Backend> make_sqlite_backend();
// Files as tables of a PostgreSQL database; conninfo is libpq's URI or key=value text (empty:
// libpq's environment variables alone). Connects when a file is opened, so an unreachable
// server shows as that file's error code.
std::unique_ptr<Backend> make_pg_backend(std::string conninfo);
// The program's engine: PostgreSQL when DIGTALLY_DATABASE is set (and not empty), else
// SQLite files in the store's directory.
std::unique_ptr<Backend> make_backend_from_env();
// Conninfo text safe to show: the password left out (URI or key=value alike).
std::string conninfo_for_display(const std::string& conninfo);

}  // namespace dt
