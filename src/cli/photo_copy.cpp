// The photos' part of `copy` and of a database's backup: every photo into the other place,
// then each find's list with the photos' new numbers.
#include <map>
#include <memory>
#include <string>

#include "cli/photo_command.h"
#include "runtime/store/backend.h"
#include "runtime/store/copy.h"
#include "runtime/store/history.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

// The engine goes back to the caller, who keeps it alive beside the store made from it. A database
// is named to its backend and gets an empty path here; a directory is passed to make_photos
// instead.
std::unique_ptr<PhotoStore> photos_at(const std::string& place, std::unique_ptr<Backend>& engine) {
  engine = names_database(place) ? make_pg_backend(place) : make_sqlite_backend();
  return engine->make_photos(names_database(place) ? std::filesystem::path() : std::filesystem::path(place),
                             history_config_from_env().station);
}

}  // namespace

int copy_photos(const std::string& from, const std::string& to, const char* command, std::FILE* out, std::FILE* err) {
  std::unique_ptr<Backend> src_engine, dst_engine;
  // Declared after the engines, so the stores are destroyed before them.
  std::unique_ptr<PhotoStore> src = photos_at(from, src_engine), dst = photos_at(to, dst_engine);
  if (!src || !dst || !src->exists()) return 0;
  // The store whose words fault reports; it must be switched before calls on the other one.
  PhotoStore* failed = src.get();
  auto fault = [&](StoreCode code) {
    const std::string words = failed->take_fault();
    print_messagef(err, "digtally %s: the photos: %s%s%s", command, store_error_text(code).c_str(),
                   words.empty() ? "" : ": ", words.c_str());
    return 1;
  };
  std::vector<std::int64_t> ids;
  if (StoreCode code = src->ids(ids); code != kOk) return fault(code);
  // Old number to new. If photo 12 is stored as 3 in the target, a reference to 12 is written as
  // 3, so all photos are copied before any list.
  std::map<std::int64_t, std::int64_t> renumbered;
  for (std::int64_t id : ids) {
    PhotoInfo p;
    std::string bytes, thumb;
    StoreCode code = src->info(id, p);
    if (code == kOk) code = src->original(id, bytes);
    if (code == kOk) code = src->thumbnail(id, thumb);
    if (code != kOk) return fault(code);
    failed = dst.get();
    // The subscript makes the entry and add fills in the new number through it.
    if (code = dst->add(p, bytes, thumb, renumbered[id]); code != kOk) return fault(code);
    failed = src.get();
  }
  std::vector<PlacedRef> refs;
  if (StoreCode code = src->all_refs(refs); code != kOk) return fault(code);
  std::map<std::int64_t, std::vector<PhotoRef>> lists;
  for (const PlacedRef& r : refs) lists[r.recno].push_back({renumbered[r.ref.photo], r.ref.caption});
  failed = dst.get();
  for (const auto& [recno, list] : lists) {
    std::vector<PhotoRef> before;
    StoreCode code = dst->refs(recno, before);
    // The target's list for this find is replaced, not extended; finds without photos in the
    // source are left alone.
    if (code == kOk) code = dst->replace_refs(recno, before, list);
    if (code != kOk) return fault(code);
  }
  print_messagef(out, "PHOTOS.DAT: %zu %s, the lists of %zu %s", ids.size(), ids.size() == 1 ? "photo" : "photos",
                 lists.size(), lists.size() == 1 ? "find" : "finds");
  return 0;
}

}  // namespace dt::cli
