// Positions typed or pasted, and GPX files: whatever the bytes, no crash, and what is taken
// shows back as texts that read to the same place.
#include <string>

#include "runtime/geo/gpx_reader.h"
#include "runtime/geo/position.h"
#include "targets.h"

namespace dt::fuzz {

void position_text(const std::uint8_t* data, std::size_t size) {
  const std::string_view typed(reinterpret_cast<const char*>(data), size < 600 ? size : 600);
  const auto r = geo::parse_position(typed);
  fuzz_check(r.value.has_value() != !r.error.empty(), "a position or a reason, never both or neither");
  if (!r.value) return;
  const geo::LatLon p = r.value->pos;
  fuzz_check(p.lat >= -90 && p.lat <= 90 && p.lon >= -180 && p.lon <= 180, "a taken position is in range");
  const auto decimal = geo::parse_position(geo::decimal_text(p));
  fuzz_check(decimal.value && geo::distance_m(decimal.value->pos, p) < 0.2, "decimal text reads back");
  const std::string grid = geo::grid_text(p);
  const auto gridded = geo::parse_position(grid);
  fuzz_check(gridded.value && geo::distance_m(gridded.value->pos, p) < 3, "grid text reads back");
}

void gpx_reader(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t shape = in.byte();
  const std::string_view bytes = in.rest();
  const geo::GpxOptions options{.tracks = (shape & 1) != 0, .max_bytes = 1 << 16};
  const auto whole = geo::read_gpx(std::string(bytes), options);
  // The same bytes in blocks cut at a point the input chooses.
  geo::GpxReader blocks(options);
  const std::size_t cut = bytes.empty() ? 0 : (shape >> 1) % bytes.size();
  blocks.feed(bytes.data(), cut);
  blocks.feed(bytes.data() + cut, bytes.size() - cut);
  const auto cut_up = blocks.finish();
  fuzz_check(whole.error == cut_up.error && whole.points.size() == cut_up.points.size(), "blocks read as the whole");
  fuzz_check(whole.error.empty() || whole.points.empty(), "a refused file gives no points");
  for (const auto& p : whole.points) {
    fuzz_check(p.lat >= -90 && p.lat <= 90 && p.lon >= -180 && p.lon <= 180, "points in range");
    fuzz_check(p.time.empty() || (p.time.size() == 20 && p.time.back() == 'Z'), "times in UTC");
  }
}

}  // namespace dt::fuzz
