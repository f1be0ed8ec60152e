#pragma once
// The receiver's position now, from a running gpsd.
#include <optional>
#include <string>
#include <string_view>

namespace dt {

struct GpsFix {
  double lat = 0, lon = 0;           // WGS84 degrees
  std::optional<double> accuracy_m;  // horizontal error estimate, when the receiver gives one
};

struct GpsAnswer {
  std::optional<GpsFix> fix;
  std::string why;  // no fix: what stood in the way, for the user
};

// `where` is "host:port"; empty: DIGTALLY_GPSD, else localhost:2947. Waits at most `wait_ms`
// for a fix of at least two dimensions.
GpsAnswer gps_current_fix(std::string_view where = {}, int wait_ms = 1000);

}  // namespace dt
