#pragma once
// The position last stored for a location: what a new position there is measured against.
#include <optional>
#include <string>

#include "finds/where_position.h"

namespace dt {

struct AppContext;

struct PlacedFind {
  long recno = 0;
  WherePoint point;
};

// Among the finds of `location` with a position other than the one in the FIN buffer, the
// latest by date (the last added on the same date); the FIN buffer is left as it was.
std::optional<PlacedFind> last_position_at(AppContext& ctx, const std::string& location);

}  // namespace dt
