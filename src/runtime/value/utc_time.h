#pragma once
// Times as GPS files and the waypoint store keep them: UTC text "YYYY-MM-DDTHH:MM:SSZ".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dt {

// An ISO-8601 time ("2026-05-03T10:15:30Z", fractions of a second, "+01:00" offsets, a
// space for the T) as UTC "YYYY-MM-DDTHH:MM:SSZ"; nullopt when it is none. A time without
// zone counts as UTC, as GPX has it.
std::optional<std::string> utc_time_text(std::string_view iso);
// Seconds since 1970 of a text utc_time_text made.
std::int64_t utc_seconds(std::string_view utc);
std::string utc_text(std::int64_t seconds);

}  // namespace dt
