#pragma once
// Faults in the program's own system calls (runtime/sys): while a FaultSys object lives,
// every call of the table is counted from arm(), and the n-th fails with the error number a
// real fault of its kind gives (an I/O error or a full disk), once or from then on.
#include <span>
#include <string>

#include "fault/fault_vfs.h"

namespace dt::testing {

enum class SysCall {
  Open,
  Lock,
  Flock,
  Write,
  Pread,
  Fsync,
  Ftruncate,
  Mkdir,
  Mkstemp,
  Rename,
  RenameNoReplace,
  Pipe,
  Spawn,
  Waitpid,
  Count
};

class FaultSys {
 public:
  FaultSys();   // counting wrappers over the real calls
  ~FaultSys();  // the real calls again
  FaultSys(const FaultSys&) = delete;
  FaultSys& operator=(const FaultSys&) = delete;

  void arm(long n, FaultKind kind, FaultMode mode = FaultMode::Persistent);
  void disarm();
  // Only these calls count and fail; empty: all of them (as at the start).
  void only(std::span<const SysCall> calls);
  bool hit() const;
  long calls() const;
  // The call the fault fell on with its error: "write (EIO)"; empty before a hit.
  std::string failed() const;
};

}  // namespace dt::testing
