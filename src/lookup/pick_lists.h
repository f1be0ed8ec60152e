#pragma once
// The four lookup pick-lists as rows of the browse engine.
#include "engine/browse.h"

namespace dt {

extern const BrowseDef SHO_LOC_BROWSE;
extern const BrowseDef SHO_FOUNDITM_BROWSE;
extern const BrowseDef SHO_UNITUSED_BROWSE;
extern const BrowseDef SHO_DEEPNESS_BROWSE;

}  // namespace dt
