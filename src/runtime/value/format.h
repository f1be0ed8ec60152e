#pragma once
// Display formats and their parsers, the same on screens and in printed reports. Every
// formatter returns exactly `width` characters (code page 437), numbers right-aligned and
// padded with spaces on the left; a value with more integer digits than the format holds
// shows as asterisks across the whole width.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dt {

// Date, 8 characters: month/day/two-digit year, day and year always two digits, a month
// below 10 shows a space for its leading zero (" 1/05/92"). Day number 0 shows blank.
std::string format_date(std::int32_t day_number);

// The order of day, month and year in a date typed or read with no four-digit year first.
enum class DateOrder { Mdy, Dmy, Ymd };
// "mdy", "dmy", "ymd" (any letter case); nullopt for anything else.
std::optional<DateOrder> date_order_named(std::string_view name);
const char* date_order_text(DateOrder order);  // "month/day/year"

// A typed date. Lenient: "1/5/92", "01/05/92", "1-5-1992", "1.5.92", surrounding blanks.
// A two-digit year is the latest such year not after the year of `today` (30 in 2027 is
// 1930). Blank text is day 0. nullopt for text that is not a date or a date that does not
// exist. With `year_first` also a four-digit year first, in any order: "2026-10-19",
// "2026/10/19".
std::optional<std::int32_t> parse_date(std::string_view text, std::int32_t today, bool year_first = false,
                                       DateOrder order = DateOrder::Mdy);

// Whole number of up to `width` characters (depth: width 2; page number: width 3).
// Zero prints as "0" in the units place. Negative numbers carry a leading "-".
std::string format_number(std::int64_t value, int width);

// Whole number filled with zeros on the left to `width` digits (the entry count: width 7).
std::string format_zero_filled(std::int64_t value, int width);

// Whole number with "," between groups of three digits, at most `max_digits` digits,
// right-aligned in `width` (total inches: 10 wide with 8 digits in reports, 15 wide with
// 12 digits on the browses).
std::string format_grouped(std::int64_t value, int width, int max_digits);

// Money from cents: "$" immediately left of the first digit, ".", two decimals, at most
// `max_int_digits` integer digits, right-aligned in `width`; with `groups` the integer part
// has "," between groups of three. Detail value: width 8, 4 digits, no groups
// ("  $12.50", "   $0.00"). Totals: width 15, 9 digits, groups. A negative amount shows
// "-" left of the "$".
std::string format_money(std::int64_t cents, int width, int max_int_digits, bool groups);

// Phone, 12 characters: ten digits with leading zeros, split 3-3-4 by "-"
// (5551234 -> "000-555-1234"); more than ten digits -> twelve asterisks.
std::string format_phone(std::int64_t number);

// A typed number with at most `places` decimals and at most `max_int_digits` integer
// digits, returned scaled by 10^places ("12.5" with places 2 -> 1250). Accepts digits, one
// point, an optional leading "-" when `allow_negative`, and surrounding blanks; "$" and ","
// are ignored. Blank text is 0. nullopt for anything else or too many digits.
std::optional<std::int64_t> parse_number(std::string_view text, int places, int max_int_digits,
                                         bool allow_negative = false);

// A typed phone number: its digits in order (hyphens and blanks ignored), at most ten.
// Fewer than ten digits is read as the number ("555-1234" -> 5551234). Blank is 0.
std::optional<std::int64_t> parse_phone(std::string_view text);

}  // namespace dt
