/*
 * Shows bytes in an outside viewer by way of a temporary copy. open_in_viewer first checks that
 * there is a viewer to try, writes the copy, then spawns a shell running kWatch, which puts a
 * watcher in the background and ends. From then on the watcher owns the copy and removes it; until
 * the spawn succeeds, the error paths here must do so.
 */
#include "runtime/desktop/viewer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace dt::desktop {

namespace {

// Backgrounds the watcher and ends, so no child of ours is left to reap. A viewer that comes
// back within two seconds has handed the file on: the copy then stays while we run.
constexpr const char* kWatch = R"(f=$1 pid=$2
(
  start=$(date +%s)
  if [ -n "$DIGTALLY_VIEWER" ]; then sh -c "$DIGTALLY_VIEWER"' "$1"' viewer "$f"; else xdg-open "$f"; fi
  if [ $(( $(date +%s) - start )) -lt 2 ]; then
    while kill -0 "$pid" 2>/dev/null; do sleep 1; done
  fi
  rm -f "$f"
) </dev/null >/dev/null 2>&1 &)";

// Looks for the program as a shell would, before a copy is made, so a missing viewer can be
// reported at once.
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path == nullptr ? "/usr/bin:/bin" : path;
  // The bound is <= so that an empty entry after a trailing colon is still tried: "/bin:" gives
  // "/bin", then "", which stands for the current directory.
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string dir = dirs.substr(at, end - at);
    if (::access(((dir.empty() ? "." : dir) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

std::string write_copy(std::string_view bytes, std::string_view extension, std::string& path) {
  std::string suffix;
  // Keeps letters, digits and dots, so the extension can't add a slash to the path.
  for (char c : extension)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.') suffix += c;
  const char* tmp = std::getenv("TMPDIR");
  path = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/digtally-photo-XXXXXX" + suffix;
  // mkostemps replaces the X's inside path itself, and needs the suffix length to find them.
  const int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);  // mode 0600
  if (fd < 0) return "cannot make the copy for the viewer: " + std::string(std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write may take part of the bytes, so the loop goes on from done. A result of 0 counts as a
    // failure, as it would otherwise repeat without end.
    if (n <= 0) {
      // Kept before close and unlink, which may change errno.
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return "cannot write the copy for the viewer: " + why;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

}  // namespace

std::string open_in_viewer(std::string_view bytes, std::string_view extension) {
  const char* viewer = std::getenv("DIGTALLY_VIEWER");
  if ((viewer == nullptr || *viewer == 0) && !on_path("xdg-open"))
    return "no viewer: set DIGTALLY_VIEWER or install xdg-utils";
  std::string path;
  if (std::string why = write_copy(bytes, extension, path); !why.empty()) return why;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // off our terminal: no signals of its keys
  const std::string pid = std::to_string(::getpid());
  // After the script, "sh" becomes $0, the copy's path $1 and our process id $2. The path is
  // passed as an argument and not pasted into the script, so the shell doesn't parse it.
  std::vector<char*> argv{const_cast<char*>("sh"),
                          const_cast<char*>("-c"),
                          const_cast<char*>(kWatch),
                          const_cast<char*>("sh"),
                          path.data(),
                          const_cast<char*>(pid.c_str()),
                          nullptr};
  pid_t child = 0;
  // posix_spawn returns its error number, so errno isn't used here.
  const int err = ::posix_spawn(&child, "/bin/sh", &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    ::unlink(path.c_str());
    return "cannot start the viewer: " + std::string(std::strerror(err));
  }
  int status = 0;
  // Reaps the outer shell, which ends once the watcher is in the background; the wait doesn't last
  // as long as the viewer.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
}

}  // namespace dt::desktop
