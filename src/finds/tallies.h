#pragma once
// The tallies of the six finds browses: each groups the log by its browse's first key
// component (the date by year, a year by month).
#include <span>
#include <string_view>

#include "engine/tally.h"

namespace dt {

extern const TallySpec TALLY_YEAR, TALLY_MONTH, TALLY_LOCATION, TALLY_ITEM, TALLY_DETECTOR, TALLY_DEPTH, TALLY_VALUE;

// By the command line's name ("location", "month"); nullptr when none is called so.
const TallySpec* tally_by_name(std::string_view name);
std::span<const TallySpec* const> all_tallies();

}  // namespace dt
