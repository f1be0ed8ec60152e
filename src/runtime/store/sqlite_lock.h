#pragma once
// The companion lock file of a SQLite record file (FINDS.DAT.LCK): byte 0 the open mode,
// shared (read) or alone (write); bytes 1..4096 one per open handle, locked while it is open,
// so a hold mark names a station that is alive exactly while its byte is locked.
// Open-file-description locks on a descriptor of their own: they vanish with the process, and
// closing this descriptor cannot drop SQLite's own locks on the database file.
#include <cstdint>
#include <string>

#include "runtime/store/errors.h"

namespace dt {

class LockFile {
 public:
  LockFile() = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile() { close(); }

  // Opens the file (never through a link) and takes the mode byte and a free station byte; on
  // failure the code, and the system's words in `fault`.
  StoreCode open(const std::string& path, bool exclusive, std::string& fault);
  std::int64_t station() const { return station_; }
  bool alive(std::int64_t station) const;  // another handle holds that station's byte
  int others() const;                      // other handles that hold a station byte
  void close();                            // lets go of this handle's mode and station

 private:
  bool lock(short type, std::int64_t byte) const;
  int fd_ = -1;
  std::int64_t station_ = 0;
};

}  // namespace dt
