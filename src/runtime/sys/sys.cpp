/*
 * Fills the call table with the real system calls and builds stdio streams for output. The kind of
 * stream is settled when it is made: replacing the write entry later does not reroute a plain
 * stream, while a cookie stream looks the entry up at each write.
 */
#include "runtime/sys/sys.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace dt::sys {
namespace {

// open and fcntl are variadic, so wrappers with fixed parameters are needed to match the table's
// pointer types.
int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_lock(int fd, int cmd, struct flock* l) { return ::fcntl(fd, cmd, l); }
int real_mkstemp(char* path_template, int flags) { return ::mkostemp(path_template, flags); }
int real_rename_noreplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// Filled by position: the order must be that of the members of Calls.
constexpr Calls kReal = {real_open,
                         real_lock,
                         ::flock,
                         ::write,
                         ::pread,
                         ::fsync,
                         ::ftruncate,
                         ::mkdir,
                         real_mkstemp,
                         ::rename,
                         real_rename_noreplace,
                         ::pipe2,
                         ::posix_spawn,
                         ::waitpid};

struct Stream {
  int fd;
  int* first_error;
};

ssize_t stream_write(void* cookie, const char* buf, size_t n) {
  auto* s = static_cast<Stream*>(cookie);
  size_t done = 0;
  // A short write goes on where it stopped: with 60 of 100 bytes taken, the next call gets 40 from
  // buf + 60.
  while (done < n) {
    const ssize_t w = write(s->fd, buf + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that returns 0 sets no errno, so one is given here.
      if (w == 0) errno = ENOSPC;
      if (s->first_error && *s->first_error == 0) *s->first_error = errno;
      // What went is counted, so stdio does not hand it over again.
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(done);
}

int stream_close(void* cookie) {
  auto* s = static_cast<Stream*>(cookie);
  const int rc = ::close(s->fd);
  delete s;
  return rc;
}

}  // namespace

constinit Calls calls = kReal;

const Calls& real_calls() { return kReal; }

std::FILE* write_stream(int fd, int* first_error) {
  if (first_error) *first_error = 0;
  // The real calls need no detour: a plain stream, whose descriptor callers may use.
  if (calls.write == kReal.write) return fdopen(fd, "wb");
  const cookie_io_functions_t io{nullptr, stream_write, nullptr, stream_close};
  auto* s = new Stream{fd, first_error};
  std::FILE* f = fopencookie(s, "wb", io);
  // Without a stream stream_close never runs, so the cookie is freed here; fd stays open.
  if (!f) delete s;
  return f;
}

}  // namespace dt::sys
