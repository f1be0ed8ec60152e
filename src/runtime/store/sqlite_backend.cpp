// The SQLite engine: its files (sqlite_file.h) made for the record store.
#include "runtime/store/sqlite_backend.h"

#include <memory>

#include "runtime/store/backend.h"
#include "runtime/store/sqlite_file.h"

namespace dt {
namespace {

// Holds no state of its own: each call makes a new object that the caller owns, and nothing is
// shared between them through the backend.
class SqliteBackend final : public Backend {
 public:
  std::unique_ptr<FileBackend> make_file(const FileDef& def, const std::filesystem::path& dir) override {
    return std::make_unique<SqliteFile>(def, dir);
  }
  std::unique_ptr<PhotoStore> make_photos(const std::filesystem::path& dir, std::string station) override {
    return make_sqlite_photo_store(dir, std::move(station));
  }
};

}  // namespace

std::unique_ptr<Backend> make_sqlite_backend() { return std::make_unique<SqliteBackend>(); }

// The file object lives only for this expression, made for its statement texts, which depend on
// the layout given.
std::vector<std::string> sqlite_navigation_sql(const FileDef& def) { return SqliteFile(def, ".").navigation_sql(); }

}  // namespace dt
