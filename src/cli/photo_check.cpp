// The photos' part of `check`: every original against its SHA-256, references naming a photo
// that is gone, and with --repair the photos no reference or history row names removed.
#include <string>

#include "cli/check.h"
#include "cli/exit_status.h"
#include "runtime/image/image.h"
#include "runtime/store/history.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {

int check_photos(Backend& engine, const std::filesystem::path& dir, bool repair, std::FILE* out) {
  const char* name = "PHOTOS.DAT";
  std::unique_ptr<PhotoStore> photos = engine.make_photos(dir, history_config_from_env().station);
  if (!photos || !photos->exists()) return kDone;  // a log without photos has six files
  auto failed = [&](StoreCode code) {
    const std::string words = photos->take_fault();
    print_messagef(out, "%s: cannot be read: %s%s%s", name, store_error_text(code).c_str(), words.empty() ? "" : ": ",
                   words.c_str());
    return kStoreFailed;
  };
  PhotoCheck r;
  if (StoreCode code = photos->check(r, sha256_hex); code != kOk) return failed(code);
  if (repair && r.orphans > 0) {
    std::int64_t removed = 0;
    if (StoreCode code = photos->remove_orphans(removed); code != kOk) return failed(code);
    if (removed > 0)
      print_messagef(out, "%s: %lld %s no find names removed", name, static_cast<long long>(removed),
                     removed == 1 ? "photo" : "photos");
    if (StoreCode code = photos->check(r, sha256_hex); code != kOk) return failed(code);
  }
  const std::string count = std::to_string(r.photos) + (r.photos == 1 ? " photo" : " photos");
  std::string kept;
  if (r.orphans > 0) kept = ", " + std::to_string(r.orphans) + " named by no find (kept while the history names them)";
  if (r.faults.empty()) {
    print_messagef(out, "%s: %s, ok%s", name, count.c_str(), kept.c_str());
    return kDone;
  }
  print_messagef(out, "%s: %s, %zu %s%s", name, count.c_str(), r.faults.size(),
                 r.faults.size() == 1 ? "fault" : "faults", kept.c_str());
  for (const std::string& f : r.faults) print_messagef(out, "  %s: %s", name, f.c_str());
  return kRefused;
}

}  // namespace dt::cli
