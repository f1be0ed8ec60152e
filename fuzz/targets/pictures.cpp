// The date, number, money and phone pictures: what a user types at an entry field, and
// what a damaged file may hand the formatters. A parsed value must print in its picture and
// read back as the same value.
#include <cstdint>
#include <string>

#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "targets.h"

namespace dt::fuzz {

namespace {

bool only_stars(const std::string& s) { return !s.empty() && s.find_first_not_of('*') == std::string::npos; }

std::int64_t pow10(int n) {
  std::int64_t v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

}  // namespace

void date_picture(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // The clock gives a real date; stored dates may be anything a LONG holds.
  static const std::int32_t lo = day_number(1900, 1, 1), hi = day_number(2199, 12, 31);
  const std::int32_t today = lo + static_cast<std::int32_t>(in.u32() % static_cast<std::uint32_t>(hi - lo + 1));
  const auto stored = static_cast<std::int32_t>(in.u32());
  fuzz_check(format_date(stored).size() == 8, "a stored date prints in 8 characters");

  const std::string_view typed = in.rest();
  const auto parsed = parse_date(typed, today);
  if (!parsed) return;
  fuzz_check(*parsed >= 0, "a typed date is never before the calendar");
  const std::string shown = format_date(*parsed);
  fuzz_check(shown.size() == 8, "a typed date prints in 8 characters");
  if (*parsed == 0) {
    fuzz_check(shown == std::string(8, ' '), "no date shows blank");
    return;
  }
  const CivilDate c = civil_from_day(*parsed);
  fuzz_check(valid_civil(c.year, c.month, c.day), "a typed date is a real date");
  fuzz_check(day_number(c.year, c.month, c.day) == *parsed, "day numbers and calendar dates agree");
  const int last = civil_from_day(today).year;  // a two-digit year is never after this one
  if (c.year > last - 100 && c.year <= last) {
    const auto again = parse_date(shown, today);
    fuzz_check(again && *again == *parsed, "a shown date reads back as itself");
  }
}

void number_picture(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t shape = in.byte();
  const int places = shape & 3;               // the forms use 0 and 2
  const int max_int = 1 + (shape >> 2) % 15;  // up to what a DECIMAL(15,p) holds
  const bool negative_ok = shape & 0x80;
  const int width = static_cast<int>(in.byte() % 24);
  const auto stored = static_cast<std::int64_t>(in.u64());

  // Any stored value prints in exactly the width of its picture.
  fuzz_check(format_number(stored, width).size() == static_cast<std::size_t>(width), "number width");
  fuzz_check(format_zero_filled(stored, width).size() == static_cast<std::size_t>(width), "zero-filled width");
  fuzz_check(format_grouped(stored, width, max_int).size() == static_cast<std::size_t>(width), "grouped width");
  fuzz_check(format_money(stored, width, max_int, shape & 0x40).size() == static_cast<std::size_t>(width),
             "money width");

  const auto parsed = parse_number(in.rest(), places, max_int, negative_ok);
  if (!parsed) return;
  const std::int64_t limit = pow10(max_int + places);
  fuzz_check(*parsed > -limit && *parsed < limit, "a typed number fits its digits");
  fuzz_check(negative_ok || *parsed >= 0, "no minus where none is allowed");

  // What the field shows reads back as the value it holds.
  const int shown_width = max_int + places + 8;
  if (places == 2) {
    for (bool groups : {false, true}) {
      const std::string money = format_money(*parsed, shown_width, max_int, groups);
      fuzz_check(!only_stars(money), "a typed amount fits its money picture");
      const auto again = parse_number(money, 2, max_int, true);
      fuzz_check(again && *again == *parsed, "a shown amount reads back as itself");
    }
  }
  if (places == 0) {
    const std::string n = format_number(*parsed, shown_width);
    const auto again = parse_number(n, 0, max_int, true);
    fuzz_check(again && *again == *parsed, "a shown number reads back as itself");
    const std::string g = format_grouped(*parsed, shown_width, max_int);
    const auto again_g = parse_number(g, 0, max_int, true);
    fuzz_check(again_g && *again_g == *parsed, "a shown total reads back as itself");
  }
}

void phone_picture(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const auto stored = static_cast<std::int64_t>(in.u64());
  const std::string s = format_phone(stored);
  fuzz_check(s.size() == 12, "a stored phone number prints in 12 characters");
  const auto parsed = parse_phone(in.rest());
  if (!parsed) return;
  fuzz_check(*parsed >= 0 && *parsed <= 9'999'999'999LL, "a typed phone number has at most ten digits");
  const std::string shown = format_phone(*parsed);
  fuzz_check(shown.size() == 12 && shown[3] == '-' && shown[7] == '-', "a typed phone number shows 3-3-4");
  const auto again = parse_phone(shown);
  fuzz_check(again && *again == *parsed, "a shown phone number reads back as itself");
}

}  // namespace dt::fuzz
