/*
 * Reads a latitude and longitude from free text in three passes. read_items cuts the text into
 * numbers, hemisphere letters and separators, split groups them into coordinates, and value_of
 * turns a group into signed degrees. read_coordinate_pair runs the passes in that order and stops
 * at the first fault. An empty error with no value means the text isn't a pair at all, so the
 * passes set an error only where the text looks like a faulty position.
 */
#include "runtime/geo/coordinate_pair.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace dt::geo {

namespace {

// The order matters: value_of takes the mark's number less one as its slot, and compares marks
// with Deg.
enum class Mark { None, Deg, Min, Sec };

// One item of the text: a number with the mark after it, a hemisphere letter or a comma.
struct Item {
  enum Kind { Number, Hemi, Sep } kind = Number;
  double value = 0;
  // The sign is kept apart from value, so that "-0" still counts as negative.
  bool negative = false, fraction = false, sign = false;
  Mark mark = Mark::None;
  char hemi = 0;
};

struct Coord {
  char hemi = 0;
  std::vector<Item> parts;
};

// The marks as people type and paste them (UTF-8), longest first where one begins another.
struct MarkSpelling {
  std::string_view text;
  Mark mark;
};
constexpr MarkSpelling kMarks[] = {{"\xC2\xB0", Mark::Deg},
                                   {"\xC2\xBA", Mark::Deg},
                                   {"\xCB\x9A", Mark::Deg},
                                   {"deg", Mark::Deg},
                                   {"d", Mark::Deg},
                                   {"D", Mark::Deg},
                                   {"''", Mark::Sec},
                                   {"'", Mark::Min},
                                   {"\xE2\x80\xB2", Mark::Min},
                                   {"\xE2\x80\x99", Mark::Min},
                                   {"\xE2\x80\xB3", Mark::Sec},
                                   {"\xE2\x80\x9D", Mark::Sec},
                                   {"\"", Mark::Sec}};

bool digit(char c) { return c >= '0' && c <= '9'; }

// The number at s[i]: [+-]digits[.digits].
bool read_number(std::string_view s, std::size_t& i, Item& item) {
  // The sign is read by hand because from_chars takes no '+'. The caller's index moves only on
  // success.
  std::size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
    item.sign = true;
    item.negative = s[j] == '-';
    ++j;
  }
  const std::size_t start = j;
  while (j < s.size() && (digit(s[j]) || s[j] == '.')) {
    if (s[j] == '.') item.fraction = true;
    ++j;
  }
  if (j == start) return false;
  const auto r = std::from_chars(s.data() + start, s.data() + j, item.value);
  // The whole run must be one number: in "1.2.3" from_chars stops after "1.2", and the text is
  // refused.
  if (r.ec != std::errc() || r.ptr != s.data() + j) return false;
  i = j;
  return true;
}

// The mark at s[i] put on the number before it. 0: no mark there; -1: the text is no pair
// (error set when it says why).
int attach_mark(std::string_view s, std::size_t i, std::vector<Item>& items, std::string& error) {
  for (const auto& m : kMarks) {
    if (s.substr(i, m.text.size()) != m.text) continue;
    // A number takes one mark, so a second one straight after it is refused as well.
    const bool after_number = !items.empty() && items.back().kind == Item::Number && items.back().mark == Mark::None;
    if (after_number) {
      items.back().mark = m.mark;
      return static_cast<int>(m.text.size());
    }
    // A letter that is no mark here ("dig") is no position at all.
    if (!std::isalpha(static_cast<unsigned char>(m.text[0])))
      error = "a degree, minute or second mark without its number";
    return -1;
  }
  return 0;
}

bool is_hemisphere(std::string_view s, std::size_t i) {
  // The letter must not begin a word: "N52" and "52 N" pass, "North" doesn't.
  return std::string_view("NSEWnsew").find(s[i]) != std::string_view::npos &&
         (i + 1 == s.size() || !std::isalpha(static_cast<unsigned char>(s[i + 1])));
}

// Items of the text, or false when a character belongs to no position.
bool read_items(std::string_view s, std::vector<Item>& items, std::string& error) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == ',' || c == ';') {
      items.push_back({.kind = Item::Sep});
      ++i;
    } else if (is_hemisphere(s, i)) {
      // Clearing bit 0x20 makes an ASCII letter upper case.
      items.push_back({.kind = Item::Hemi, .hemi = static_cast<char>(c & ~0x20)});
      ++i;
    } else if (Item n; read_number(s, i, n)) {
      items.push_back(n);
    } else {
      const int used = attach_mark(s, i, items, error);
      if (used <= 0) return false;
      i += static_cast<std::size_t>(used);
    }
  }
  return true;
}

struct ItemCounts {
  int letters = 0, seps = 0, degrees = 0, numbers = 0;
};

ItemCounts count_items(const std::vector<Item>& items) {
  ItemCounts n;
  for (const auto& it : items) {
    n.letters += it.kind == Item::Hemi;
    n.seps += it.kind == Item::Sep;
    n.numbers += it.kind == Item::Number;
    n.degrees += it.kind == Item::Number && it.mark == Mark::Deg;
  }
  return n;
}

// Without letters or commas: the second coordinate begins at the second degree mark, or
// halfway through unmarked numbers.
bool second_begins(const ItemCounts& n, const Item& it, int seen_degrees, int seen_numbers) {
  // "52 30 1 15" has four unmarked numbers, so the second coordinate begins once two are seen.
  // With a single degree mark, or an odd count of unmarked numbers, nothing is split, and the lone
  // coordinate is later found to be no pair.
  if (n.letters != 0 || n.seps != 0) return false;
  if (n.degrees >= 2) return it.mark == Mark::Deg && seen_degrees == 1;
  return n.degrees == 0 && n.numbers % 2 == 0 && seen_numbers == n.numbers / 2;
}

// A letter begins its coordinate (N 52 ...) or ends it (52 N ...).
void take_letter(std::vector<Coord>& coords, char hemi, bool prefix) {
  // With letters in front, "N 52 W 1" opens a new coordinate at W, since the current one already
  // has a number. With letters behind, "52 N 1 W" closes a coordinate at each letter and leaves an
  // empty one at the end, which split drops.
  if ((prefix && !coords.back().parts.empty()) || coords.back().hemi) coords.emplace_back();
  coords.back().hemi = hemi;
  if (!prefix) coords.emplace_back();
}

// Splits the items into the two coordinates.
bool split(const std::vector<Item>& items, std::vector<Coord>& coords, std::string& error) {
  const ItemCounts n = count_items(items);
  if (n.letters != 0 && n.letters != 2) {
    error = "a position has a letter for each coordinate (N or S, and E or W), or none";
    return false;
  }
  // The first item settles for the whole text whether letters lead or follow.
  const bool prefix = n.letters == 2 && items.front().kind == Item::Hemi;
  int seen_degrees = 0, seen_numbers = 0;
  coords.emplace_back();
  for (const auto& it : items) {
    // This reference must not be used after an emplace_back, which may move the elements; hence
    // coords.back() further down.
    Coord& c = coords.back();
    if (it.kind == Item::Hemi) {
      take_letter(coords, it.hemi, prefix);
    } else if (it.kind == Item::Sep) {
      // Where there are letters they do the splitting and commas are passed over. A comma before
      // any number opens nothing.
      if (n.letters == 0 && !c.parts.empty()) coords.emplace_back();
    } else {
      if (second_begins(n, it, seen_degrees, seen_numbers) && !c.parts.empty()) coords.emplace_back();
      seen_degrees += it.mark == Mark::Deg;
      ++seen_numbers;
      coords.back().parts.push_back(it);
    }
  }
  if (coords.back().parts.empty() && !coords.back().hemi) coords.pop_back();
  return true;
}

// Degrees, minutes and seconds of one coordinate, signed; an error names the fault.
std::optional<double> value_of(const Coord& c, int& detail, std::string& error) {
  std::array<double, 3> slot{};
  std::size_t next = 0;
  for (std::size_t k = 0; k < c.parts.size(); ++k) {
    const Item& p = c.parts[k];
    // An unmarked number takes the next free slot, a marked one the slot of its mark. In "52 30'"
    // the 52 goes to slot 0 and the 30 to slot 1.
    const std::size_t at = p.mark == Mark::None ? next : static_cast<std::size_t>(p.mark) - 1;
    // Catches a repeated or backward mark, and a fourth unmarked number.
    if (at < next || at > 2) {
      error = "degrees, minutes and seconds come in that order";
      return std::nullopt;
    }
    if (p.fraction && k + 1 != c.parts.size()) {
      error = "only the last of degrees, minutes and seconds may have a fraction";
      return std::nullopt;
    }
    if (at > 0 && (p.sign || p.value >= 60)) {
      error = "minutes and seconds are from 0 to below 60, without a sign";
      return std::nullopt;
    }
    slot[at] = p.value;
    next = at + 1;
  }
  if (c.parts.empty() || c.parts.front().mark > Mark::Deg) {
    error = "each coordinate begins with its degrees";
    return std::nullopt;
  }
  if (c.hemi && c.parts.front().sign) {
    error = "a coordinate has a sign or a letter (N, S, E, W), not both";
    return std::nullopt;
  }
  // next is one past the last slot filled: 1 for degrees alone, 2 with minutes, 3 with seconds.
  // The finer of the two coordinates decides the form.
  detail = std::max(detail, static_cast<int>(next));
  // 52 30 36 gives 52 + 0.5 + 0.01 = 52.51.
  const double v = slot[0] + slot[1] / 60 + slot[2] / 3600;
  // The sign is applied to the sum, so "-0 30" gives -0.5 although its degrees are zero.
  return c.parts.front().negative || c.hemi == 'S' || c.hemi == 'W' ? -v : v;
}

}  // namespace

std::string number_text(double v) {
  char buf[40];
  // Eight significant digits, not decimal places: 52.123456789 becomes "52.123457".
  std::snprintf(buf, sizeof buf, "%.8g", v);
  return buf;
}

CoordinatePairResult read_coordinate_pair(std::string_view text) {
  std::vector<Item> items;
  std::string error;
  if (!read_items(text, items, error) || items.empty()) return {std::nullopt, error};
  std::vector<Coord> coords;
  if (!split(items, coords, error)) return {std::nullopt, error};
  if (coords.size() != 2) return {};
  int detail = 0;
  const auto a = value_of(coords[0], detail, error);
  const auto b = a ? value_of(coords[1], detail, error) : std::nullopt;
  if (!a || !b) return {std::nullopt, error};
  const bool a_lon = coords[0].hemi == 'E' || coords[0].hemi == 'W';
  const bool b_lon = coords[1].hemi == 'E' || coords[1].hemi == 'W';
  // Letters come in twos, so testing the first coordinate is enough. N with S, or E with W, is
  // refused.
  if (coords[0].hemi && a_lon == b_lon)
    return {std::nullopt, "one coordinate is north or south (N, S), the other east or west (E, W)"};
  // Without letters the first coordinate is taken as the latitude.
  const LatLon p = a_lon ? LatLon{*b, *a} : LatLon{*a, *b};
  // Indexed by detail, which is at least 1 here because value_of refuses a coordinate without
  // degrees.
  static constexpr std::string_view kForms[] = {"decimal", "decimal", "ddm", "dms"};
  return {CoordinatePair{p, kForms[detail]}, {}};
}

}  // namespace dt::geo
