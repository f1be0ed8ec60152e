#pragma once
// The tally screen of a browse (Ctrl+T, F3): the groups as rows laid out like the browse's
// own table, ordered by group, value or count, with a locator; Enter on a year opens its
// months over it.
#include "engine/browse.h"
#include "runtime/screen/paged_list.h"

namespace dt {

// The rows go where the browse's own do (`area`, its point bar's). True when Enter chose a
// group; its first entry's key value is then in `land`. A failed read shows the stop box
// once and ends the tally.
bool run_tally_screen(AppContext& ctx, RecordFile& file, void* buffer, const BrowseTally& tally, const ListArea& area,
                      FieldValue& land);

}  // namespace dt
