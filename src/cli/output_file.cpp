#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "cli/exit_status.h"
#include "runtime/sys/sys.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

int cannot_write(std::FILE* err, const char* command, const std::string& path, int error) {
  print_messagef(err, "digtally %s: cannot write %s: %s", command, path.c_str(), std::strerror(error));
  return kStoreFailed;
}

// The path a chain of symbolic links ends at, when that does not exist yet (a link to a file
// still to be made): the file is made there and the links stay. nullopt on a loop.
std::optional<std::string> dangling_end(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return path;
    target.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  return std::nullopt;
}

int write_through(const std::string& path, const char* command, std::FILE* err,
                  const std::function<int(std::FILE*)>& write) {
  const int fd = sys::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  int lost = 0;
  std::FILE* f = fd >= 0 ? sys::write_stream(fd, &lost) : nullptr;
  if (!f) {
    const int error = errno;
    if (fd >= 0) close(fd);
    return cannot_write(err, command, path, error);
  }
  int status = write(f);
  if (status == kDone && (std::fflush(f) != 0 || std::ferror(f) || lost != 0))
    status = cannot_write(err, command, path, lost != 0 ? lost : errno);
  if (std::fclose(f) != 0 && status == kDone) status = cannot_write(err, command, path, errno);
  return status;
}

// Written beside `final` (the name the links end at) and renamed over it when complete.
int write_beside(const std::string& shown, const std::string& final, const mode_t* keep_mode, const char* command,
                 std::FILE* err, const std::function<int(std::FILE*)>& write) {
  std::string tmp = final + ".XXXXXX";
  const int fd = sys::mkstemp(tmp.data(), O_CLOEXEC);
  int lost = 0;
  std::FILE* f = fd >= 0 ? sys::write_stream(fd, &lost) : nullptr;
  if (!f) {
    const int error = errno;
    if (fd >= 0) close(fd), unlink(tmp.c_str());
    return cannot_write(err, command, shown, error);
  }
  if (keep_mode) {
    fchmod(fd, *keep_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // as a plain fopen would have made it
  }
  int status = write(f);
  // On the disk before it takes the name: a crash then leaves the old file or the new.
  if (status == kDone && (std::fflush(f) != 0 || std::ferror(f) || lost != 0 || sys::fsync(fd) != 0))
    status = cannot_write(err, command, shown, lost != 0 ? lost : errno);
  if (std::fclose(f) != 0 && status == kDone) status = cannot_write(err, command, shown, errno);
  if (status == kDone && sys::rename(tmp.c_str(), final.c_str()) != 0)
    status = cannot_write(err, command, shown, errno);
  if (status != kDone) unlink(tmp.c_str());
  return status;
}

}  // namespace

int to_output(const std::string& path, const char* command, std::FILE* out, std::FILE* err,
              const std::function<int(std::FILE*)>& write) {
  if (path.empty() || path == "-") return write(out);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return write_through(path, command, err, write);
    // A file the user may not write is not replaced behind its mode's back.
    if (access(path.c_str(), W_OK) != 0) return cannot_write(err, command, path, errno);
    // The links' end, so the rename replaces the file and not a link to it.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return cannot_write(err, command, path, errno);
    const std::string final = real;
    std::free(real);
    return write_beside(path, final, &st.st_mode, command, err, write);
  }
  if (errno != ENOENT) return cannot_write(err, command, path, errno);
  const std::optional<std::string> end = dangling_end(path);
  if (!end) return cannot_write(err, command, path, ELOOP);
  return write_beside(path, *end, nullptr, command, err, write);
}

}  // namespace dt::cli
