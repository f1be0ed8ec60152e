#pragma once
// Dates are day numbers: days since 28 December 1800, so 1 January 1801 is day 4.
#include <cstdint>

namespace dt {

struct CivilDate {
  int year;
  int month;  // 1..12
  int day;    // 1..31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

bool valid_civil(int year, int month, int day);
// Day number of a calendar date (no validity check: call valid_civil first).
std::int32_t day_number(int year, int month, int day);
CivilDate civil_from_day(std::int32_t day_number);

}  // namespace dt
