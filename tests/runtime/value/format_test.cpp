/*
 * Pins down the fixed-width text the program shows for dates, numbers, money and phone numbers,
 * and the parsers that read such text back. Most tests walk a table of inputs and expected results
 * and print the input of a row that fails. A number too big for its field comes out as asterisks
 * filling the width, never as cut digits. The parsers answer nullopt for text they refuse, while
 * blank text is a valid 0. Round trips feed formatted text to the parsers, so a layout change on
 * one side has to be matched on the other.
 */
#include "runtime/value/format.h"

#include <gtest/gtest.h>

#include "runtime/value/date.h"

namespace dt {
namespace {

// The month is padded with a blank and the day with a zero, so the text is eight characters wide.
// Day 0 stands for no date and gives eight blanks, which keeps columns aligned. The century is
// lost: 1801 prints as 01, just as 2001 would.
TEST(FormatDate, MonthSpaceDayAndYearTwoDigits) {
  struct Case {
    std::int32_t day;
    const char* text;
  };
  const Case kCases[] = {
      {day_number(1992, 1, 5), " 1/05/92"},  {day_number(1992, 12, 31), "12/31/92"},
      {day_number(2000, 2, 29), " 2/29/00"}, {day_number(2024, 2, 29), " 2/29/24"},
      {day_number(1801, 1, 1), " 1/01/01"},  {0, "        "},
  };
  for (const auto& c : kCases) EXPECT_EQ(format_date(c.day), c.text) << c.day;
}

TEST(ParseDate, LenientFormsWindowAndImpossibleDates) {
  // A fixed day keeps the two-digit years independent of the clock. The year alone sets the
  // window: 26 is not past 2026 and stays there, while 27 would be and falls back to 1927.
  const std::int32_t today = day_number(2026, 12, 23);  // two-digit years 1927..2026
  struct Case {
    const char* text;
    // Two outcomes must stay apart: 0 is an empty field, nullopt is text that is no date.
    std::optional<std::int32_t> day;
  };
  // Blanks around the date and the separators slash, dash and dot are accepted. The calendar is
  // checked after the century is settled: 2/29/00 passes because 2000 is a leap year, 2/29/1900
  // fails because 1900 is not. A year has two or four digits, so 192 is refused.
  const Case kCases[] = {
      {"1/5/92", day_number(1992, 1, 5)},
      {" 1/05/92", day_number(1992, 1, 5)},
      {"01/05/92 ", day_number(1992, 1, 5)},
      {"1-5-1992", day_number(1992, 1, 5)},
      {"1.5.92", day_number(1992, 1, 5)},
      {"2/29/00", day_number(2000, 2, 29)},
      {"12/31/26", day_number(2026, 12, 31)},  // this year, though the day is still ahead
      {"1/1/27", day_number(1927, 1, 1)},
      {"4/12/30", day_number(1930, 4, 12)},
      {"3/4/1890", day_number(1890, 3, 4)},
      {"", 0},
      {"        ", 0},
      {"2/29/1900", std::nullopt},
      {"2/29/23", std::nullopt},
      {"2/30/24", std::nullopt},
      {"13/01/92", std::nullopt},
      {"0/10/92", std::nullopt},
      {"4/31/92", std::nullopt},
      {"1/0/92", std::nullopt},
      {"1/5", std::nullopt},
      {"1/5/9/2", std::nullopt},
      {"a/5/92", std::nullopt},
      {"1/5/192", std::nullopt},
      {"12/27/1800", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(parse_date(c.text, today), c.day) << '"' << c.text << '"';
  // Entry fields also read a four-digit year first; the locator does not.
  const Case kYearFirst[] = {
      {"2026-10-19", day_number(2026, 10, 19)},
      {"2026-1-9", day_number(2026, 1, 9)},
      {"10/19/2026", day_number(2026, 10, 19)},
      {"2026-02-30", std::nullopt},
      {"26-10-19", std::nullopt},  // a two-digit first part is the month
  };
  for (const auto& c : kYearFirst) EXPECT_EQ(parse_date(c.text, today, true), c.day) << '"' << c.text << '"';
  // The table above accepts this same text; without the third argument the year-first form is off.
  EXPECT_EQ(parse_date("2026-1-9", today), std::nullopt);
  // The other orders; a four-digit year first reads alike in every order.
  struct OrderCase {
    const char* text;
    DateOrder order;
    std::optional<std::int32_t> day;
  };
  // An order is applied strictly, never swapped to rescue a date: 25/12/92 read month first has
  // month 25 and is refused, though day first it is Christmas. In year-first order a two-digit
  // year may lead, so 92/04/12 is 12 April 1992, but a four-digit year at the end is refused.
  const OrderCase kOrders[] = {
      {"12/04/1992", DateOrder::Dmy, day_number(1992, 4, 12)},
      {"12.04.92", DateOrder::Dmy, day_number(1992, 4, 12)},
      {"25/12/92", DateOrder::Dmy, day_number(1992, 12, 25)},
      {"25/12/92", DateOrder::Mdy, std::nullopt},
      {"12/25/92", DateOrder::Dmy, std::nullopt},
      {"92/04/12", DateOrder::Ymd, day_number(1992, 4, 12)},
      {"1992/04/12", DateOrder::Dmy, day_number(1992, 4, 12)},
      {"1992/04/12", DateOrder::Mdy, day_number(1992, 4, 12)},
      {"04/12/1992", DateOrder::Ymd, std::nullopt},
  };
  for (const auto& c : kOrders)
    EXPECT_EQ(parse_date(c.text, today, true, c.order), c.day) << '"' << c.text << "\" " << date_order_text(c.order);
  EXPECT_EQ(date_order_named("DMY"), DateOrder::Dmy);
  EXPECT_EQ(date_order_named("dm"), std::nullopt);
}

// The range is exactly the hundred years that two digits can name when today is in 2026. A day in
// 1926 would print as 26 and come back as 2026. Steps of 97 days sample 377 dates spread over
// months and leap years.
TEST(ParseDate, RoundTripsItsOwnFormat) {
  const std::int32_t today = day_number(2026, 12, 31);
  for (std::int32_t d = day_number(1927, 1, 1); d <= today; d += 97)
    EXPECT_EQ(parse_date(format_date(d), today), d) << format_date(d);
}

// The minus sign takes up width too: -5 fits three places as " -5", but -50 needs three and gives
// "**" in two.
TEST(FormatNumbers, WholeZeroFilledAndGrouped) {
  EXPECT_EQ(format_number(0, 2), " 0");
  EXPECT_EQ(format_number(7, 2), " 7");
  EXPECT_EQ(format_number(99, 2), "99");
  EXPECT_EQ(format_number(100, 2), "**");
  EXPECT_EQ(format_number(1, 3), "  1");
  EXPECT_EQ(format_number(-5, 3), " -5");
  EXPECT_EQ(format_number(-50, 2), "**");

  EXPECT_EQ(format_zero_filled(12, 7), "0000012");
  EXPECT_EQ(format_zero_filled(0, 7), "0000000");
  EXPECT_EQ(format_zero_filled(9999999, 7), "9999999");
  EXPECT_EQ(format_zero_filled(10000000, 7), "*******");

  struct Case {
    std::int64_t v;
    int width, digits;
    const char* text;
  };
  // The commas count towards the width: 99,999,999 fills all ten places, and one more makes nine
  // digits and eleven characters, so the field turns to asterisks. Twelve digits with three commas
  // need exactly 15.
  const Case kCases[] = {
      {0, 10, 8, "         0"},
      {999, 10, 8, "       999"},
      {1234, 10, 8, "     1,234"},
      {1234567, 10, 8, " 1,234,567"},
      {99999999, 10, 8, "99,999,999"},
      {100000000, 10, 8, "**********"},
      {123456789012, 15, 12, "123,456,789,012"},
      {-1234, 10, 8, "    -1,234"},
  };
  for (const auto& c : kCases) EXPECT_EQ(format_grouped(c.v, c.width, c.digits), c.text) << c.v;
}

TEST(FormatMoney, DetailAndTotals) {
  struct Case {
    std::int64_t cents;
    // Here digits bounds the whole dollars, not the cents: with 4, 999999 cents is $9999.99 and
    // fills the eight places, while 1000000 cents has five dollar digits and overflows. The minus
    // sign goes before the dollar sign.
    int width, digits;
    bool groups;
    const char* text;
  };
  const Case kCases[] = {
      {1250, 8, 4, false, "  $12.50"},
      {0, 8, 4, false, "   $0.00"},
      {5, 8, 4, false, "   $0.05"},
      {999999, 8, 4, false, "$9999.99"},
      {1000000, 8, 4, false, "********"},
      {9999999, 8, 4, false, "********"},
      {-1250, 8, 4, false, " -$12.50"},
      {0, 15, 9, true, "          $0.00"},
      {123456789, 15, 9, true, "  $1,234,567.89"},
      {99999999999, 15, 9, true, "$999,999,999.99"},
      {100000000000, 15, 9, true, "***************"},
  };
  for (const auto& c : kCases) EXPECT_EQ(format_money(c.cents, c.width, c.digits, c.groups), c.text) << c.cents;
}

// A phone number is held as a plain integer, so a missing area code and area code 000 are the same
// value: 5551234 prints as 000-555-1234 and parses back to 5551234. Eleven digits are too many
// both ways: asterisks when formatting, nullopt when parsing.
TEST(FormatPhone, TenDigitsGrouped) {
  EXPECT_EQ(format_phone(5551234), "000-555-1234");
  EXPECT_EQ(format_phone(0), "000-000-0000");
  EXPECT_EQ(format_phone(9995551234), "999-555-1234");
  EXPECT_EQ(format_phone(10000000000), "************");

  EXPECT_EQ(parse_phone("555-1234"), 5551234);
  EXPECT_EQ(parse_phone(" 999-555-1234 "), 9995551234);
  EXPECT_EQ(parse_phone(""), 0);
  EXPECT_EQ(parse_phone("12345678901"), std::nullopt);
  EXPECT_EQ(parse_phone("555-12x4"), std::nullopt);
  for (std::int64_t n : {0LL, 5551234LL, 9995551234LL}) EXPECT_EQ(parse_phone(format_phone(n)), n);
}

TEST(ParseNumber, ScaledByPlaces) {
  struct Case {
    const char* text;
    int places, digits;
    bool negative;
    std::optional<std::int64_t> value;
  };
  // The result is scaled by ten to the power of places, so 12.5 with two places is 1250. Surplus
  // decimals are refused, not rounded. The digits limit applies to the whole part without its
  // leading zeros: 0009999 passes with 4, 10000 does not. A minus sign needs the negative flag and
  // must come first.
  const Case kCases[] = {
      {"12.5", 2, 4, false, 1250},
      {"12.50", 2, 4, false, 1250},
      {"100", 2, 4, false, 10000},
      {"0.75", 2, 4, false, 75},
      {".75", 2, 4, false, 75},
      {"  $12.50", 2, 4, false, 1250},
      {"$1,234.00", 2, 4, false, 123400},
      {"9999.99", 2, 4, false, 999999},
      {"0009999", 2, 4, false, 999900},
      {"", 2, 4, false, 0},
      {"   ", 2, 4, false, 0},
      {"12", 0, 2, false, 12},
      {"10000", 2, 4, false, std::nullopt},
      {"1.234", 2, 4, false, std::nullopt},
      {"1.2.3", 2, 4, false, std::nullopt},
      {"12a", 2, 4, false, std::nullopt},
      {"1 2", 2, 4, false, std::nullopt},
      {".", 2, 4, false, std::nullopt},
      {"1.5", 0, 2, false, std::nullopt},
      {"-5", 0, 3, false, std::nullopt},
      {"-5", 0, 3, true, -5},
      {"-12.5", 2, 4, true, -1250},
      {"5-", 0, 3, true, std::nullopt},
      {"-", 0, 3, true, std::nullopt},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(parse_number(c.text, c.places, c.digits, c.negative), c.value) << '"' << c.text << '"';
}

// The parser has to accept the padding and dollar sign that the formatter adds. 999999 is the
// largest amount this field holds; above it the text is asterisks and carries no value.
TEST(ParseNumber, RoundTripsMoneyFormat) {
  for (std::int64_t cents : {0LL, 5LL, 1250LL, 999999LL})
    EXPECT_EQ(parse_number(format_money(cents, 8, 4, false), 2, 4), cents);
}

}  // namespace
}  // namespace dt
