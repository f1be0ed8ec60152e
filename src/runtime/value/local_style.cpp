/*
 * Builds the display style from two settings, each judged on its own, so a bad value for one does
 * not disturb the other.
 */
#include "runtime/value/local_style.h"

#include <cstdlib>
#include <string_view>

namespace dt {

LocalStyle local_style(const char* dates, const char* money, std::string& problem) {
  LocalStyle s;
  problem.clear();
  // A string_view must not be built from a null pointer, which is what getenv gives for an unset
  // variable.
  const std::string_view d = dates ? dates : "", m = money ? money : "";
  if (const auto order = date_order_named(d)) s.dates = *order;
  else if (!d.empty()) problem = "DIGTALLY_DATES=" + std::string(d) + " is not mdy, dmy or ymd: dates show month first";
  // "£" typed in a UTF-8 terminal, or its Latin-1 byte; code page 437 keeps it at 0x9C.
  if (m == "\xC2\xA3" || m == "\xA3") s.money_sign = '\x9C';
  else if (m == "none") s.money_sign = 0;
  else if (!m.empty() && m != "$") {
    // Both settings can be wrong at once; the second message joins the first.
    if (!problem.empty()) problem += "; ";
    problem += "DIGTALLY_MONEY=" + std::string(m) + " is not $, \xC2\xA3 or none: money shows $";
  }
  return s;
}

LocalStyle local_style_from_env(std::string& problem) {
  return local_style(std::getenv("DIGTALLY_DATES"), std::getenv("DIGTALLY_MONEY"), problem);
}

}  // namespace dt
