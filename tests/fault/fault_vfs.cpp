/*
 * Registers a VFS whose files wrap those of the unix VFS: v_open pairs each file with a real one,
 * and the x_ functions pass calls on to it. Writes, truncates, syncs and lock requests go through
 * fail_now() first, which counts them against the target set by arm(). The state is the single g,
 * read at every call, so arming also affects connections that are already open. Those connections
 * keep using g and its function table, so close them before the FaultVfs ends or another is made.
 */
#include "fault/fault_vfs.h"

#include <cstring>
#include <new>

namespace dt::testing {
namespace {

// One shim per process (SQLite's VFS list is process-wide).
struct State {
  sqlite3_vfs* real = nullptr;
  // SQLite keeps the address of this struct in its list while it is registered, so it needs static
  // storage.
  sqlite3_vfs vfs{};
  bool armed = false;
  long target = 0, count = 0;
  bool hit = false;
  FaultKind kind = FaultKind::IoError;
  FaultMode mode = FaultMode::Persistent;
};
State g;

// SQLite sees only a sqlite3_file pointer, so base must stay the first member for the cast in
// real_of() to hold.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;  // lives right after this struct
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

// Whether this counted call fails; the code it fails with.
bool fail_now(int& rc, int io_code, bool is_write) {
  // rc is written only when the answer is true; callers must not read it otherwise.
  if (!g.armed) return false;
  if (g.hit && g.mode == FaultMode::Once) return false;
  // With target 2 the first call passes and the second fails. Once hit, the count stands still.
  if (!g.hit && ++g.count < g.target) return false;
  g.hit = true;
  // A full disk shows only in calls marked as writes, which here are write and truncate. Syncs and
  // locks report their I/O code under either kind.
  rc = is_write && g.kind == FaultKind::DiskFull ? SQLITE_FULL : io_code;
  return true;
}

// Closing is not counted, so files can be closed even under a persistent fault. A real file
// without methods was never opened and has nothing to close.
int x_close(sqlite3_file* f) {
  sqlite3_file* r = real_of(f);
  const int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
  return rc;
}
// Reads never fail here, so what is on the disk stays readable after the fault.
int x_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
  return real_of(f)->pMethods->xRead(real_of(f), b, n, o);
}
int x_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  int rc;
  if (fail_now(rc, SQLITE_IOERR_WRITE, true)) return rc;
  return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 n) {
  int rc;
  if (fail_now(rc, SQLITE_IOERR_TRUNCATE, true)) return rc;
  return real_of(f)->pMethods->xTruncate(real_of(f), n);
}
int x_sync(sqlite3_file* f, int flags) {
  int rc;
  if (fail_now(rc, SQLITE_IOERR_FSYNC, false)) return rc;
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int x_size(sqlite3_file* f, sqlite3_int64* s) { return real_of(f)->pMethods->xFileSize(real_of(f), s); }
int x_lock(sqlite3_file* f, int l) {
  int rc;
  if (fail_now(rc, SQLITE_IOERR_LOCK, false)) return rc;
  return real_of(f)->pMethods->xLock(real_of(f), l);
}
// Not counted, so a connection can give up its locks after a failed write.
int x_unlock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); }
int x_check(sqlite3_file* f, int* o) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), o); }
int x_control(sqlite3_file* f, int op, void* a) { return real_of(f)->pMethods->xFileControl(real_of(f), op, a); }
int x_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int x_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
// SQLite writes the WAL index straight into this mapped memory, so those writes reach neither
// x_write nor the count.
int x_shm_map(sqlite3_file* f, int i, int sz, int e, void volatile** p) {
  return real_of(f)->pMethods->xShmMap(real_of(f), i, sz, e, p);
}
int x_shm_lock(sqlite3_file* f, int off, int n, int flags) {
  // The flag is tested before fail_now(), so an unlock does not advance the count either.
  int rc;
  // Only taking a lock can fail; letting go always works, as in the unix VFS.
  if ((flags & SQLITE_SHM_LOCK) && fail_now(rc, SQLITE_IOERR_SHMLOCK, false)) return rc;
  return real_of(f)->pMethods->xShmLock(real_of(f), off, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int x_shm_unmap(sqlite3_file* f, int d) { return real_of(f)->pMethods->xShmUnmap(real_of(f), d); }
int x_fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
  return real_of(f)->pMethods->xFetch(real_of(f), o, n, p);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), o, p); }

// Version 3 tells SQLite that the shared-memory and fetch entries are present. The entries are
// positional and must follow the order of sqlite3_io_methods.
const sqlite3_io_methods kMethods = {3,          x_close,       x_read,      x_write,   x_truncate, x_sync,   x_size,
                                     x_lock,     x_unlock,      x_check,     x_control, x_sector,   x_device, x_shm_map,
                                     x_shm_lock, x_shm_barrier, x_shm_unmap, x_fetch,   x_unfetch};

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
  auto* shim = reinterpret_cast<ShimFile*>(f);
  // The real file starts at the first byte past the shim, in room that szOsFile makes SQLite
  // allocate.
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  shim->base.pMethods = nullptr;
  // The unix VFS is handed itself, not the shim, because it reads its own data from that argument.
  const int rc = g.real->xOpen(g.real, name, shim->real, flags, out);
  // Decided by the real file's methods and not by rc: SQLite calls xClose whenever pMethods is
  // set, even after a failed open, and leaves it out when it is null.
  if (shim->real->pMethods) shim->base.pMethods = &kMethods;
  return rc;
}
int v_delete(sqlite3_vfs*, const char* n, int s) { return g.real->xDelete(g.real, n, s); }
int v_access(sqlite3_vfs*, const char* n, int f, int* o) { return g.real->xAccess(g.real, n, f, o); }
int v_full(sqlite3_vfs*, const char* n, int sz, char* o) { return g.real->xFullPathname(g.real, n, sz, o); }
void* v_dlopen(sqlite3_vfs*, const char* n) { return g.real->xDlOpen(g.real, n); }
void v_dlerror(sqlite3_vfs*, int n, char* o) { g.real->xDlError(g.real, n, o); }
void (*v_dlsym(sqlite3_vfs*, void* h, const char* s))(void) { return g.real->xDlSym(g.real, h, s); }
void v_dlclose(sqlite3_vfs*, void* h) { g.real->xDlClose(g.real, h); }
int v_random(sqlite3_vfs*, int n, char* o) { return g.real->xRandomness(g.real, n, o); }
int v_sleep(sqlite3_vfs*, int us) { return g.real->xSleep(g.real, us); }
int v_time(sqlite3_vfs*, double* t) { return g.real->xCurrentTime(g.real, t); }
int v_lasterr(sqlite3_vfs*, int n, char* o) { return g.real->xGetLastError(g.real, n, o); }
int v_time64(sqlite3_vfs*, sqlite3_int64* t) { return g.real->xCurrentTimeInt64(g.real, t); }

}  // namespace

FaultVfs::FaultVfs() {
  // Registers the built-in VFSes, so that "unix" can be found below.
  sqlite3_initialize();
  g = State{};
  g.real = sqlite3_vfs_find("unix");
  sqlite3_vfs& v = g.vfs;
  // Version 2 covers xCurrentTimeInt64; the system-call hooks of version 3 are left out.
  v.iVersion = 2;
  // Room for both parts of a file: the shim and the unix VFS's own structure behind it.
  v.szOsFile = static_cast<int>(sizeof(ShimFile)) + g.real->szOsFile;
  v.mxPathname = g.real->mxPathname;
  v.zName = "dt-fault";
  v.xOpen = v_open;
  v.xDelete = v_delete;
  v.xAccess = v_access;
  v.xFullPathname = v_full;
  v.xDlOpen = v_dlopen;
  v.xDlError = v_dlerror;
  v.xDlSym = v_dlsym;
  v.xDlClose = v_dlclose;
  v.xRandomness = v_random;
  v.xSleep = v_sleep;
  v.xCurrentTime = v_time;
  v.xGetLastError = v_lasterr;
  v.xCurrentTimeInt64 = v_time64;
  // The 1 makes it the default, so connections opened without naming a VFS go through the shim.
  sqlite3_vfs_register(&g.vfs, 1);
}

FaultVfs::~FaultVfs() {
  disarm();
  sqlite3_vfs_unregister(&g.vfs);
}

// Starts a new count and forgets an earlier hit, so one object can serve several runs.
void FaultVfs::arm(long n, FaultKind kind, FaultMode mode) {
  g.armed = true;
  g.target = n;
  g.count = 0;
  g.hit = false;
  g.kind = kind;
  g.mode = mode;
}
// Further calls pass and are not counted; hit() and calls() keep their last values.
void FaultVfs::disarm() { g.armed = false; }
bool FaultVfs::hit() const { return g.hit; }
// Equals the target after a hit. Arming with a target beyond reach makes this the number of
// counted calls in a whole run.
long FaultVfs::calls() const { return g.count; }

}  // namespace dt::testing
