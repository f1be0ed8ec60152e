#pragma once
// The tally screen of a browse (Ctrl+T, F3): the groups as rows laid out like the browse's
// own table, ordered by group, value or count, with a locator; Enter on a year opens its
// months over it.
#include "engine/browse.h"

namespace dt {

// Where the rows go: the browse's point bar (first row, column, width, rows, row step).
struct TallyRows {
  int top = 1, left = 1, width = 1, rows = 1, step = 1;
};

// True when Enter chose a group; its first entry's key value is then in `land`. A failed
// read shows the stop box once and ends the tally.
bool run_tally_screen(AppContext& ctx, RecordFile& file, void* buffer, const BrowseTally& tally, const TallyRows& rows,
                      FieldValue& land);

}  // namespace dt
