/*
 * Defines the groupings of the finds log as constant specs, each pointing at the key it goes by,
 * and hands them out as a list or by name.
 */
#include "finds/tallies.h"

#include "data/layouts.h"

namespace dt {

const TallySpec TALLY_MONTH{"month", "MONTH", "DATE", &FIN_BY_DATE, TallyShow::Month, "Month"};
const TallySpec TALLY_YEAR{"year", "MONTH", "DATE", &FIN_BY_DATE, TallyShow::Year, "Year", &TALLY_MONTH};
const TallySpec TALLY_LOCATION{"location", "LOCATION", "LOCATION", &FIN_BY_LOCATION, TallyShow::Text, "Location"};
const TallySpec TALLY_ITEM{"item", "FIND", "FIND", &FIN_BY_FIND, TallyShow::Text, "Item"};
const TallySpec TALLY_DETECTOR{"detector", "DETECTOR", "DETECTOR", &FIN_BY_DETECTOR, TallyShow::Text, "Detector"};
const TallySpec TALLY_DEPTH{"depth", "DEPTH", "DEPTH", &FIN_BY_DEPTH, TallyShow::Number, "Depth"};
const TallySpec TALLY_VALUE{"value", "VALUE", "VALUE", &FIN_BY_VALUE, TallyShow::Band, "Value"};

namespace {
// A new spec must be entered here too, or neither the list nor the lookup by name will show it.
const TallySpec* const kAll[] = {&TALLY_YEAR,     &TALLY_MONTH, &TALLY_LOCATION, &TALLY_ITEM,
                                 &TALLY_DETECTOR, &TALLY_DEPTH, &TALLY_VALUE};
}

std::span<const TallySpec* const> all_tallies() { return kAll; }

const TallySpec* tally_by_name(std::string_view name) {
  // Names must match exactly, including case.
  for (const TallySpec* t : kAll)
    if (name == t->name) return t;
  return nullptr;
}

}  // namespace dt
