#pragma once
// The name-and-address book browse as a row of the browse engine.
#include "engine/browse.h"

namespace dt {

extern const BrowseDef NAME_ADDRESS_BROWSE;

}  // namespace dt
