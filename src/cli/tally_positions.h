#pragma once
// `tally --by location --positions`: where each location's finds lie, their centre and how
// far the farthest lies from it.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cli/find_filter.h"
#include "data/app_context.h"

namespace dt::cli {

struct PlaceSpread {
  double lat = 0, lon = 0;  // the centre, WGS84 degrees
  double spread_m = 0;      // the farthest find from the centre
  long finds = 0;           // with a position
};

class LocationSpreads {
 public:
  // Two passes over the finds the filter keeps, FINDS.DAT open; the store's code.
  int read(AppContext& ctx, const FindFilter& filter);
  // A tally line's group (code page 437, as the tally holds it); empty when none of its finds
  // has a position.
  std::optional<PlaceSpread> of(std::string_view group) const;
  std::optional<PlaceSpread> whole() const;

 private:
  struct Sum {
    double x = 0, y = 0, z = 0;
    PlaceSpread place;
  };
  static void set_centre(Sum& t);
  std::map<std::string, Sum> places_;
  Sum whole_;
};

// "52.205310, 0.121820" and "350 m" / "2.4 km".
std::string centre_text(const PlaceSpread& p);
std::string spread_text(double metres);

}  // namespace dt::cli
