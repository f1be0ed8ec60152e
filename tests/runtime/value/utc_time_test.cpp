// Times of GPS files and waypoints to UTC text: zones, fractions, the calendar's edges.
#include "runtime/value/utc_time.h"

#include <gtest/gtest.h>

namespace dt {
namespace {

TEST(UtcTime, IsoTimesBecomeUtcText) {
  // A zone offset is subtracted: 01:15:30+02:00 becomes 23:15:30 of the day before, and -01:00 can
  // carry into the next year. Without a zone the time is taken as UTC. Fractions are dropped, not
  // rounded, and seconds are required.
  const std::pair<const char*, const char*> cases[] = {
      {"2026-05-03T10:15:30Z", "2026-05-03T10:15:30Z"},
      {"2026-05-03T10:15:30.250Z", "2026-05-03T10:15:30Z"},
      {"2024-05-04T11:11:12.5+01:00", "2024-05-04T10:11:12Z"},
      {"2026-05-03 10:15:30", "2026-05-03T10:15:30Z"},
      {"2024-02-29T00:00:00", "2024-02-29T00:00:00Z"},
      {"2026-05-03T01:15:30+02:00", "2026-05-02T23:15:30Z"},
      {"2024-12-31T23:30:00-01:00", "2025-01-01T00:30:00Z"},
      {"2026-12-31T23:30:00-0100", "2027-01-01T00:30:00Z"},
      {"2026-02-30T10:00:00Z", ""},
      {"2023-02-29T00:00:00Z", ""},
      {"2024-05-04", ""},
      {"2026-05-03T10:15Z", ""},
      {"2026-05-03T10:15:30+2", ""},
      {"yesterday", ""},
      {"2026-05-03T24:00:00Z", ""},
  };
  // A refused time has no value; value_or turns that into the empty text the table uses for
  // refusals.
  for (const auto& [in, want] : cases) EXPECT_EQ(utc_time_text(in).value_or(""), want) << in;
  // Goes through the count of seconds and back, just past a year's end.
  EXPECT_EQ(utc_text(utc_seconds("2027-01-01T00:30:00Z")), "2027-01-01T00:30:00Z");
}

}  // namespace
}  // namespace dt
