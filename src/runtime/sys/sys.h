#pragma once
// The system calls the program makes itself on its own files and children: the lock files,
// the printer (its destination, pipe, command and spool), the backup copy and the outputs
// of -o. Each goes through one table of function pointers that a test may replace entry by
// entry, to make the n-th call fail; SQLite's own calls go through its VFS instead.
//
// Nothing else may change the table: the program never does, so it stays the real calls and
// costs one indirect call each.
//
// May include: the C library only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <cstdio>

namespace dt::sys {

struct Calls {
  int (*open)(const char* path, int flags, mode_t mode);
  // F_OFD_SETLK and F_OFD_GETLK on a lock file.
  int (*lock)(int fd, int cmd, struct flock* lock);
  int (*flock)(int fd, int op);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  ssize_t (*pread)(int fd, void* buf, size_t n, off_t at);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, off_t length);
  int (*mkdir)(const char* path, mode_t mode);
  int (*mkstemp)(char* path_template, int flags);
  int (*rename)(const char* from, const char* to);
  // Fails with EEXIST when `to` exists.
  int (*rename_noreplace)(const char* from, const char* to);
  int (*pipe)(int fds[2], int flags);
  // As posix_spawn: the error number returned, errno untouched.
  int (*spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
               char* const argv[], char* const envp[]);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
};

// The calls in use. Tests replace entries and put the real ones back (real_calls()).
extern Calls calls;
const Calls& real_calls();

inline int open(const char* path, int flags, mode_t mode = 0) { return calls.open(path, flags, mode); }
inline int lock(int fd, int cmd, struct flock* l) { return calls.lock(fd, cmd, l); }
inline int flock(int fd, int op) { return calls.flock(fd, op); }
inline ssize_t write(int fd, const void* buf, size_t n) { return calls.write(fd, buf, n); }
inline ssize_t pread(int fd, void* buf, size_t n, off_t at) { return calls.pread(fd, buf, n, at); }
inline int fsync(int fd) { return calls.fsync(fd); }
inline int ftruncate(int fd, off_t length) { return calls.ftruncate(fd, length); }
inline int mkdir(const char* path, mode_t mode) { return calls.mkdir(path, mode); }
inline int mkstemp(char* path_template, int flags) { return calls.mkstemp(path_template, flags); }
inline int rename(const char* from, const char* to) { return calls.rename(from, to); }
inline int rename_noreplace(const char* from, const char* to) { return calls.rename_noreplace(from, to); }
inline int pipe(int fds[2], int flags) { return calls.pipe(fds, flags); }
inline int spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
                 char* const argv[], char* const envp[]) {
  return calls.spawn(pid, path, actions, attr, argv, envp);
}
inline pid_t waitpid(pid_t pid, int* status, int options) { return calls.waitpid(pid, status, options); }

// A stdio stream over `fd` whose writes go through write() above; closing it closes fd.
// With the real calls it is a plain stream (fileno gives fd); while a test replaces write it
// is a stream of its own (fileno -1) that hands each buffer to that write whole, EINTR
// retried, and sets *first_error (which must outlive the stream) to the first error. stdio
// may drop the bytes of a failed write and go on: check ferror and *first_error before
// trusting the stream. nullptr (errno set) when it cannot be made; fd is then still open.
std::FILE* write_stream(int fd, int* first_error = nullptr);

}  // namespace dt::sys
