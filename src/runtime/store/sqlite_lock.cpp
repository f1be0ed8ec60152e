#include "runtime/store/sqlite_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/sys/sys.h"

namespace dt {
namespace {

constexpr std::int64_t kModeByte = 0;
constexpr int kStationSlots = 4096;  // lock bytes 1..kStationSlots name the stations

// A lock of the one byte at `start`.
struct flock one_byte(short type, std::int64_t start) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = 1;
  fl.l_pid = 0;
  return fl;
}

// After a failed lock: whether another holder was in the way (else the lock could not be taken at all).
bool lock_conflict() { return errno == EAGAIN || errno == EACCES; }

}  // namespace

bool LockFile::lock(short type, std::int64_t byte) const {
  struct flock fl = one_byte(type, byte);
  return sys::lock(fd_, F_OFD_SETLK, &fl) == 0;
}

bool LockFile::alive(std::int64_t station) const {
  struct flock fl = one_byte(F_WRLCK, station);
  if (sys::lock(fd_, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: take it as alive
  return fl.l_type != F_UNLCK;
}

int LockFile::others() const {
  int n = 0;
  for (int slot = 1; slot <= kStationSlots; ++slot) n += slot != station_ && alive(slot);
  return n;
}

StoreCode LockFile::open(const std::string& path, bool exclusive, std::string& fault) {
  close();
  auto os_fail = [&](StoreCode code, const char* call) {
    fault = std::string(call) + " " + path + ": " + std::strerror(errno);
    return code;
  };
  // Never through a link, and with the mode the umask gives: a planted link must not lead
  // the program to open (let alone change) another file. Stations of several users share
  // the lock file through the directory's group and their umask.
  fd_ = sys::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd_ < 0) {
    if (errno == ELOOP || errno == EISDIR) return os_fail(kLockFileRefused, "open");
    return os_fail(errno == EROFS || errno == EACCES ? kFileReadOnly : kAccessDenied, "open");
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close();
    fault = path + ": not a regular file";
    return kLockFileRefused;
  }
  // Only a lock another station holds is a sharing violation; a file system that takes no
  // locks at all is a fault of its own.
  if (!lock(exclusive ? F_WRLCK : F_RDLCK, kModeByte)) {
    const StoreCode code =
        os_fail(lock_conflict() ? kSharingViolation : kAccessDenied, exclusive ? "lock (alone)" : "lock (shared)");
    close();
    return code;
  }
  for (int slot = 1; slot <= kStationSlots && station_ == 0; ++slot) {
    if (lock(F_WRLCK, slot)) station_ = slot;
    else if (!lock_conflict()) break;
  }
  if (station_ == 0) {
    const StoreCode code = os_fail(lock_conflict() ? kSharingViolation : kAccessDenied, "lock (station)");
    close();
    return code;
  }
  return kOk;
}

void LockFile::close() {
  if (fd_ >= 0) ::close(fd_);  // drops this handle's station and mode locks
  fd_ = -1;
  station_ = 0;
}

}  // namespace dt
