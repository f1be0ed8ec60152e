// The map's reads: counts per cell from the kept counts, or from the positions themselves at
// zooms finer than the kept ones; and the records of one cell.
#include <cmath>

#include "runtime/map/map_grid.h"
#include "runtime/store/sql_file.h"

namespace dt {
namespace {

constexpr double kScale = 1e8;  // degrees as the fields keep them
// A cell's bounds widened by this (scaled, about a metre), so a position on an edge that
// the engine's arithmetic puts inside is still read; the cell number itself decides.
constexpr std::int64_t kMargin = 1000;

// The bounds of the box's cells as scaled degrees: latitude low, high, longitude low, high.
void box_bounds(const MapBox& box, std::int64_t out[4]) {
  MapPoint sw, ne, sw2, ne2;
  map_cell_bounds({box.x0, box.y1}, box.zoom, sw, ne);
  map_cell_bounds({box.x1, box.y0}, box.zoom, sw2, ne2);
  out[0] = std::llround(std::floor(sw.lat * kScale)) - kMargin;
  out[1] = std::llround(std::ceil(ne2.lat * kScale)) + kMargin;
  out[2] = std::llround(std::floor(sw.lon * kScale)) - kMargin;
  out[3] = std::llround(std::ceil(ne2.lon * kScale)) + kMargin;
}

}  // namespace

StoreCode SqlFile::map_counts(const MapBox& box, std::vector<MapCount>& out) {
  out.clear();
  const auto maps = core_.maps();
  if (!maps->enabled() || box.zoom < 2 || box.zoom > 27 || box.x1 < box.x0 || box.y1 < box.y0) return kAccessDenied;
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  auto each = [&](const SqlRow& r) {
    const MapCount c{r.num(0), r.num(1), r.num(2)};
    if (c.x >= box.x0 && c.x <= box.x1 && c.y >= box.y0 && c.y <= box.y1) out.push_back(c);
    return true;
  };
  if (const int k = MapSql::kept_zoom(box.zoom)) {
    const std::int64_t f = std::int64_t{1} << (k - box.zoom);
    const SqlValue v[] = {{k}, {f}, {box.x0 * f}, {(box.x1 + 1) * f - 1}, {box.y0 * f}, {(box.y1 + 1) * f - 1}};
    return call(
        "map_kept", [&] { return maps->kept_sql(); }, v, each, nullptr, false);
  }
  std::int64_t b[4];
  box_bounds(box, b);
  const SqlValue v[] = {
      {b[0]}, {b[1]}, {b[2]}, {b[3]}, {std::int64_t{1} << box.zoom}, {std::int64_t{1} << (box.zoom - 2)}};
  return call(
      "map_direct", [&] { return maps->direct_sql(); }, v, each, nullptr, false);
}

StoreCode SqlFile::map_records(const MapBox& box, std::vector<std::int64_t>& out) {
  out.clear();
  const auto maps = core_.maps();
  if (!maps->enabled() || box.zoom < 2 || box.zoom > 27 || box.x0 != box.x1 || box.y0 != box.y1) return kAccessDenied;
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  std::int64_t b[4];
  box_bounds(box, b);
  const SqlValue v[] = {
      {b[0]},   {b[1]},  {b[2]}, {b[3]}, {std::int64_t{1} << box.zoom}, {std::int64_t{1} << (box.zoom - 2)},
      {box.x0}, {box.y0}};
  return call(
      "map_records", [&] { return maps->records_sql(); }, v,
      [&](const SqlRow& r) {
        out.push_back(r.num(0));
        return true;
      },
      nullptr, false);
}

}  // namespace dt
