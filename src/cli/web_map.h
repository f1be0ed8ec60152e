#pragma once
// `digtally map --html DIR`: a page that shows the finds with positions on a map with no
// network at all. Leaflet and its marker clusters come from the Debian packages, copied into
// DIR; the finds go into the page as JSON data, never as markup.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "cli/command_line.h"
#include "cli/find_filter.h"
#include "cli/geo_find.h"
#include "data/app_context.h"

namespace dt::cli {

struct WebMapOptions {
  std::filesystem::path dir;  // made when missing; the page's own files replaced, others left
  double precision = 0;       // metres; 0 as stored
  std::string tiles;          // a tile URL (tiles_url_problem empty), or "": no tile layer
  const FindFilter* filter = nullptr;
  std::filesystem::path leaflet = DIGTALLY_LEAFLET_DIR;  // where libjs-leaflet put its files
  // The hook for a photo in the popup: given a find's record number and the page's folder,
  // puts a small picture there and returns its name relative to the page ("" for none).
  std::function<std::string(long record, const std::filesystem::path& dir)> thumbnail;
};

// What is wrong with a --tiles URL ("" when it will do): http or https, {z}, {x} and {y},
// and nothing that could end the text it goes into.
std::string tiles_url_problem(const std::string& url);

// The page itself, one find at a time; each call false on a write fault.
class MapPage {
 public:
  MapPage(const WebMapOptions& options, std::FILE* out, char money_sign)
      : options_(options), out_(out), sign_(money_sign) {}
  bool begin();
  bool add(const GeoFind& find);
  bool end();
  long written() const { return count_; }

 private:
  bool flush();
  const WebMapOptions& options_;
  std::FILE* out_;
  char sign_;
  std::string buf_;
  long count_ = 0;
};

// The folder made, Leaflet and the page's script and style put in it; false after naming
// the fault on err.
bool write_map_files(const WebMapOptions& options, std::FILE* err);

int write_web_map(AppContext& ctx, const WebMapOptions& options, std::FILE* out, std::FILE* err);

Action define_map(CLI::App& sub, const Streams& io);

}  // namespace dt::cli
