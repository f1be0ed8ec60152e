/*
 * Sample records are computed from a 1-based index alone, so two calls with the same index give
 * equal records and the tests need no data files. Files are read in binary and compared as whole
 * strings; splitting into lines happens only after a mismatch, to build the message. Control bytes
 * that would disturb a terminal are spelled out there.
 */
#pragma once
// What the report tests share: the sample records that make_golden.py also builds, reading
// the expected bytes, and a byte comparison that shows the first differing line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "runtime/value/date.h"

namespace dt::test {

// Depth runs 0 to 12 and value stays below 2500.00. Record 1, for example, is dated 1 January
// 1992, with depth 1 and value 12.37; record 2 is a week later with 24.74.
inline FinRecord sample_find(int i) {
  static const char* kLocations[] = {"Old Mill", "Riverbank North Side", "Church Field"};
  static const char* kDetectors[] = {"Garrett Ace 250", "Minelab Equinox 800 Pro"};
  FinRecord r;
  r.DATE = day_number(1992, 1, 1) + 7 * (i - 1);
  r.LOCATION = kLocations[i % 3];
  r.FIND = "Coin " + std::to_string(i);
  r.DETECTOR = kDetectors[i % 2];
  r.DEPTH.set_scaled(i % 13);
  r.VALUE.set_scaled((i * 1237LL) % 250000);
  return r;
}

// Names 4 and 5 share Lastname04 and differ in the first name, Ann and Bob, so their order depends
// on the second part of a name key. Phones 1 and 2 are short numbers that show zero filling.
inline NamRecord sample_name(int i) {
  char buf[32];
  NamRecord r;
  std::snprintf(buf, sizeof buf, "Lastname%02d", i == 5 ? 4 : i);
  r.LNAME = buf;
  r.FNAME = i == 4 ? "Ann" : i == 5 ? "Bob" : "First" + std::to_string(i);
  r.PHONE.set_scaled(i == 1 ? 0 : i == 2 ? 5551234 : 6165550000LL + i);
  r.ADDRESS = std::to_string(i) + " Long Winding Country Road Apartment 7";
  r.CITY = "Grand Rapids";
  r.STATE = "MI";
  std::snprintf(buf, sizeof buf, "%05d", 49500 + i);
  r.ZIPCODE = buf;
  return r;
}

// A file that cannot be opened gives an empty string, so a test may also call this for output that
// was never written.
inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string golden(const std::string& name) {
  return read_bytes(std::filesystem::path(DIGTALLY_GOLDEN_DIR) / name);
}

inline std::string visible(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '\r') out += "<CR>";
    else if (c == '\f') out += "<FF>";
    else out += c;
  }
  return out;
}

// Byte comparison that, on failure, names the first differing line and shows it both ways.
inline ::testing::AssertionResult same_bytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  auto split = [](const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The loop runs one past the end so that the text after the last LF counts as a line. "a\n"
    // gives "a" and "", which makes a missing final LF a visible difference.
    for (std::size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || s[i] == '\n') {
        lines.push_back(s.substr(start, i - start));
        start = i + 1;
      }
    return lines;
  };
  const auto e = split(expected), a = split(actual);
  std::size_t i = 0;
  while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
  std::ostringstream m;
  m << "sizes " << expected.size() << " expected, " << actual.size() << " printed; first difference at LF line "
    << i + 1 << "\n";
  // Shows up to two lines on either side of the difference. The test for i >= 2 keeps the unsigned
  // subtraction from wrapping near the top.
  for (std::size_t k = i >= 2 ? i - 2 : 0; k < i + 3 && (k < e.size() || k < a.size()); ++k) {
    m << (k == i ? "> " : "  ") << "expected |" << (k < e.size() ? visible(e[k]) : "<none>") << "|\n";
    m << (k == i ? "> " : "  ") << "printed  |" << (k < a.size() ? visible(a[k]) : "<none>") << "|\n";
  }
  return ::testing::AssertionFailure() << m.str();
}

}  // namespace dt::test
