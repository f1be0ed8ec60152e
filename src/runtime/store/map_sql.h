#pragma once
// The map's kept counts as SQL: records with positions counted per cell at a few zooms
// (runtime/map/map_grid.h numbers the cells the same way), kept by triggers on the companion table
// in the write's own transaction, as the tallies are. A draw at a kept zoom, or one a little
// coarser, reads these; a finer one counts the positions themselves through an index on
// latitude and longitude. Only built-in SQL (the math functions included), so the plain
// shells can still write the files. Each engine's triggers come from its own subclass.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/store/layout.h"

namespace dt {

class SqlDialect;
struct SchemaObject;

class MapSql {
 public:
  // The zooms kept (cells of 1.5 km, 190 m, 24 m at 52 N): a draw at zoom z reads the first
  // kept one at or above it, or counts the positions when none is. A finer level (3 m cells)
  // would be most of the table's rows, for views the index counts in well under a millisecond.
  static constexpr int kKept[] = {14, 17, 20};
  static int kept_zoom(int zoom);  // 0: none

  MapSql(const SqlDialect& dialect, const FileDef& def) : d_(dialect), def_(def) {}
  MapSql(const MapSql&) = delete;
  MapSql& operator=(const MapSql&) = delete;
  virtual ~MapSql() = default;

  bool enabled() const { return def_.map != nullptr && def_.companion != nullptr; }
  std::string table_name() const;  // as the catalogue names the kept counts
  std::vector<SchemaObject> objects() const;
  std::vector<std::string> fill() const;
  // Kept counts at the kept zoom, summed `factor` to a side: binds the kept zoom, factor,
  // then the box in kept cells (x0, x1, y0, y1). Columns x, y, n at the draw's zoom.
  std::string kept_sql() const;
  // The positions counted per cell: binds latitude and longitude bounds (scaled, low then
  // high), then 2^zoom and 2^(zoom-2). Columns x, y, n.
  std::string direct_sql() const;
  // The record numbers of one cell: binds as direct_sql, then the cell's x and y.
  std::string records_sql() const;
  // The kept counts as the positions make them, each row (zoom, x, y, n).
  std::string recount_sql() const;

 protected:
  virtual std::string real(const std::string& e) const = 0;     // as a double
  virtual std::string integer(const std::string& e) const = 0;  // floor to a bigint
  virtual std::vector<SchemaObject> triggers() const = 0;

  std::string rel() const;        // the kept counts as statements name them
  std::string positions() const;  // the companion table as statements name it
  std::string col(const char* label) const;
  // Whether a row (qualified by q: "NEW.", "p.") has a position (the index's condition: a
  // second range on latitude beside a query's own would be a choice the planner can get
  // wrong), and whether it is drawn: inside the square of the Mercator plane too. A query's
  // bounds lie inside the square, so it needs only the first.
  std::string placed(const std::string& q) const;
  std::string drawn(const std::string& q) const;
  // A row's cell at a zoom: `xm` is 2^zoom, `ym` 2^(zoom-2), as SQL.
  std::string cell_x(const std::string& q, const std::string& xm) const;
  std::string cell_y(const std::string& q, const std::string& ym) const;
  // The kept zooms as a VALUES list: columns 1-3 are the zoom, 2^zoom, 2^(zoom-2).
  static std::string levels();
  // (zoom, x, y, count) of the rows of `from` (aliased p) at every kept zoom.
  std::string counted(const std::string& from, const std::string& q) const;

  const SqlDialect& d_;
  const FileDef& def_;
};

std::unique_ptr<MapSql> sqlite_map_sql(const SqlDialect& dialect, const FileDef& def);
std::unique_ptr<MapSql> pg_map_sql(const SqlDialect& dialect, const FileDef& def);

}  // namespace dt
