#include "cli/geo_find.h"

namespace dt::cli {

// Until the finds file stores positions, no find has one.
bool geo_find(const FinRecord&, const Row&, long, double, GeoFind&) { return false; }

}  // namespace dt::cli
