#pragma once
// The findspot report and the bag labels as PDF pages: lines of monospaced text (so pdftotext
// gives them back as they were laid out) and, on the report's first page, a map of the finds'
// dots with a scale bar and a north arrow drawn with cairo.
#include <string>
#include <vector>

#include "runtime/print/page_format.h"

namespace dt {

struct SheetPoint {
  double east_m = 0, north_m = 0;  // from the map's centre
};

struct FindspotSheet {
  std::string title;                // the document's title and the first line of its first page
  std::vector<std::string> intro;   // under the title
  std::string heading;              // the table's column heading, on every page
  std::vector<std::string> rows;    // one a find
  std::vector<std::string> totals;  // after the last row
  std::vector<SheetPoint> points;   // the map's dots; none: `no_map` stands in its place
  double half_m = 0;                // the map shows this far from its centre each way
  std::string no_map;
};

// A round length (1, 2 or 5 times a power of ten metres) near a quarter of `across_m`.
double scale_bar_m(double across_m);
// "250 m", "2 km", "1.5 km".
std::string length_text(double metres);

// The PDF; empty (and `why`) when the font is missing or cairo fails.
std::string findspot_pdf(const FindspotSheet& sheet, Paper paper, std::string& why);

// Labels of a few lines each, 8 a page (2 across, 4 down), cut lines between them.
std::string labels_pdf(const std::vector<std::vector<std::string>>& labels, const std::string& title, Paper paper,
                       std::string& why);

}  // namespace dt
