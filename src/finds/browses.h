#pragma once
// The six browses of the find log, one per key of FINDS.DAT, as rows of the browse engine.
#include "engine/browse.h"

namespace dt {

extern const BrowseDef SHO_DATE_BROWSE;
extern const BrowseDef SHO_LOCATION_BROWSE;
extern const BrowseDef SHO_FIND_BROWSE;
extern const BrowseDef SHO_DETECTOR_BROWSE;
extern const BrowseDef SHO_DEPTH_BROWSE;
extern const BrowseDef SHOW_VALUE_BROWSE;
extern const BrowseDef SEARCH_FINDS_BROWSE;  // the results of Ctrl+F

}  // namespace dt
