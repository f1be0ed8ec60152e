#include "scratch_dir.h"

#include <stdlib.h>

#include <filesystem>

#include "targets.h"

namespace dt::fuzz {

namespace {
struct Scratch {
  std::string path;
  Scratch() {
    // tmpfs when there is one: a target writes a file per input.
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/dt_fuzz_XXXXXX";
    fuzz_check(mkdtemp(tmpl.data()) != nullptr, "a scratch directory can be made");
    path = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
}  // namespace

const std::string& scratch_dir() {
  static const Scratch s;
  return s.path;
}

}  // namespace dt::fuzz
