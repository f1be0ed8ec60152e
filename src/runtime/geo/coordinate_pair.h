#pragma once
// A latitude and a longitude written out: decimal degrees, degrees-minutes-seconds or
// degrees and decimal minutes, signed or with N/S/E/W before or after each.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/geo/position.h"

namespace dt::geo {

struct CoordinatePair {
  LatLon pos;
  std::string_view form;  // "decimal", "dms", "ddm"
};

struct CoordinatePairResult {
  std::optional<CoordinatePair> value;
  std::string error;  // set when the text is a pair with a fault; both empty: not a pair at all
};

CoordinatePairResult read_coordinate_pair(std::string_view text);

// A number in a message: as few places as it needs, up to eight.
std::string number_text(double v);

}  // namespace dt::geo
