/*
 * Supplies the popup pictures. map_thumbnails clears the old ones, then returns a hook that writes
 * the thumbnail of a find's first photo under the record number and returns its relative path. A
 * find with no photo, or one whose picture fails, gets "" and stays on the map.
 */
#include "cli/web_map_thumbs.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <regex>
#include <system_error>
#include <vector>

#include "runtime/store/errors.h"
#include "runtime/store/history.h"
#include "runtime/value/shown_text.h"

namespace fs = std::filesystem;

namespace dt::cli {
namespace {

// Only the names this hook gives go when an earlier page's pictures are cleared.
const std::regex kThumbName(R"([1-9][0-9]*\.jpg)");

// A missing folder sets ec and ends the loop before it starts; a fault on one entry goes to each
// and does not stop the rest. 12.jpg goes, while 012.jpg and a directory called 12.jpg stay.
void clear_thumbs(const fs::path& folder) {
  std::error_code ec, each;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (std::regex_match(it->path().filename().string(), kThumbName) &&
        (it->is_symlink(each) || it->is_regular_file(each)))
      fs::remove(it->path(), each);
}

// A new file in the name's place: a link left there is replaced, never followed.
bool write_bytes(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::remove(path, ec);
  // The x makes fopen fail if the name still exists, so a failed remove cannot lead to writing
  // through a link.
  std::FILE* out = std::fopen(path.c_str(), "wbx");
  if (!out) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

struct Thumbs {
  std::unique_ptr<PhotoStore> photos;
  std::FILE* err;

  std::string fault(long record, StoreCode code) {
    const std::string words = photos->take_fault();
    print_messagef(err, "digtally map: find %ld: its photo cannot be read: %s%s%s", record,
                   store_error_text(code).c_str(), words.empty() ? "" : ": ", words.c_str());
    return "";
  }

  std::string operator()(long record, const fs::path& dir) {
    const fs::path folder = dir / "thumbs";
    std::vector<PhotoRef> refs;
    if (StoreCode code = photos->refs(record, refs); code != kOk) return fault(record, code);
    if (refs.empty()) return "";
    std::string bytes;
    if (StoreCode code = photos->thumbnail(refs.front().photo, bytes); code != kOk) return fault(record, code);
    const std::string name = std::to_string(record) + ".jpg";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !write_bytes(folder / name, bytes)) {
      print_messagef(err, "digtally map: cannot write %s: %s", (folder / name).c_str(),
                     ec ? ec.message().c_str() : std::strerror(errno));
      return "";
    }
    return "thumbs/" + name;
  }
};

}  // namespace

MapThumbnail map_thumbnails(Backend& engine, const fs::path& data_dir, const fs::path& page_dir, std::FILE* err) {
  clear_thumbs(page_dir / "thumbs");
  // Shared because std::function must be copyable and the unique_ptr in Thumbs is not.
  auto t = std::make_shared<Thumbs>();
  t->photos = engine.make_photos(data_dir, history_config_from_env().station);
  t->err = err;
  if (!t->photos || !t->photos->exists()) return {};
  return [t](long record, const fs::path& dir) { return (*t)(record, dir); };
}

}  // namespace dt::cli
