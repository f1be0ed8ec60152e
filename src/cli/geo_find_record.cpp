/*
 * Fills a GeoFind from the record buffer and the store's row: the position, rounded if asked, then
 * the finds' CSV columns in their CSV order, then three texts that go beside them. The caller may
 * pass the same GeoFind again, so each text is cleared before it is filled.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cli/columns.h"
#include "cli/geo_find.h"
#include "runtime/geo/position.h"

namespace dt::cli {

bool geo_find(const FinRecord& fin, const Row& row, long record, double precision, GeoFind& out) {
  if (!has_position(fin)) return false;
  geo::LatLon p{fin.LATITUDE.as_double(), fin.LONGITUDE.as_double()};
  double accuracy = fin.ACCURACY.as_double();
  // With a grid of 100 m the accuracy becomes at least 70.7 m, also when it was 0 for not known; a
  // coarser stored one stays.
  if (precision > 0) {
    p = geo::round_to_grid(p, precision);
    // A point anywhere in the square reads as its centre: half the square's diagonal off at most.
    accuracy = std::max(accuracy, precision * 0.7071);
  }
  out.record = record;
  out.lat = p.lat;
  out.lon = p.lon;
  out.accuracy = accuracy;
  const CsvFile& finds = *csv_file("finds");
  // Looked up at the first call and kept: at[i] is the place in the row of CSV column i. This
  // holds as long as the column list stays the same while the program runs.
  static const std::vector<int> at = [&] {
    std::vector<int> v;
    for (const ColumnDef& c : finds.columns) v.push_back(FINDS_DAT.field_index(c.label));
    return v;
  }();
  out.fields.resize(finds.columns.size());
  for (std::size_t i = 0; i < finds.columns.size(); ++i) {
    const ColumnDef& c = finds.columns[i];
    GeoField& f = out.fields[i];
    f.label = c.label;
    f.number = c.kind == ColumnKind::Depth || c.kind == ColumnKind::Money;
    f.text.clear();
    export_field(c, row[static_cast<std::size_t>(at[i])], f.text);
    // The memo's lines as one text with line ends.
    if (c.kind == ColumnKind::Memo) std::erase(f.text, '\r');
  }
  for (auto [text, to] : {std::pair{fin.FIXED_BY.view(), &out.fixed_by},
                          {fin.SCHEME_REF.view(), &out.scheme_ref},
                          {fin.STATUS.view(), &out.status}}) {
    to->clear();
    export_text(text, *to);
  }
  return true;
}

}  // namespace dt::cli
