// The PostgreSQL engine: its files (pg_file.h) made for the record store, one connection a
// station.
#include "runtime/store/pg_backend.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/pg_file.h"

namespace dt {
namespace {

class PgBackend final : public Backend {
 public:
  explicit PgBackend(std::string conninfo) : session_(std::make_shared<PgSession>(std::move(conninfo))) {}
  std::unique_ptr<FileBackend> make_file(const FileDef& def, const std::filesystem::path&) override {
    return std::make_unique<PgFile>(def, session_);
  }
  std::unique_ptr<PhotoStore> make_photos(const std::filesystem::path&, std::string station) override {
    return make_pg_photo_store(session_->conninfo, std::move(station));
  }

 private:
  // One per store, that is per station: the files of one station share it, two stations
  // in one process (tests) each have their own.
  std::shared_ptr<PgSession> session_;
};

}  // namespace

std::unique_ptr<Backend> make_pg_backend(std::string conninfo) {
  return std::make_unique<PgBackend>(std::move(conninfo));
}

std::vector<std::string> pg_navigation_sql(const FileDef& def, const std::string& schema) {
  return PgFile(def, std::make_shared<PgSession>("")).navigation_sql(schema);
}

}  // namespace dt
