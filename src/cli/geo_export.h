#pragma once
// `digtally export finds --geojson|--kml|--gpx`: the finds with positions, one at a time
// from the store to the output, never the whole log in memory.
#include <cstdio>
#include <functional>
#include <string>

#include "cli/find_filter.h"
#include "cli/geo_find.h"
#include "data/app_context.h"

namespace dt::cli {

enum class GeoFormat { GeoJson, Kml, Gpx };

// Writes one document: begin, each find, end. Each call returns false on a write fault.
class GeoWriter {
 public:
  GeoWriter(GeoFormat format, std::FILE* out) : format_(format), out_(out) {}
  bool begin();
  bool add(const GeoFind& find);
  bool end();
  long written() const { return count_; }

 private:
  bool flush();
  void geojson(const GeoFind& f);
  void kml(const GeoFind& f);
  void gpx(const GeoFind& f);

  GeoFormat format_;
  std::FILE* out_;
  std::string buf_;
  long count_ = 0;
};

// Each find with a position, in `key` order (the filter's finds only), rounded to
// `precision` metres when above 0; FINDS.DAT open. The store's code, as each_record's.
int each_geo_find(AppContext& ctx, const KeyDef& key, const FindFilter* filter, double precision, std::FILE* err,
                  const std::function<bool(const GeoFind&)>& each);

struct GeoExport {
  GeoFormat format = GeoFormat::GeoJson;
  double precision = 0;  // metres; 0 as stored
  const KeyDef* key = nullptr;
  const FindFilter* filter = nullptr;
};

int export_geo(AppContext& ctx, const GeoExport& what, std::FILE* out, std::FILE* err);

}  // namespace dt::cli
