// Stand-in for src/runtime/value/format.cpp while that file is being written elsewhere, so
// the screen tests link. Delete this file once format.cpp is in the tree.
#include <cstdlib>
#include <string>

#include "runtime/value/date.h"
#include "runtime/value/format.h"

namespace dt {

namespace {
// Turns stored integers (day numbers, counts, cents, phone numbers) into fixed-width text and
// parses typed text back into them. The formatters build their digits first and pad on the left; a
// number too large for its field comes out as a row of asterisks instead of being cut. The parsers
// return nullopt for text they reject, while blank text gives 0. No state is kept between calls.
std::string fit(std::string s, int width) {
  if (static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}
// Expects bare digits, since a minus sign would be counted as one; callers add the sign
// afterwards. A comma goes in wherever a multiple of three digits remains: 1234567 gets one before
// index 1 and one before index 4, giving 1,234,567.
std::string group(std::string digits) {
  std::string out;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[static_cast<std::size_t>(i)]);
  }
  return out;
}
std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}
}  // namespace

std::string format_date(std::int32_t n) {
  // Day 0 stands for no date and prints as eight blanks, the width of 12/23/26; parse_date maps
  // blank text back to 0.
  if (n == 0) return std::string(8, ' ');
  const CivilDate d = civil_from_day(n);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d/%02d/%02d", d.month, d.day, ((d.year % 100) + 100) % 100);
  return buf;
}

std::optional<std::int32_t> parse_date(std::string_view text, std::int32_t today) {
  const std::string t = trim(text);
  if (t.empty()) return 0;
  int part[3] = {0, 0, 0}, len[3] = {0, 0, 0}, k = 0;
  char sep = 0;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      // Four digits per part at most, which also keeps the int from overflowing.
      if (len[k] >= 4) return std::nullopt;
      part[k] = part[k] * 10 + (c - '0');
      ++len[k];
    } else if (c == '/' || c == '-' || c == '.') {
      if (sep && c != sep) return std::nullopt;
      sep = c;
      // A third separator must return here, before k = 3 could index past the arrays.
      if (len[k] == 0 || ++k > 2) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (k != 2 || len[2] == 0 || len[2] == 3) return std::nullopt;
  int year = part[2];
  if (len[2] <= 2) {
    const int last = civil_from_day(today).year + 20;
    // Picks the latest year not after last that ends in the typed digits. With today in 2026, last
    // is 2046: 46 gives 2046, 47 gives 1947 and 92 gives 2046 - 54 = 1992.
    year = last - ((last - year) % 100 + 100) % 100;
  }
  if (!valid_civil(year, part[0], part[1])) return std::nullopt;
  return day_number(year, part[0], part[1]);
}

std::string format_number(std::int64_t v, int width) { return fit(std::to_string(v), width); }

std::string format_zero_filled(std::int64_t v, int width) {
  std::string s = std::to_string(v < 0 ? -v : v);
  if (static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - s.size(), '0') + s;
}

std::string format_grouped(std::int64_t v, int width, int max_digits) {
  std::string d = std::to_string(v < 0 ? -v : v);
  if (static_cast<int>(d.size()) > max_digits) return std::string(static_cast<std::size_t>(width), '*');
  return fit((v < 0 ? "-" : "") + group(d), width);
}

std::string format_money(std::int64_t cents, int width, int max_int_digits, bool groups) {
  // Splitting the magnitude keeps the remainder positive: -5 cents becomes -$0.05.
  const std::int64_t a = cents < 0 ? -cents : cents;
  std::string whole = std::to_string(a / 100);
  if (static_cast<int>(whole.size()) > max_int_digits) return std::string(static_cast<std::size_t>(width), '*');
  char frac[4];
  std::snprintf(frac, sizeof frac, "%02d", static_cast<int>(a % 100));
  return fit(std::string(cents < 0 ? "-" : "") + "$" + (groups ? group(whole) : whole) + "." + frac, width);
}

std::string format_phone(std::int64_t number) {
  if (number < 0 || number > 9999999999LL) return std::string(12, '*');
  char buf[16];
  const long long n = number;
  // Leading zeros keep the three groups in place: 5551234 prints as 000-555-1234.
  std::snprintf(buf, sizeof buf, "%03lld-%03lld-%04lld", n / 10000000, n / 10000 % 1000, n % 10000);
  return buf;
}

std::optional<std::int64_t> parse_number(std::string_view text, int places, int max_int_digits, bool allow_negative) {
  const std::string t = trim(text);
  std::int64_t v = 0;
  int ints = 0, decs = 0;
  bool point = false, neg = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '$' || c == ',') continue;
    // The minus counts only as the first character after trimming, so -$5 can pass but $-5 is
    // rejected.
    if (c == '-' && i == 0 && allow_negative) { neg = true; continue; }
    if (c == '.') { if (point || places == 0) return std::nullopt; point = true; continue; }
    if (c < '0' || c > '9') return std::nullopt;
    if (point) { if (++decs > places) return std::nullopt; } else if (++ints > max_int_digits) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  // Scales for decimals not typed: with two places, 1,234.5 has collected 12345 and becomes
  // 123450.
  for (int i = decs; i < places; ++i) v *= 10;
  return neg ? -v : v;
}

std::optional<std::int64_t> parse_phone(std::string_view text) {
  std::int64_t v = 0;
  int n = 0;
  for (char c : text) {
    if (c == '-' || c == ' ' || c == '(' || c == ')') continue;
    // Ten digits at most keeps the result within what format_phone can print; fewer are accepted.
    if (c < '0' || c > '9' || ++n > 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace dt
