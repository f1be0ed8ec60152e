/*
 * Reads a time by fixed column positions, checks its ranges, and leaves the calendar arithmetic to
 * timegm and gmtime_r, so an offset that crosses midnight or a year end carries into the date. One
 * digit reader serves both directions of parsing, and accepted input is written back through
 * utc_text, which gives it a single form.
 */
#include "runtime/value/utc_time.h"

#include <ctime>

#include "runtime/value/date.h"

namespace dt {
namespace {

// Digits at s[at..at+n) as a number; false when any is not a digit.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  // Tested before any indexing, so callers may ask for a field beyond the end of a short text.
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// The zone's offset in seconds east of UTC from `rest` ("Z", "+01:00", "-0500", ""); false
// when it is none of these.
bool zone_offset(std::string_view rest, std::int64_t& east) {
  east = 0;
  if (rest.empty() || rest == "Z" || rest == "z") return true;
  if (rest[0] != '+' && rest[0] != '-') return false;
  int h = 0, m = 0;
  if (!digits(rest, 1, 2, h)) return false;
  std::size_t at = 3;
  if (at < rest.size() && rest[at] == ':') ++at;
  // Minutes may be missing: "+05" leaves m at 0, while "+0530" gives 5 * 3600 + 30 * 60 = 19800.
  if (at < rest.size() && !digits(rest, at, 2, m)) return false;
  if (at < rest.size() && at + 2 != rest.size()) return false;
  if (h > 14 || m > 59) return false;
  east = (rest[0] == '-' ? -1 : 1) * (h * 3600 + m * 60);
  return true;
}

}  // namespace

std::optional<std::string> utc_time_text(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  // The length test stands before the first direct index, which keeps s[4] to s[16] in range.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
    return std::nullopt;
  if (!valid_civil(y, mo, d) || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const std::size_t from = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    // A point needs at least one digit after it. The fraction is dropped, not rounded.
    if (at == from) return std::nullopt;
  }
  std::int64_t east = 0;
  if (!zone_offset(s.substr(at), east)) return std::nullopt;
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = sec == 60 ? 59 : sec;  // a leap second as the one before
  // East of UTC is ahead of it, hence the subtraction: 2026-05-03T00:30:00+01:00 becomes
  // 2026-05-02T23:30:00Z.
  return utc_text(static_cast<std::int64_t>(timegm(&t)) - east);
}

std::int64_t utc_seconds(std::string_view utc) {
  std::tm t{};
  int v = 0;
  if (digits(utc, 0, 4, v)) t.tm_year = v - 1900;
  if (digits(utc, 5, 2, v)) t.tm_mon = v - 1;
  if (digits(utc, 8, 2, v)) t.tm_mday = v;
  if (digits(utc, 11, 2, v)) t.tm_hour = v;
  if (digits(utc, 14, 2, v)) t.tm_min = v;
  if (digits(utc, 17, 2, v)) t.tm_sec = v;
  return static_cast<std::int64_t>(timegm(&t));
}

std::string utc_text(std::int64_t seconds) {
  const auto s = static_cast<std::time_t>(seconds);
  std::tm t{};
  gmtime_r(&s, &t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &t);
  return buf;
}

}  // namespace dt
