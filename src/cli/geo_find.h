#pragma once
// A find with a position as the map exports carry it: the CSV columns of the finds as export
// writes them, the position, and the text forms of JSON and XML that carry them safely.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/app_context.h"
#include "runtime/store/layout.h"

namespace dt::cli {

struct GeoField {
  const char* label;  // the CSV header name: DATE, LOCATION, ...
  std::string text;   // UTF-8, as CSV export writes it; memo lines joined by "\n"
  bool number;        // DEPTH and VALUE: a number in JSON (empty text: null)
};

struct GeoFind {
  long record = 0;
  double lat = 0, lon = 0;  // WGS84 degrees
  double accuracy = 0;      // metres; 0 not known
  std::vector<GeoField> fields;
  std::string fixed_by, scheme_ref, status;                // trimmed, blank when not set
  const std::string& field(std::string_view label) const;  // "" when there is none
};

// The find in the buffer (its row as the store read it, and its record number) when it has a
// position; positions rounded to a grid of `precision` metres when that is above 0, and the
// accuracy then no finer than the grid. False (nothing filled) for a find without a position.
bool geo_find(const FinRecord& fin, const Row& row, long record, double precision, GeoFind& out);

// A JSON string in quotes. Besides the escapes JSON needs, < > & and the two line separators
// JavaScript once took as line ends go as \u escapes, so the text is also safe inside an HTML
// script block.
void append_json_string(std::string& out, std::string_view utf8);
// Text for XML content and attribute values in double quotes.
void append_xml_text(std::string& out, std::string_view utf8);
// Degrees to 1e-7 (about 1 cm).
void append_degrees(std::string& out, double degrees);
// A JSON number, or null when the text is empty.
void append_json_number(std::string& out, std::string_view text);

}  // namespace dt::cli
