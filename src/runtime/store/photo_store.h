#pragma once
// The photos of the finds: each photo's original bytes, SHA-256, size, EXIF time and position
// and thumbnail in a store of their own (PHOTOS.DAT, FINDS_photo), and each find's ordered
// references to them with their captions beside the finds (photo_ref in FINDS.DAT,
// FINDS_photo_ref). The two cannot commit as one, so the order is fixed: a photo's bytes
// commit first, the reference last. A photo no reference names is invisible and goes at a
// repair, unless a history row of the references still names it (so an undo finds it).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/store/errors.h"

namespace dt {

inline constexpr int kMaxPhotosPerFind = 20;
inline constexpr int kPhotoCaptionWidth = 40;

struct PhotoInfo {
  std::int64_t id = 0;
  std::string sha256;
  std::int64_t size = 0;  // bytes of the original
  int width = 0, height = 0;
  std::string taken;  // "YYYY-MM-DD HH:MM:SS" from EXIF; empty: not known
  std::optional<double> latitude, longitude;
  std::string format;  // "jpeg", "png", "webp", "heic"
};

struct PhotoRef {
  std::int64_t photo = 0;
  std::string caption;  // up to kPhotoCaptionWidth characters
  friend bool operator==(const PhotoRef&, const PhotoRef&) = default;
};

// A reference with the find it belongs to and its place (1..20).
struct PlacedRef {
  std::int64_t recno = 0;
  int n = 0;
  PhotoRef ref;
};

// What check found in the photos.
struct PhotoCheck {
  std::int64_t photos = 0;
  std::int64_t orphans = 0;         // named by no reference (a repair removes those no history names)
  std::vector<std::string> faults;  // each a sentence
};

// Returned when the references changed since the caller read them (another station).
inline constexpr StoreCode kPhotosChanged = kRecordHeld;

class PhotoStore {
 public:
  virtual ~PhotoStore() = default;

  // Whether any photo was ever stored (PHOTOS.DAT, or the photo table, exists). Makes nothing.
  virtual bool exists() = 0;
  // Stores a photo (making the store the first time, under its lock) and commits it; the same
  // bytes again give the id of the photo already there.
  virtual StoreCode add(const PhotoInfo& info, std::string_view original, std::string_view thumbnail,
                        std::int64_t& id) = 0;
  // The find's references in order (none before the first photo).
  virtual StoreCode refs(std::int64_t recno, std::vector<PhotoRef>& out) = 0;
  // Every reference, by find and place.
  virtual StoreCode all_refs(std::vector<PlacedRef>& out) = 0;
  // Puts `after` in place of the find's references, if they are still `before` (else
  // kPhotosChanged) and the find is there (else 35); one transaction with a history row.
  virtual StoreCode replace_refs(std::int64_t recno, const std::vector<PhotoRef>& before,
                                 const std::vector<PhotoRef>& after) = 0;
  // The references find `recno` had when it was deleted, if its newest history row is that
  // delete's and was written at or after `since` (seconds since 1970); else none.
  virtual StoreCode deleted_refs(std::int64_t recno, std::int64_t since, std::vector<PhotoRef>& out) = 0;
  virtual StoreCode info(std::int64_t id, PhotoInfo& out) = 0;  // 35 when none
  virtual StoreCode ids(std::vector<std::int64_t>& out) = 0;    // every photo's, ascending
  virtual StoreCode original(std::int64_t id, std::string& out) = 0;
  virtual StoreCode thumbnail(std::int64_t id, std::string& out) = 0;
  // Every original against its SHA-256 (as `sha256` computes it, lower-case hex), and the orphans.
  using Hash = std::function<std::string(std::string_view)>;
  virtual StoreCode check(PhotoCheck& out, const Hash& sha256) = 0;
  // Removes the orphans no history row names; how many.
  virtual StoreCode remove_orphans(std::int64_t& removed) = 0;
  // The engine's words about the last failure, once.
  virtual std::string take_fault() = 0;
};

// On the SQLite files of `dir`: PHOTOS.DAT and the references in FINDS.DAT.
std::unique_ptr<PhotoStore> make_sqlite_photo_store(const std::filesystem::path& dir, std::string station);
// On the database of `conninfo` (its own connection): FINDS_photo and FINDS_photo_ref.
std::unique_ptr<PhotoStore> make_pg_photo_store(const std::string& conninfo, std::string station);

// "id:caption" lines: how a history row keeps a find's references.
std::string refs_text(const std::vector<PhotoRef>& refs);
std::vector<PhotoRef> refs_from_text(std::string_view text);

}  // namespace dt
