#pragma once
// The position last stored for a location: what a new position there is measured against.
#include <optional>
#include <string>

#include "finds/where_position.h"

namespace dt {

struct AppContext;
struct FinRecord;

// The position a find's buffer holds (has_position tells whether it holds one).
WherePoint stored_point(const FinRecord& f);

struct PlacedFind {
  long recno = 0;
  WherePoint point;
};

// Among the finds of `location` with a position other than the one in the FIN buffer, the
// latest by date; the FIN buffer and the file's current record are left as they were.
// Record number 0: not known (too many finds there without a position to look through).
std::optional<PlacedFind> last_position_at(AppContext& ctx, const std::string& location);

}  // namespace dt
