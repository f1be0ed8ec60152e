/*
 * Checks the basic value types at their edges: day numbers around leap years, decimals that clamp,
 * strings of fixed length and the CP437 conversion.
 */
#include <gtest/gtest.h>

#include "runtime/value/cp437.h"
#include "runtime/value/date.h"
#include "runtime/value/decimal.h"
#include "runtime/value/fixed_string.h"

namespace dt {
namespace {

// Day 0 is 1800-12-28, which makes 1801-01-01 day 4. The pairs around February catch a wrong
// century rule: 1900 goes straight from the 28th to March 1, while 2000 has a 29th.
TEST(DayNumber, KnownDatesRoundTrip) {
  struct Case {
    int y, m, d;
    std::int32_t n;
  };
  const Case kCases[] = {
      {1800, 12, 28, 0},   {1801, 1, 1, 4},      {1990, 1, 1, 69035}, {1900, 2, 28, 36221},
      {1900, 3, 1, 36222}, {2000, 2, 29, 72746}, {2000, 3, 1, 72747}, {1992, 1, 5, 69769},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(day_number(c.y, c.m, c.d), c.n) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(civil_from_day(c.n), (CivilDate{c.y, c.m, c.d})) << c.n;
  }
}

TEST(DayNumber, Validity) {
  EXPECT_TRUE(valid_civil(2000, 2, 29));
  EXPECT_FALSE(valid_civil(1900, 2, 29));
  EXPECT_TRUE(valid_civil(2024, 2, 29));
  EXPECT_FALSE(valid_civil(2026, 2, 30));
  EXPECT_FALSE(valid_civil(2026, 13, 1));
  EXPECT_FALSE(valid_civil(2026, 4, 31));
}

TEST(DecimalValue, AssignmentKeepsRange) {
  using Depth = Decimal<3, 0>;
  using Money = Decimal<7, 2>;
  EXPECT_EQ(Depth::from_whole(1000).scaled, 999);
  EXPECT_EQ(Depth::from_whole(-5000).scaled, -999);
  // Seven digits with two after the point end at 99999.99, so 100000 is clamped to 9999999 instead
  // of wrapping.
  EXPECT_EQ(Money::from_whole(100000).scaled, 9999999);
  EXPECT_EQ(Money::from_scaled(1250).as_double(), 12.5);
  // Scaling this by 100 does not fit in 64 bits, yet the result must still be the upper limit.
  EXPECT_EQ(Money::from_whole(INT64_MAX).scaled, 9999999);
  Decimal<13, 0> phone;
  phone.set_scaled(99999999999999);
  EXPECT_EQ(phone.scaled, 9999999999999);
}

TEST(FixedStringValue, PadsAndCuts) {
  FixedString<5> s("ab");
  EXPECT_EQ(s.view(), "ab   ");
  EXPECT_EQ(s.trimmed(), "ab");
  s = "abcdefgh";
  EXPECT_EQ(s.view(), "abcde");
  EXPECT_TRUE(FixedString<3>().blank());
}

TEST(Cp437, RoundTripsEveryByteThroughUtf8) {
  std::string all;
  // Starts at 0x20, so control bytes are left out of the round trip.
  for (int i = 0x20; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(all)), all);
  EXPECT_EQ(cp437_to_unicode(0xC9), U'\u2554');  // double top-left corner
  EXPECT_EQ(unicode_to_cp437(U'\u2550'), 0xCD);
  EXPECT_EQ(utf8_to_cp437("\xff\xfe"), "??");
  // An overlong '/' and a surrogate are not characters: each byte becomes '?'.
  EXPECT_EQ(utf8_to_cp437("\xc0\xaf\xed\xa0\x80"), "?????");
}

}  // namespace
}  // namespace dt
