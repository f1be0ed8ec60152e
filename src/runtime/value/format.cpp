/*
 * Turns day numbers and scaled integers into display text, and reads typed text back into the same
 * integers. The number formatters take digits from the unsigned magnitude, put the minus sign in
 * themselves and show asterisks when the digits or the width run out. The parsers answer 0 for
 * blank text and nullopt for text they refuse, so a caller has to tell those two apart. Typed
 * numbers pass one character at a time through a small reader that holds the digit limits.
 */
#include "runtime/value/format.h"
#include <algorithm>

#include <cstdio>

#include "runtime/value/date.h"
#include "runtime/value/trim.h"

namespace dt {
namespace {

std::string stars(int width) { return std::string(static_cast<std::size_t>(width > 0 ? width : 0), '*'); }

// Right-aligns `text` in `width`, or asterisks when it does not fit.
std::string right(const std::string& text, int width) {
  // A negative width cast to size_t would become a huge length, so it counts as 0 here.
  if (width < 0) width = 0;
  if (text.size() > static_cast<std::size_t>(width)) return stars(width);
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

// Magnitude as unsigned so INT64_MIN does not overflow.
std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
}

std::string digits_of(std::uint64_t v) { return std::to_string(v); }

std::string grouped(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes in wherever a multiple of three digits remains: "1234567" has 6 left at i = 1
    // and 3 left at i = 4, giving "1,234,567".
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Has no checks of its own: the text must be digits only and short enough for an int. parse_date
// tests both first, so four digits is the longest it passes.
int to_int(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::string format_date(std::int32_t day_number) {
  if (day_number == 0) return std::string(8, ' ');
  const CivilDate d = civil_from_day(day_number);
  int yy = d.year % 100;
  // The remainder of a negative year is negative in C++; adding 100 keeps the field at two digits
  // without a sign.
  if (yy < 0) yy += 100;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d/%02d/%02d", d.month, d.day, yy);
  return buf;
}

std::optional<DateOrder> date_order_named(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "mdy") return DateOrder::Mdy;
  if (lower == "dmy") return DateOrder::Dmy;
  if (lower == "ymd") return DateOrder::Ymd;
  return std::nullopt;
}

const char* date_order_text(DateOrder order) {
  switch (order) {
    case DateOrder::Dmy: return "day/month/year";
    case DateOrder::Ymd: return "year/month/day";
    default: return "month/day/year";
  }
}

std::optional<std::int32_t> parse_date(std::string_view text, std::int32_t today, bool year_first, DateOrder order) {
  text = trim(text, " \t");
  if (text.empty()) return 0;
  std::string_view parts[3];
  int count = 0;
  std::size_t start = 0;
  // Runs one step past the last character so that the end of the text closes the final part just
  // as a separator would.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '-' || text[i] == '.') {
      // Stops a fourth part, as in "1/5/92/", before it is written past the end of the array.
      if (count == 3) return std::nullopt;
      parts[count++] = trim(text.substr(start, i - start), " \t");
      start = i + 1;
    }
  }
  if (count != 3) return std::nullopt;
  for (auto p : parts)
    if (!all_digits(p)) return std::nullopt;
  // Put the parts in month, day, year order.
  if ((year_first && parts[0].size() == 4) || order == DateOrder::Ymd) std::rotate(parts, parts + 1, parts + 3);
  else if (order == DateOrder::Dmy) std::swap(parts[0], parts[1]);
  // Checked after the reordering, so four digits can stand only in the year's place.
  if (parts[0].size() > 2 || parts[1].size() > 2) return std::nullopt;
  const std::size_t ylen = parts[2].size();
  if (ylen != 1 && ylen != 2 && ylen != 4) return std::nullopt;
  const int month = to_int(parts[0]);
  const int day = to_int(parts[1]);
  int year = to_int(parts[2]);
  if (ylen <= 2) {
    // A find is never in the future: the latest such year up to this one.
    const int now = civil_from_day(today).year;
    // Tries the current century first, then steps back one. With today in 2027, "27" gives 2027
    // while "28" gives 2028 and so 1928. Only years are compared, not the month and day.
    year += (now / 100) * 100;
    if (year > now) year -= 100;
  }
  if (!valid_civil(year, month, day)) return std::nullopt;
  const std::int32_t n = day_number(year, month, day);
  if (n < 1) return std::nullopt;  // 0 means "no date"; earlier days are outside the calendar
  return n;
}

std::string format_number(std::int64_t value, int width) {
  std::string s = digits_of(magnitude(value));
  if (value < 0) s.insert(s.begin(), '-');
  return right(s, width);
}

std::string format_zero_filled(std::int64_t value, int width) {
  std::string s = digits_of(magnitude(value));
  // The minus sign takes one place of the width, so -5 in width 3 has room for two digits and
  // shows as "-05".
  const int room = value < 0 ? width - 1 : width;
  if (room < 1 || s.size() > static_cast<std::size_t>(room)) return stars(width);
  s.insert(0, static_cast<std::size_t>(room) - s.size(), '0');
  if (value < 0) s.insert(s.begin(), '-');
  return s;
}

std::string format_grouped(std::int64_t value, int width, int max_digits) {
  const std::string d = digits_of(magnitude(value));
  // The limit counts digits without commas; right() then checks the grouped text, sign included,
  // against the width.
  if (d.size() > static_cast<std::size_t>(max_digits)) return stars(width);
  std::string s = grouped(d);
  if (value < 0) s.insert(s.begin(), '-');
  return right(s, width);
}

std::string format_money(std::int64_t cents, int width, int max_int_digits, bool groups) {
  // Splitting the magnitude keeps the sign out of both halves: -1205 becomes 12 and 5, and the two
  // separate decimal digits make it "-$12.05" rather than "-$12.5".
  const std::uint64_t m = magnitude(cents);
  const std::string whole = digits_of(m / 100);
  if (whole.size() > static_cast<std::size_t>(max_int_digits)) return stars(width);
  const unsigned frac = static_cast<unsigned>(m % 100);
  std::string s = (cents < 0 ? "-$" : "$") + (groups ? grouped(whole) : whole) + '.';
  s += static_cast<char>('0' + frac / 10);
  s += static_cast<char>('0' + frac % 10);
  return right(s, width);
}

std::string format_phone(std::int64_t number) {
  // This range keeps the first group at three digits or fewer, so the text is exactly 12
  // characters and fits the buffer.
  if (number < 0 || number > 9'999'999'999LL) return stars(12);
  char buf[16];
  const long long n = number;
  std::snprintf(buf, sizeof buf, "%03lld-%03lld-%04lld", n / 10'000'000, n / 10'000 % 1000, n % 10'000);
  return buf;
}

namespace {

// A number read a character at a time: false at the first that cannot belong to it.
struct NumberReader {
  int places, max_int_digits;
  bool allow_negative;
  bool negative = false, point = false, any_digit = false;
  int int_digits = 0;  // significant: leading zeros do not count
  int frac_digits = 0;
  // All digits taken so far with the point left out: after "3.5" this is 35 and frac_digits is 1.
  std::int64_t value = 0;

  bool digit(char c) {
    any_digit = true;
    if (point) {
      if (++frac_digits > places) return false;
    } else if (value != 0 || c != '0') {
      // The cap of 15 holds whatever max_int_digits allows, which leaves room in 64 bits for a few
      // decimals.
      if (++int_digits > max_int_digits || int_digits > 15) return false;
    }
    value = value * 10 + (c - '0');
    return true;
  }
  bool take(char c) {
    if (c == '$' || c == ',') return true;
    if (c >= '0' && c <= '9') return digit(c);
    if (c == '-') {
      // A minus counts only before the first digit or point, though "$" may come ahead of it, as
      // in "$-5".
      if (!allow_negative || negative || any_digit || point) return false;
      return negative = true;
    }
    if (c == '.' && !point) return point = true;
    return false;
  }
};

}  // namespace

std::optional<std::int64_t> parse_number(std::string_view text, int places, int max_int_digits, bool allow_negative) {
  NumberReader n{places, max_int_digits, allow_negative};
  for (const char c : trim(text, " \t"))
    if (!n.take(c)) return std::nullopt;
  if (!n.any_digit) {
    // A lone "-" or "." was meant as a number but has no digits, so it is refused instead of read
    // as 0.
    if (n.negative || n.point) return std::nullopt;
    return 0;  // blank (or only "$" and ",")
  }
  // Fills up the decimals not typed: "3.5" with places 2 goes from 35 to 350.
  for (int i = n.frac_digits; i < places; ++i) n.value *= 10;
  return n.negative ? -n.value : n.value;
}

std::optional<std::int64_t> parse_phone(std::string_view text) {
  std::int64_t value = 0;
  int digits = 0;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '\t') continue;
    if (c < '0' || c > '9') return std::nullopt;
    // Leading zeros count towards the ten here, unlike in parse_number.
    if (++digits > 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace dt
