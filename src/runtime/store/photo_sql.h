#pragma once
// The photo store's rules written once over an engine's connection: the engine runs a
// statement ($1.. parameters) on one of the two places (the photos, the finds' side) and
// begins and ends a transaction there.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/store/errors.h"
#include "runtime/store/photo_store.h"

namespace dt {

enum class PhotoPlace { Photos, Finds };

struct PhotoParam {
  enum Kind { Null, Int, Real, Text, Blob } kind = Null;
  std::int64_t i = 0;
  double d = 0;
  std::string_view s;
  static PhotoParam num(std::int64_t v) { return {Int, v, 0, {}}; }
  static PhotoParam real(std::optional<double> v) { return v ? PhotoParam{Real, 0, *v, {}} : PhotoParam{}; }
  static PhotoParam text(std::string_view v) { return {Text, 0, 0, v}; }
  static PhotoParam blob(std::string_view v) { return {Blob, 0, 0, v}; }
};
using PhotoRows = std::vector<std::vector<std::optional<std::string>>>;

// What an engine calls the tables and how it spells a few types.
struct PhotoNames {
  std::string photo, ref, history, finds;  // quoted as statements use them
  std::string blob, real;                  // column types
  std::string lock_row;                    // after a SELECT: what keeps the find's row to the transaction
};

class PhotoConn {
 public:
  virtual ~PhotoConn() = default;
  virtual const PhotoNames& names() const = 0;
  // Whether the photo table exists; makes nothing.
  virtual bool exists() = 0;
  // Makes the photo store where it is missing (under the lock where the engine needs one) and
  // the references' tables beside the finds.
  virtual StoreCode make() = 0;
  virtual StoreCode run(PhotoPlace at, const std::string& sql, const std::vector<PhotoParam>& params,
                        PhotoRows* rows) = 0;
  virtual StoreCode begin(PhotoPlace at) = 0;  // a write transaction
  virtual StoreCode end(PhotoPlace at, bool commit) = 0;
  virtual std::string take_fault() = 0;
};

std::unique_ptr<PhotoStore> make_photo_store(std::unique_ptr<PhotoConn> conn, std::string station);

// The statements that make the tables, in an engine's names.
std::vector<std::string> photo_table_sql(const PhotoNames& n);
std::vector<std::string> photo_ref_table_sql(const PhotoNames& n);

}  // namespace dt
