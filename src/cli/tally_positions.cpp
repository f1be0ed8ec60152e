/*
 * Works out the centre and spread of the finds at each location, and of all of them together.
 * read() sums every position as a point on the unit sphere, turns the sums into centres, then
 * walks the same finds again for the farthest distance from each centre. of() and whole() only
 * look the results up, so read() must have returned kOk first; the two text functions give the
 * printed forms.
 */
#include "cli/tally_positions.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "runtime/geo/position.h"
#include "runtime/store/errors.h"
#include "runtime/value/cp437.h"
#include "runtime/value/trim.h"

namespace dt::cli {
namespace {

constexpr double kRad = std::numbers::pi / 180;

// The tally's grouping of a location: UTF-8, ASCII letters folded, trailing blanks off.
std::string folded(std::string_view cp437) {
  std::string s = cp437_to_utf8(trim_right(cp437));
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

geo::LatLon position(const FinRecord& f) { return {f.LATITUDE.as_double(), f.LONGITUDE.as_double()}; }

}  // namespace

// Only the direction of the summed vector matters, so nothing is divided by the number of finds:
// points at 0, 0 and 0, 90 sum to (1, 1, 0), which gives latitude 0 and longitude 45.
void LocationSpreads::set_centre(Sum& t) {
  t.place.lat = std::atan2(t.z, std::hypot(t.x, t.y)) / kRad;
  t.place.lon = std::atan2(t.y, t.x) / kRad;
}

int LocationSpreads::read(AppContext& ctx, const FindFilter& filter) {
  // The centre is the mean of the points on the unit sphere, which holds across the
  // antimeridian as a plain mean of the degrees would not.
  for (int pass = 0; pass < 2; ++pass) {
    FindPass finds(ctx.store, ctx.FINDS, ctx.FIN, filter, FIN_BY_LOCATION);
    while (finds.next()) {
      if (!has_position(ctx.FIN)) continue;
      const geo::LatLon p = position(ctx.FIN);
      for (Sum* s : {&places_[folded(ctx.FIN.LOCATION.view())], &whole_}) {
        if (pass == 0) {
          s->x += std::cos(p.lat * kRad) * std::cos(p.lon * kRad);
          s->y += std::cos(p.lat * kRad) * std::sin(p.lon * kRad);
          s->z += std::sin(p.lat * kRad);
          ++s->place.finds;
        } else {
          // The centre must be final by now, which is why the spread needs a pass of its own.
          s->place.spread_m = std::max(s->place.spread_m, geo::distance_m({s->place.lat, s->place.lon}, p));
        }
      }
    }
    ctx.FINDS.end_pass();
    if (finds.code() != kOk) return finds.code();
    if (pass == 0) {
      set_centre(whole_);
      for (auto& [name, t] : places_) set_centre(t);
    }
  }
  return kOk;
}

std::optional<PlaceSpread> LocationSpreads::of(std::string_view group) const {
  const auto it = places_.find(folded(group));
  if (it == places_.end() || it->second.place.finds == 0) return std::nullopt;
  return it->second.place;
}

std::optional<PlaceSpread> LocationSpreads::whole() const {
  if (whole_.place.finds == 0) return std::nullopt;
  return whole_.place;
}

std::string centre_text(const PlaceSpread& p) { return geo::decimal_text({p.lat, p.lon}); }

std::string spread_text(double metres) {
  char b[32];
  if (metres < 1000) std::snprintf(b, sizeof b, "%.0f m", metres);
  else if (metres < 100000) std::snprintf(b, sizeof b, "%.1f km", metres / 1000);
  else std::snprintf(b, sizeof b, "%.0f km", metres / 1000);
  return b;
}

}  // namespace dt::cli
