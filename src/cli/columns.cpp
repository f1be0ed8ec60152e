/*
 * Turns stored field values into CSV text and back, driven by constant tables that tie each file
 * to its layout, columns, keys, lookups and nouns. export_field and import_field choose by the
 * column's kind and hand the value to a helper for that kind; text is code page 437 on the stored
 * side and UTF-8 on the other. The import helpers share one convention: an empty optional means
 * the value was stored, and a string says why it was refused. Numbers are kept as scaled integers
 * and text padded with blanks to the field's width. guard_formula and unguard_formula are a pair
 * for the caller to apply around these.
 */
#include "cli/columns.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <vector>

#include "data/layouts.h"
#include "runtime/value/cp437.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/money_text.h"
#include "runtime/value/shown_text.h"
#include "runtime/value/trim.h"

namespace dt::cli {
namespace {

using K = ColumnKind;
constexpr int kDegreePlaces = 8;  // the store's: about 1 mm

constexpr ColumnDef kFinColumns[] = {
    {"DATE", K::Date},   {"LOCATION", K::Text}, {"FIND", K::Text},         {"DETECTOR", K::Text},
    {"DEPTH", K::Depth}, {"VALUE", K::Money},   {"NOTES", K::Memo, 25, 4},
};
// The first seven columns repeat kFinColumns in the same order, so a change to one table belongs
// in the other as well.
constexpr ColumnDef kFinPositionColumns[] = {
    {"DATE", K::Date},           {"LOCATION", K::Text},   {"FIND", K::Text},         {"DETECTOR", K::Text},
    {"DEPTH", K::Depth},         {"VALUE", K::Money},     {"NOTES", K::Memo, 25, 4}, {"LATITUDE", K::Latitude},
    {"LONGITUDE", K::Longitude}, {"ACCURACY", K::Metres},
};
constexpr ColumnDef kNamColumns[] = {
    {"LNAME", K::Text}, {"FNAME", K::Text},   {"ADDRESS", K::Text}, {"CITY", K::Text},
    {"STATE", K::Text}, {"ZIPCODE", K::Text}, {"PHONE", K::Phone},  {"COMMENTS", K::Memo, 40, 100},
};
constexpr ColumnDef kLocColumns[] = {{"LOCATION", K::Text}};
constexpr ColumnDef kIteColumns[] = {{"FIND", K::Text}};
constexpr ColumnDef kDetColumns[] = {{"DETECTOR", K::Text}};
constexpr ColumnDef kDepColumns[] = {{"DEPTH", K::Depth}};

const KeyChoice kFinKeys[] = {{"date", &FIN_BY_DATE},         {"location", &FIN_BY_LOCATION}, {"item", &FIN_BY_FIND},
                              {"detector", &FIN_BY_DETECTOR}, {"depth", &FIN_BY_DEPTH},       {"value", &FIN_BY_VALUE}};
const KeyChoice kNamKeys[] = {{"name", &NAM_NAME}};
const KeyChoice kLocKeys[] = {{"location", &LOC_BY_LOCATION}};
const KeyChoice kIteKeys[] = {{"item", &ITE_BY_FIND}};
const KeyChoice kDetKeys[] = {{"detector", &DET_BY_DETECTOR}};
const KeyChoice kDepKeys[] = {{"depth", &DEP_BY_DEPTH}};

const LookupDef kFinLookups[] = {{"LOCATION", &LOCATION_DAT, "location", "locations"},
                                 {"FIND", &ITEM_DAT, "item", "items"},
                                 {"DETECTOR", &DETECTOR_DAT, "detector", "detectors"},
                                 {"DEPTH", &DEPTH_DAT, "depth", "depths"}};

// csv_file hands out pointers to these rows and csv_files a span over them, so the table has to
// live as long as the program. Only finds has a second set of columns, the one with the position.
const CsvFile kFiles[] = {
    {"finds", &FINDS_DAT, kFinColumns, kFinKeys, kFinLookups, "find", "finds", kFinPositionColumns},
    {"names", &NAME_DAT, kNamColumns, kNamKeys, {}, "name", "names"},
    {"locations", &LOCATION_DAT, kLocColumns, kLocKeys, {}, "location", "locations"},
    {"items", &ITEM_DAT, kIteColumns, kIteKeys, {}, "item", "items"},
    {"detectors", &DETECTOR_DAT, kDetColumns, kDetKeys, {}, "detector", "detectors"},
    {"depths", &DEPTH_DAT, kDepColumns, kDepKeys, {}, "depth", "depths"},
};

// The entry forms' limits: a value has 4 integer digits, a depth 2.
constexpr std::int64_t kMaxCents = 999999;
constexpr std::int64_t kMaxDepth = 99;

void append_number(std::string& out, std::int64_t v) {
  char b[32];
  const int n = std::snprintf(b, sizeof b, "%lld", static_cast<long long>(v));
  out.append(b, static_cast<std::size_t>(n));
}

void append_money(std::string& out, std::int64_t cents) {
  char b[40];
  // The sign is written apart from the digits because -5 / 100 is 0 and would lose it: -5 cents
  // comes out as -0.05.
  const std::int64_t a = cents < 0 ? -cents : cents;
  const int n = std::snprintf(b, sizeof b, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(a / 100),
                              static_cast<long long>(a % 100));
  out.append(b, static_cast<std::size_t>(n));
}

// A scaled number with its places, as the store keeps it: nothing lost on the way back.
void append_places(std::string& out, std::int64_t scaled, int places) {
  // With 8 places scale is 100000000, and the remainder is padded to 8 digits: 4512345678 gives
  // 45.12345678, and -50000000 gives -0.50000000.
  std::int64_t scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  const std::int64_t a = scaled < 0 ? -scaled : scaled;
  char b[48];
  const int n = std::snprintf(b, sizeof b, "%s%lld.%0*lld", scaled < 0 ? "-" : "", static_cast<long long>(a / scale),
                              places, static_cast<long long>(a % scale));
  out.append(b, static_cast<std::size_t>(n));
}

// A plain decimal number (a sign, digits, a point and digits), rounded to `places`, within
// +-limit (0 to limit when not `signed_ok`).
std::optional<std::string> import_places(const std::string& text, int places, double limit, const char* what,
                                         FieldValue& value, bool signed_ok = true) {
  // The pattern keeps out what strtod would also take, such as exponents, hexadecimal, inf and
  // nan. Text that does not match becomes NAN.
  static const std::regex number(R"([-+]?([0-9]+\.?[0-9]*|\.[0-9]+))");
  const double v = std::regex_match(text, number) ? std::strtod(text.c_str(), nullptr) : NAN;
  // The test is written as a negation so that NAN fails it too: a comparison with NAN is false.
  if (!(std::fabs(v) <= limit) || (!signed_ok && v < 0)) return "\"" + shown_text(text) + "\" is not " + what;
  // Rounded, not cut off: with one place 12.34 is stored as 123 and 12.36 as 124.
  value.num = std::llround(v * std::pow(10.0, places));
  return std::nullopt;
}

void append_date(std::string& out, std::int32_t day) {
  // Day 0 means no date and leaves the cell empty; import_field turns an empty cell into 0 again.
  if (day == 0) return;
  const CivilDate c = civil_from_day(day);
  char b[32];
  const int n = std::snprintf(b, sizeof b, "%04d-%02d-%02d", c.year, c.month, c.day);
  out.append(b, static_cast<std::size_t>(n));
}

void append_phone(std::string& out, std::int64_t v) {
  if (v == 0) return;
  char b[40];
  int n;
  // A number outside the ten-digit range has no phone form and is written plainly. Up to seven
  // digits the short form is used, so 5550123 gives 555-0123; above that the long one, so
  // 2125550123 gives 212-555-0123. The padding keeps zeros that the number itself cannot hold.
  if (v < 0 || v > 9999999999LL) n = std::snprintf(b, sizeof b, "%lld", static_cast<long long>(v));
  else if (v <= 9999999)
    n = std::snprintf(b, sizeof b, "%03lld-%04lld", static_cast<long long>(v / 10000),
                      static_cast<long long>(v % 10000));
  else
    n = std::snprintf(b, sizeof b, "%03lld-%03lld-%04lld", static_cast<long long>(v / 10000000),
                      static_cast<long long>(v / 10000 % 1000), static_cast<long long>(v % 10000));
  out.append(b, static_cast<std::size_t>(n));
}

std::string quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q += '"';
  q.append(s);
  q += '"';
  return q;
}

// Box lines of one line of text: a line longer than the box breaks at the last blank that
// fits (the blanks there dropped), a word longer than a whole line where the line ends.
void wrap_line(std::string_view line, std::size_t width, std::vector<std::string>& out) {
  // The search includes the place just past the box, so a word that ends exactly at the edge stays
  // whole: with width 5, "abcde fg" breaks at 5 into "abcde" and "fg".
  while (line.size() > width) {
    std::size_t cut = line.find_last_of(' ', width);
    std::size_t next = cut;
    // When only blanks stand before the cut, breaking there would make an empty box line, so the
    // text is cut at the full width: with width 5, "  abcdefgh" gives "  abc" and "defgh". This
    // covers a blank at place 0 too, so each turn takes something off and the loop ends, provided
    // width is above 0.
    if (cut == std::string_view::npos || trim_right(line.substr(0, cut)).empty()) cut = next = width;
    out.emplace_back(trim_right(line.substr(0, cut)));
    line.remove_prefix(next);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  // Added even when empty, so that a blank line in the text keeps its place in the box.
  out.emplace_back(line);
}

std::optional<std::string> import_memo(const ColumnDef& col, const FieldDef& field, std::string_view text,
                                       FieldValue& value) {
  // Lines end with CRLF, LF or CR (the raw characters: the glyphs of those bytes are text);
  // each is trimmed, and empty lines at the end do not count.
  const auto width = static_cast<std::size_t>(col.line_width);
  std::vector<std::string> lines;
  std::string_view rest = text;
  for (;;) {
    const std::size_t eol = rest.find_first_of("\r\n");
    std::string cp;
    // import_text refuses control characters, so the line breaks have to be split off before it
    // sees the text. On the last line eol is npos, and substr takes all that is left.
    if (auto e = import_text(rest.substr(0, eol), cp)) return e;
    wrap_line(trim_right(cp), width, lines);
    if (eol == std::string_view::npos) break;
    // CRLF goes as one break of two characters; taking only one would leave an LF that counts as
    // another, empty line.
    rest.remove_prefix(eol + (rest.compare(eol, 2, "\r\n") == 0 ? 2 : 1));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Counted after wrapping, so a single long line can overflow the box: with lines of 25, a word
  // of 101 characters makes 5 of them.
  if (static_cast<int>(lines.size()) > col.lines)
    return "does not fit in the box: " + std::to_string(lines.size()) + " lines of " + std::to_string(width) +
           ", more than " + std::to_string(col.lines);
  std::string memo;
  memo.reserve(static_cast<std::size_t>(field.width));
  for (const std::string& l : lines) {
    memo.append(l);
    // No break is stored: a line is found again by its place, the second at width, the third at
    // twice width. wrap_line gives no line longer than width, so the subtraction cannot go below
    // zero.
    memo.append(width - l.size(), ' ');
  }
  memo.resize(static_cast<std::size_t>(field.width), ' ');
  value.text = std::move(memo);
  return std::nullopt;
}

std::optional<std::string> import_one_line(const FieldDef& field, std::string_view text, FieldValue& value) {
  if (text.find_first_of("\r\n") != std::string_view::npos) return std::string("a line break in a one-line field");
  std::string cp;
  if (auto e = import_text(text, cp)) return e;
  const std::string_view kept = trim_right(cp);
  // The length is measured after the conversion, where each character is one byte: an accented
  // letter of two UTF-8 bytes counts once. Blanks at the end do not count.
  if (static_cast<int>(kept.size()) > field.width)
    return quoted(text) + " is " + std::to_string(kept.size()) + " characters, more than " +
           std::to_string(field.width);
  value.text.assign(kept);
  value.text.resize(static_cast<std::size_t>(field.width), ' ');
  return std::nullopt;
}

// ISO 8601 first, then a four-digit year first, then the order asked for.
std::optional<std::string> import_date(const std::string& t, const FieldReading& how, FieldValue& value) {
  int y = 0, m = 0, d = 0, used = 0;
  // sscanf alone would skip leading blanks and ignore what follows the day; the test of the first
  // character and of used make it match the whole text. The shortest form with a four-digit year,
  // such as 2024-5-1, has 8 characters. Once a text has this form, parse_date is not tried:
  // 2024-02-30 is refused here.
  const bool iso = t.size() >= 8 && std::isdigit(static_cast<unsigned char>(t[0])) &&
                   std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) == 3 &&
                   used == static_cast<int>(t.size());
  if (iso) {
    if (!valid_civil(y, m, d) || y < 1801) return t + " is not a date";
    value.num = day_number(y, m, d);
    return std::nullopt;
  }
  const auto n = parse_date(t, how.today, true, how.dates);
  if (!n) return t + " is not a " + date_order_text(how.dates) + " date";
  value.num = *n;
  return std::nullopt;
}

std::optional<std::string> import_money(const std::string& t, const FieldReading& how, FieldValue& value,
                                        FieldHints* hints) {
  const AmountRead a = parse_amount(t, 2, how.decimal_comma);
  if (!a.value) {
    // Tells the caller that the amount used the other decimal mark, without a need to read the
    // message. hints may be null.
    if (hints && a.other_mark) hints->other_mark = true;
    if (a.other_mark)
      return t + (how.decimal_comma ? " has a decimal point, not a comma" : " has a decimal comma, not a point");
    return t + " is not an amount of dollars and cents";
  }
  if (*a.value < 0) return t + " is negative";
  if (*a.value > kMaxCents) return t + " is more than 9999.99";
  value.num = *a.value;
  return std::nullopt;
}

// Digits only: a depth is whole inches, and "4,5" or "4.5" is not one.
std::optional<std::string> import_depth(const std::string& t, FieldValue& value) {
  // front() needs a text that is not empty; import_field has returned before this for a blank
  // cell.
  const std::string_view digits = t.front() == '-' ? std::string_view(t).substr(1) : std::string_view(t);
  // The limit of 15 digits keeps stoll within its range, so it cannot throw. A plus sign is
  // refused, as it is not a digit.
  const bool whole =
      !digits.empty() && digits.size() <= 15 && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!whole) return t + " is not a whole number";
  const std::int64_t v = std::stoll(std::string(digits));
  // -0 is accepted as 0.
  if (t.front() == '-' && v != 0) return t + " is negative";
  if (v > kMaxDepth) return t + " is more than 99";
  value.num = v;
  return std::nullopt;
}

std::optional<std::string> import_phone(const std::string& t, FieldValue& value) {
  std::string digits;
  // Brackets and points are dropped first, so (212)555.0123 reaches parse_phone as 2125550123;
  // other characters are left for it to judge.
  for (char c : t)
    if (c != '(' && c != ')' && c != '.') digits += c;
  const auto v = parse_phone(digits);
  if (!v) return t + " is not a phone number of up to ten digits";
  value.num = *v;
  return std::nullopt;
}

}  // namespace

std::span<const CsvFile> csv_files() { return kFiles; }

const CsvFile* csv_file(std::string_view name) {
  for (const CsvFile& f : kFiles)
    if (name == f.name) return &f;
  return nullptr;
}

const CsvFile* csv_file(const FileDef& def) {
  // Compares addresses, not contents: def has to be the layout object the table points to, and a
  // copy of it gives null.
  for (const CsvFile& f : kFiles)
    if (f.def == &def) return &f;
  return nullptr;
}

std::string counted(const FileDef& def, std::int64_t n) {
  const CsvFile* f = csv_file(def);
  const char* noun = !f ? (n == 1 ? "record" : "records") : n == 1 ? f->one : f->many;
  std::string digits = std::to_string(n);
  // The lower bound of 1 for a negative number keeps the comma from following the sign: -123 has
  // at = 1 and stays as it is, while -1234 has at = 2 and becomes -1,234.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > (n < 0 ? 1 : 0); at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits + " " + noun;
}

void export_text(std::string_view cp437, std::string& out) {
  // A zero byte goes out as a blank. Other bytes outside printable ASCII are written as the
  // characters they show in code page 437, which may take several bytes each.
  for (unsigned char c : trim_right(cp437)) {
    if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else if (c == 0) out += ' ';
    else append_utf8(out, cp437_to_unicode(c));
  }
}

std::optional<std::string> import_text(std::string_view utf8, std::string& cp437) {
  cp437.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t at = i;
    char32_t u = 0;
    const std::size_t len = utf8_sequence(utf8, i, u);
    if (len == 0) {
      char b[64];
      std::snprintf(b, sizeof b, "not UTF-8 text (byte 0x%02X)", static_cast<unsigned char>(utf8[at]));
      return std::string(b);
    }
    i += len;
    if (u < 0x20 || u == 0x7F) return "a control character " + code_point_text(u);
    const unsigned char c = unicode_to_cp437(u);
    // A question mark that was not in the text means the code page has no such character; one that
    // was there passes. On a refusal cp437 holds only the part before it.
    if (c == '?' && u != '?')
      return std::string(utf8.substr(at, len)) + " " + code_point_text(u) + " is not a code page 437 character";
    cp437 += static_cast<char>(c);
  }
  return std::nullopt;
}

void export_field(const ColumnDef& col, const FieldValue& value, std::string& out) {
  switch (col.kind) {
    case K::Latitude:
    case K::Longitude: append_places(out, value.num, kDegreePlaces); break;
    case K::Metres:
      // An accuracy of 0 leaves the cell empty, while a latitude or longitude of 0 is written out
      // in full.
      if (value.num != 0) append_places(out, value.num, 1);
      break;
    case K::Text: export_text(value.text, out); break;
    case K::Date: append_date(out, static_cast<std::int32_t>(value.num)); break;
    case K::Money: append_money(out, value.num); break;
    case K::Depth: append_number(out, value.num); break;
    case K::Phone: append_phone(out, value.num); break;
    case K::Memo: {
      const std::string_view memo = value.text;
      const auto w = static_cast<std::size_t>(col.line_width);
      std::size_t last = 0;  // lines up to the last one that is not blank
      // Blank lines before the last used one keep their break, and those after it are dropped:
      // with lines of 25, text at 50 to 74 gives last = 3 even when the second line is blank.
      for (std::size_t from = 0; from < memo.size(); from += w)
        if (!trim_right(memo.substr(from, w)).empty()) last = from / w + 1;
      for (std::size_t n = 0; n < last; ++n) {
        if (n) out += "\r\n";
        export_text(memo.substr(n * w, w), out);
      }
      break;
    }
  }
}

std::optional<std::string> import_field(const ColumnDef& col, const FieldDef& field, std::string_view text,
                                        const FieldReading& how, FieldValue& value, FieldHints* hints) {
  // Cleared first, and the helpers store only on success, so a refused cell leaves 0 and empty
  // text and not the value of an earlier row.
  value.num = 0;
  value.text.clear();
  std::optional<std::string> why;
  if (col.kind == K::Memo) why = import_memo(col, field, text, value);
  else if (col.kind == K::Text) why = import_one_line(field, text, value);
  // Text returns before the trim below, so its leading blanks are kept.
  if (col.kind == K::Memo || col.kind == K::Text) {
    // The hint depends on the first words of import_text's message: if they change there, they
    // have to change here too.
    if (hints && why && why->rfind("not UTF-8", 0) == 0) hints->not_utf8 = true;
    return why;
  }
  // Numbers and dates are plain ASCII beside a currency sign; anything else is simply not one.
  const std::string shown(trim(text, " \t"));
  // A blank cell is no error for a number or a date: it is stored as 0.
  if (shown.empty()) return std::nullopt;
  switch (col.kind) {
    case K::Date: return import_date(shown, how, value);
    case K::Money: return import_money(shown, how, value, hints);
    case K::Depth: return import_depth(shown, value);
    case K::Phone: return import_phone(shown, value);
    case K::Latitude: return import_places(shown, kDegreePlaces, 90, "a latitude in decimal degrees, -90 to 90", value);
    case K::Longitude:
      return import_places(shown, kDegreePlaces, 180, "a longitude in decimal degrees, -180 to 180", value);
    case K::Metres: return import_places(shown, 1, 9999.9, "an accuracy in metres, 0 to 9999.9", value, false);
    default: return std::nullopt;
  }
}

std::optional<std::string> import_field(const ColumnDef& col, const FieldDef& field, std::string_view text,
                                        std::int32_t today, FieldValue& value) {
  // Only today is given, so date order and decimal mark keep the defaults of FieldReading.
  return import_field(col, field, text, FieldReading{today}, value);
}

namespace {
// The quotes a text begins with, when a formula character follows them (npos otherwise).
std::size_t quotes_before_formula(std::string_view text) {
  // The place of the first other character is also the number of quotes before it: 0 for =A1, 2
  // for ''=A1. Text such as 'abc, with no formula character after the quotes, gives npos.
  const std::size_t q = text.find_first_not_of('\'');
  if (q == std::string_view::npos) return q;
  return std::string_view("=+-@\t\r").find(text[q]) == std::string_view::npos ? std::string_view::npos : q;
}
}  // namespace

bool is_text_column(const ColumnDef& col) { return col.kind == K::Text || col.kind == K::Memo; }
bool is_position_column(const ColumnDef& col) {
  return col.kind == K::Latitude || col.kind == K::Longitude || col.kind == K::Metres;
}

void guard_formula(std::string& text) {
  // A text that already has quotes before its formula character gets one more, so that
  // unguard_formula can take off exactly one and give back the original: =A1 becomes '=A1, and
  // '=A1 becomes ''=A1.
  if (quotes_before_formula(text) != std::string::npos) text.insert(text.begin(), '\'');
}

std::string_view unguard_formula(std::string_view text) {
  const std::size_t q = quotes_before_formula(text);
  // With q at 0 there is no quote to take off, so =A1 from a file that was never guarded stays as
  // it is.
  if (q != std::string_view::npos && q > 0) text.remove_prefix(1);
  return text;
}

std::int32_t today_day_number() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0. The day is that of the local time zone, so it
  // changes at local midnight.
  return day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace dt::cli
