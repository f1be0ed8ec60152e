#pragma once
// A fault-injecting SQLite VFS for the tests: a shim over the default unix VFS, registered
// as the default while a FaultVfs object lives, that fails the N-th write, sync, truncate
// or lock call (counted from arm()) with an I/O error or a full disk: that call and every
// later one, or that call once, as a fault that clears on retry. Everything else goes to the
// unix VFS untouched.
#include <sqlite3.h>

namespace dt::testing {

enum class FaultKind { IoError, DiskFull };
// Persistent: the armed call and every later one fail. Once: only the armed call.
enum class FaultMode { Persistent, Once };

class FaultVfs {
 public:
  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // From now, the n-th counted call fails (and every later one, as a dead disk would, unless
  // the mode is Once).
  void arm(long n, FaultKind kind, FaultMode mode = FaultMode::Persistent);
  void disarm();
  bool hit() const;    // whether the armed call was reached
  long calls() const;  // counted calls since arm()
};

}  // namespace dt::testing
