#pragma once
// The map of a browse (F5): the file's records with positions counted per cell of the screen,
// the cursor on a cell; Enter lists the cell's records in another browse (its Enter opens one),
// Esc goes back. The window is 24 rows, so a terminal one row short shows all of it.
#include <optional>
#include <span>

#include "engine/key_table.h"
#include "runtime/map/map_grid.h"

namespace dt {

struct AppContext;
class RecordFile;
struct BrowseDef;

struct MapDef {
  RecordFile AppContext::*file;
  const BrowseDef* list;  // the records of one cell, run with the file picked down to them
  // The grid reference of a point for the bottom row, beside its decimal degrees; null: none.
  std::string (*grid_text)(MapPoint) = nullptr;
};

// Opens on `centre` (the highlighted record's position); without one, on the busiest area.
void run_map(AppContext& ctx, const MapDef& def, std::optional<MapPoint> centre);

}  // namespace dt
