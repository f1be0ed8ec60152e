/*
 * Puts a table of wrappers in place of sys::calls, so that each wrapped system call first asks
 * fault() whether to fail and otherwise goes on to the real table. arm() starts a count, calls of
 * the kinds chosen by only() advance it, and the one that reaches the target fails. All objects
 * share the single process-wide g, and both constructor and destructor write it and sys::calls, so
 * one FaultSys should live at a time.
 */
#include "fault/fault_sys.h"

#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "runtime/sys/sys.h"

namespace dt::testing {
namespace {

// The enum's last member is the size of the tables here, and in State::failed it means that no
// call has failed yet.
constexpr auto kCount = static_cast<std::size_t>(SysCall::Count);

// Rows are looked up by SysCall value, so they must keep the enum's order. A missing row would
// hold error 0, which the wrappers take as leave to make the call.
struct Spec {
  const char* name;
  int io_error;   // what the call fails with under FaultKind::IoError
  int disk_full;  // and under FaultKind::DiskFull
};

// The errors the kernel gives these calls for such faults. A lock has no I/O error of its
// own: a file system that cannot lock says ENOLCK. A lost child is ECHILD (the wrapper reaps
// it first, as a handler that reaps everything would).
constexpr std::array<Spec, kCount> kSpecs = {{
    {"open", EIO, ENOSPC},
    {"lock", ENOLCK, ENOLCK},
    {"flock", ENOLCK, ENOLCK},
    {"write", EIO, ENOSPC},
    {"pread", EIO, EIO},
    {"fsync", EIO, ENOSPC},
    {"ftruncate", EIO, EIO},
    {"mkdir", EIO, ENOSPC},
    {"mkstemp", EIO, ENOSPC},
    {"rename", EIO, ENOSPC},
    {"rename_noreplace", EIO, ENOSPC},
    {"pipe", EMFILE, ENFILE},
    {"spawn", EAGAIN, ENOMEM},
    {"waitpid", ECHILD, ECHILD},
}};

struct State {
  bool armed = false;
  long target = 0, count = 0;
  bool hit = false;
  FaultKind kind = FaultKind::IoError;
  FaultMode mode = FaultMode::Persistent;
  std::array<bool, kCount> counted{};
  SysCall failed = SysCall::Count;
  int failed_with = 0;
};
State g;

// The error number the call fails with, or 0 to make it.
int fault(SysCall c) {
  const auto i = static_cast<std::size_t>(c);
  if (!g.armed || !g.counted[i]) return 0;
  if (g.hit && g.mode == FaultMode::Once) return 0;
  // With target 3, calls 1 and 2 pass and the third fails. A target of 1 or less fails the first
  // counted call. After the hit the count is no longer advanced.
  if (!g.hit && ++g.count < g.target) return 0;
  const int err = g.kind == FaultKind::IoError ? kSpecs[i].io_error : kSpecs[i].disk_full;
  // Only the first failure is recorded; later ones in persistent mode leave it alone.
  if (!g.hit) g.failed = c, g.failed_with = err;
  g.hit = true;
  return err;
}

template <class T>
T fail(int err, T value) {
  errno = err;
  return value;
}

// Goes past sys::calls, which holds these wrappers while a FaultSys lives and would lead back into
// them.
const sys::Calls& real() { return sys::real_calls(); }

// The entries fill sys::Calls by position, so their order must follow its members.
constexpr sys::Calls kFaulty = {
    [](const char* p, int f, mode_t m) {
      const int e = fault(SysCall::Open);
      return e ? fail(e, -1) : real().open(p, f, m);
    },
    [](int fd, int cmd, struct flock* l) {
      const int e = fault(SysCall::Lock);
      return e ? fail(e, -1) : real().lock(fd, cmd, l);
    },
    [](int fd, int op) {
      const int e = fault(SysCall::Flock);
      return e ? fail(e, -1) : real().flock(fd, op);
    },
    [](int fd, const void* b, size_t n) {
      const int e = fault(SysCall::Write);
      return e ? fail(e, ssize_t{-1}) : real().write(fd, b, n);
    },
    [](int fd, void* b, size_t n, off_t at) {
      const int e = fault(SysCall::Pread);
      return e ? fail(e, ssize_t{-1}) : real().pread(fd, b, n, at);
    },
    [](int fd) {
      const int e = fault(SysCall::Fsync);
      return e ? fail(e, -1) : real().fsync(fd);
    },
    [](int fd, off_t n) {
      const int e = fault(SysCall::Ftruncate);
      return e ? fail(e, -1) : real().ftruncate(fd, n);
    },
    [](const char* p, mode_t m) {
      const int e = fault(SysCall::Mkdir);
      return e ? fail(e, -1) : real().mkdir(p, m);
    },
    [](char* t, int f) {
      const int e = fault(SysCall::Mkstemp);
      return e ? fail(e, -1) : real().mkstemp(t, f);
    },
    [](const char* a, const char* b) {
      const int e = fault(SysCall::Rename);
      return e ? fail(e, -1) : real().rename(a, b);
    },
    [](const char* a, const char* b) {
      const int e = fault(SysCall::RenameNoReplace);
      return e ? fail(e, -1) : real().rename_noreplace(a, b);
    },
    [](int fds[2], int f) {
      const int e = fault(SysCall::Pipe);
      return e ? fail(e, -1) : real().pipe(fds, f);
    },
    [](pid_t* pid, const char* path, const posix_spawn_file_actions_t* a, const posix_spawnattr_t* at,
       char* const argv[], char* const envp[]) {
      const int e = fault(SysCall::Spawn);
      // posix_spawn returns its error number instead of setting errno, so the number is passed
      // back as it is.
      return e ? e : real().spawn(pid, path, a, at, argv, envp);
    },
    [](pid_t pid, int* status, int options) {
      const int e = fault(SysCall::Waitpid);
      if (!e) return real().waitpid(pid, status, options);
      // Waits with options 0 whatever the caller asked, so even a WNOHANG call blocks here until
      // the child ends. The child's status is dropped and the caller's is left unwritten.
      int lost = 0;
      while (real().waitpid(pid, &lost, 0) < 0 && errno == EINTR) {
      }
      return fail(e, pid_t{-1});
    },
};

}  // namespace

// Nothing is armed yet: calls pass through uncounted until arm().
FaultSys::FaultSys() {
  g = State{};
  g.counted.fill(true);
  sys::calls = kFaulty;
}

FaultSys::~FaultSys() {
  disarm();
  sys::calls = sys::real_calls();
}

// Leaves the choice made by only() in force, so the two may come in either order.
void FaultSys::arm(long n, FaultKind kind, FaultMode mode) {
  g.armed = true;
  g.target = n;
  g.count = 0;
  g.hit = false;
  g.kind = kind;
  g.mode = mode;
  g.failed = SysCall::Count;
}

// The hit, the count and the failed call stay readable afterwards.
void FaultSys::disarm() { g.armed = false; }

// Each use replaces the choice before it: an empty span fills the table with true, any other
// clears it first.
void FaultSys::only(std::span<const SysCall> calls) {
  g.counted.fill(calls.empty());
  for (SysCall c : calls) g.counted[static_cast<std::size_t>(c)] = true;
}

bool FaultSys::hit() const { return g.hit; }
long FaultSys::calls() const { return g.count; }

// strerrorname_np gives the symbol, so a full disk met by fsync reads "fsync (ENOSPC)".
std::string FaultSys::failed() const {
  if (g.failed == SysCall::Count) return {};
  return std::string(kSpecs[static_cast<std::size_t>(g.failed)].name) + " (" + strerrorname_np(g.failed_with) + ")";
}

}  // namespace dt::testing
