#pragma once
// digtally report findspots and report labels: the one place besides the exports where a
// find's position is printed. The findspot report is for the landowner and the finds liaison
// officer (a location's finds in date order with grid reference, depth, value, scheme
// reference and status, a map and totals); labels go in the finds' bags, 8 a page.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "runtime/geo/position.h"
#include "runtime/print/findspot_pdf.h"
#include "runtime/print/page_format.h"
#include "runtime/value/local_style.h"

namespace dt {
struct AppContext;
struct FinRecord;
}  // namespace dt

namespace dt::cli {

// A find as these pages show it: text in UTF-8, fields padded as stored.
struct SpotFind {
  long recno = 0;
  std::int32_t day = 0;
  std::string location, item;  // trimmed
  std::int64_t depth = 0, cents = 0;
  std::optional<geo::LatLon> pos;
  std::string scheme_ref, status;  // trimmed
};

// The pages, from finds already in date order; `location` names them in the title.
FindspotSheet findspot_sheet(const std::vector<SpotFind>& finds, const std::string& location, const LocalStyle& style);
std::string findspot_text(const FindspotSheet& sheet);
std::vector<std::vector<std::string>> bag_labels(const std::vector<SpotFind>& finds);
std::string labels_text(const std::vector<std::vector<std::string>>& labels);

struct SpotRequest {
  bool labels = false;
  std::function<bool(const FinRecord&)> keeps;  // the finds asked for
  std::string location;                         // --location as typed, empty when not given
  PrintFormat format = PrintFormat::Text;
  Paper paper = Paper::A4;
  std::string output;  // -o
};

// Reads the finds and writes the report or the labels; an exit status.
int run_findspot_report(AppContext& ctx, const SpotRequest& r, const Streams& io);

}  // namespace dt::cli
