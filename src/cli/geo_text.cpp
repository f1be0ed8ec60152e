/*
 * Finds a field by its label and puts texts and numbers into the forms JSON and XML take. The
 * append functions add to the caller's string and never clear it, so a document grows by calling
 * them in turn.
 */
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/geo_find.h"

namespace dt::cli {

const std::string& GeoFind::field(std::string_view label) const {
  // Static, so the reference returned for an unknown label stays valid after the call.
  static const std::string none;
  for (const GeoField& f : fields)
    if (label == f.label) return f.text;
  return none;
}

void append_json_string(std::string& out, std::string_view utf8) {
  out += '"';
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Unsigned, as a signed char would make bytes from 0x80 up negative and send them into the
    // escape for control characters.
    const auto c = static_cast<unsigned char>(utf8[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    // U+2028 and U+2029 (E2 80 A8/A9).
    const bool separator = c == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xA8;
    if (separator) {
      out += utf8[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Two here and one from the loop step over all three bytes.
      i += 2;
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void append_xml_text(std::string& out, std::string_view utf8) {
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

// 5e-8 is half of the seventh decimal, so -0.00000004 prints as 0.0000000 without a sign.
void append_degrees(std::string& out, double degrees) {
  char b[32];
  // -0.0000000 would read back the same, but looks odd.
  const double d = std::fabs(degrees) < 5e-8 ? 0.0 : degrees;
  const int n = std::snprintf(b, sizeof b, "%.7f", d);
  out.append(b, static_cast<std::size_t>(n));
}

// The text goes in as it is, without quotes, so it must already be a valid JSON number.
void append_json_number(std::string& out, std::string_view text) {
  if (text.empty()) out += "null";
  else out += text;
}

}  // namespace dt::cli
