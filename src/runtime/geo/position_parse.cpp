// parse_position: the grid forms and links by their shapes, then a pair of coordinates
// taken apart into numbers, marks (° ' ") and hemisphere letters.
#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/OSGB.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "runtime/geo/coordinate_pair.h"
#include "runtime/geo/grids.h"
#include "runtime/geo/position.h"

namespace dt::geo {

const char* const kPositionForms =
    "give decimal degrees (52.20531, 0.12182), degrees, minutes and seconds (52°12'19.1\"N 0°07'18.6\"E), "
    "a geo: URI, a map link, a grid reference (TL 45123 58123), UTM (31U 303000 5786000) or MGRS";

namespace {

using GeographicLib::GeographicErr;

PositionResult refused(std::string why) { return {std::nullopt, std::move(why)}; }
PositionResult not_a_position() { return refused(std::string("not a position: ") + kPositionForms); }

// The forms all end here, so the range limits sit in one place. Non-finite values go first,
// because a NaN would pass both comparisons below. Exactly 90 and 180 are accepted. form is stored
// as a view, so it must outlive the result, as a literal does.
PositionResult checked(LatLon p, std::string_view form, double accuracy = 0) {
  if (!std::isfinite(p.lat) || !std::isfinite(p.lon)) return not_a_position();
  if (std::fabs(p.lat) > 90) return refused("latitude " + number_text(p.lat) + " is beyond 90 degrees");
  if (std::fabs(p.lon) > 180) return refused("longitude " + number_text(p.lon) + " is beyond 180 degrees");
  return {ParsedPosition{p, accuracy, form}, {}};
}

std::string upper_without_spaces(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t') out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

// An empty string does not count as digits; utm relies on this before it converts the zone.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

// The words are views into s, so its text must outlive them. A comma separates like a blank, and a
// run of separators gives no empty word.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != ',') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// A short reference names a square: its centre, the point within half the diagonal.
double square_accuracy(int digits_per_axis) {
  // Three digits per axis name a 100 m square: 0.5 * 1.414 * 100 is about 71 m. Five digits, a 1 m
  // square, count as a point.
  return digits_per_axis >= 5 ? 0 : 0.5 * std::sqrt(2.0) * std::pow(10.0, 5 - digits_per_axis);
}

// "TL 45123 58123", "TL4558": two letters, then digits (2..10, even), halves apart or not.
std::optional<PositionResult> national_grid(std::string_view text) {
  const auto w = words(text);
  std::string letters, digits;
  if (w.empty() || w.size() > 3) return {};
  // The first word goes to letters and the others to digits, so "TL 45123 58123" gives "TL" and
  // "4512358123".
  for (auto x : w) (letters.empty() ? letters : digits) += upper_without_spaces(x);
  // "TL4558" arrives whole in letters and is split after its second character. The cap of 12 is
  // two letters and ten digits.
  if (letters.size() > 2 && letters.size() <= 12) {
    digits = letters.substr(2) + digits;
    letters.resize(2);
  }
  if (letters.size() != 2 || !is_letter(letters[0]) || !is_letter(letters[1]) || !all_digits(digits)) return {};
  if (std::string_view("HJNOST").find(letters[0]) == std::string_view::npos) return {};
  // The halves are compared while they are still separate words: "TL 451 58123" has eight digits,
  // so it would pass the even count below and then be split in the wrong place.
  if (w.size() == 3 && w[1].size() != w[2].size())
    return refused("a grid reference's two numbers have as many digits (TL 45123 58123)");
  if (digits.size() % 2 || digits.size() < 2 || digits.size() > 10)
    return refused("a grid reference has an even number of digits, 2 to 10 (TL 45123 58123, TL4558)");
  double x = 0, y = 0;
  int prec = 0;
  try {
    // The final true asks for the centre of the named square instead of its south-west corner,
    // which is what square_accuracy assumes.
    GeographicLib::OSGB::GridReference(letters + digits, x, y, prec, true);
  } catch (const GeographicErr&) {
    return refused("'" + letters + "' is not a square of the National Grid");
  }
  // The six first letters cover 1000 km by 1500 km, more than the grid's 700 km by 1300 km, so a
  // well-formed reference can still lie outside.
  if (x < 0 || x >= 700000 || y < 0 || y >= 1300000) return refused("'" + letters + "' lies outside the National Grid");
  const auto wgs = osgb36_to_wgs84(grid_to_osgb36({x, y}));
  if (!wgs) return refused("the National Grid's datum shift is not available (PROJ's database)");
  return checked(*wgs, "ngr", square_accuracy(static_cast<int>(digits.size() / 2)));
}

// Unit and axis letters at the end are dropped, so "303000mE" reads as 303000. The number must
// then use up the whole word, which turns down "303000x".
std::optional<double> plain_number(std::string_view s) {
  while (!s.empty() && (s.back() == 'm' || s.back() == 'E' || s.back() == 'N' || s.back() == 'e' || s.back() == 'n'))
    s.remove_suffix(1);
  double v = 0;
  if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

constexpr std::string_view kBands = "CDEFGHJKLMNPQRSTUVWX";

// "31U 303000 5786000" (also "31 U ...", with m/E/N after the numbers).
std::optional<PositionResult> utm(std::string_view text) {
  auto w = words(text);
  std::string zone_band;
  // "31 U 303000 5786000" is folded into the three-word layout: zone_band becomes "31U" and the
  // first word goes, so w[1] and w[2] are the easting and northing either way.
  if (w.size() == 4 && all_digits(w[0]) && w[1].size() == 1) {
    zone_band = std::string(w[0]) + upper_without_spaces(w[1]);
    w.erase(w.begin());
  } else if (w.size() == 3) {
    zone_band = upper_without_spaces(w[0]);
  } else {
    return {};
  }
  if (zone_band.size() < 2 || zone_band.size() > 3 || !all_digits(zone_band.substr(0, zone_band.size() - 1))) return {};
  const char band = zone_band.back();
  // The checks above leave one or two digits here, so stoi cannot throw.
  const int zone = std::stoi(zone_band.substr(0, zone_band.size() - 1));
  const auto x = plain_number(w[1]), y = plain_number(w[2]);
  // Words that are not numbers leave the text to mgrs: in "31U DQ 4825111932" it is DQ that fails
  // here.
  if (!x || !y || !is_letter(band)) return {};
  if (zone < 1 || zone > 60) return refused("a UTM zone is 1 to 60");
  if (kBands.find(band) == std::string_view::npos) return refused("a UTM latitude band is a letter C to X (not I, O)");
  LatLon p;
  try {
    // The bands run from south to north and N is the first above the equator, so the letter alone
    // gives the hemisphere.
    GeographicLib::UTMUPS::Reverse(zone, band >= 'N', *x, *y, p.lat, p.lon);
  } catch (const GeographicErr&) {
    return refused("the UTM easting or northing is outside its zone");
  }
  // The band letter must agree with the northing, give or take a metre at its edge.
  const auto band_of = [](double lat) {
    // Bands are 8 degrees tall from -80: latitude 52.2 gives floor(132.2 / 8) = 16, the letter U.
    // The clamp keeps 80 to 84 degrees in X, where the index would be 20.
    return kBands[std::clamp(static_cast<int>(std::floor((lat + 80) / 8)), 0, 19)];
  };
  if (band_of(p.lat) != band && band_of(p.lat + 1e-5) != band && band_of(p.lat - 1e-5) != band)
    return refused(std::string("the UTM northing is not in latitude band ") + band);
  return checked(p, "utm");
}

// "31U DQ 48251 11932", "31UDQ4825111932", polar "ZGC 12345 12345".
std::optional<PositionResult> mgrs(std::string_view text) {
  const std::string s = upper_without_spaces(text);
  std::size_t i = 0;
  while (i < s.size() && i < 2 && s[i] >= '0' && s[i] <= '9') ++i;
  // The length of the part before the digits: zone, band and two square letters, so "31UDQ" has i
  // = 2 and letters = 5. A polar reference has no zone, just three letters.
  const std::size_t letters = i == 0 ? 3 : 3 + i;
  if (s.size() < letters || (i == 0 && std::string_view("ABYZ").find(s[0]) == std::string_view::npos)) return {};
  for (std::size_t k = i; k < letters; ++k)
    if (!is_letter(s[k])) return {};
  const std::string digits = s.substr(letters);
  // No digits at all is accepted and names a whole 100 km square.
  if (!digits.empty() && !all_digits(digits)) return {};
  if (digits.size() % 2 || digits.size() > 10)
    return refused("an MGRS reference has an even number of digits, up to 10");
  int zone = 0, prec = 0;
  bool north = false;
  double x = 0, y = 0;
  LatLon p;
  try {
    GeographicLib::MGRS::Reverse(s, zone, north, x, y, prec, true);
    GeographicLib::UTMUPS::Reverse(zone, north, x, y, p.lat, p.lon);
  } catch (const GeographicErr& e) {
    return refused("not an MGRS reference: " + std::string(e.what()));
  }
  return checked(p, "mgrs", square_accuracy(static_cast<int>(digits.size() / 2)));
}

// prefix must be in lower case, as only s is folded. Setting bit 0x20 turns 'G' into 'g' and
// leaves digits, ':', '=' and '.' as they are.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if ((s[i] | 0x20) != prefix[i]) return false;
  return true;
}

std::optional<double> signed_number(std::string_view s) {
  // from_chars does not accept a leading plus.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// "lat,lon" at the start of s, up to the first character not of a number or the comma.
std::optional<LatLon> number_pair(std::string_view s, char sep) {
  const auto stop = s.find_first_not_of("+-.0123456789" + std::string(1, sep));
  s = s.substr(0, stop);
  const auto comma = s.find(sep);
  if (comma == std::string_view::npos) return std::nullopt;
  const auto second = s.substr(comma + 1);
  const auto lat = signed_number(s.substr(0, comma));
  // A third value is dropped, such as the altitude of a geo: URI or the zoom in
  // "52.2053,0.1218,17z".
  const auto lon = signed_number(second.substr(0, second.find(sep)));
  if (!lat || !lon) return std::nullopt;
  return LatLon{*lat, *lon};
}

// RFC 5870: geo:lat,lon[,alt][;crs=wgs84][;u=metres]
std::optional<PositionResult> geo_uri(std::string_view text) {
  if (!starts_with_nocase(text, "geo:")) return {};
  std::string_view rest = text.substr(4);
  const auto semi = rest.find(';');
  const std::string_view coords = rest.substr(0, semi);
  const auto p = number_pair(coords, ',');
  // number_pair stops quietly at the first foreign character, so the whole coordinate part is
  // checked as well; without that "geo:52.2,0.1x" would pass as 52.2, 0.1.
  if (!p || coords.find_first_not_of("+-.0123456789,") != std::string_view::npos)
    return refused("a geo: URI is geo:LATITUDE,LONGITUDE (geo:52.2053,0.1218)");
  double accuracy = 0;
  // at stands on a semicolon in each round. After the last one next is npos, which as a length
  // makes substr take the rest.
  for (std::size_t at = semi; at != std::string_view::npos;) {
    const auto next = rest.find(';', at + 1);
    const auto param = rest.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    if (starts_with_nocase(param, "crs=") && !starts_with_nocase(param.substr(4), "wgs84"))
      return refused("a geo: URI on another datum than WGS84");
    // A u= that does not parse counts as 0, a point.
    if (starts_with_nocase(param, "u=")) accuracy = signed_number(param.substr(2)).value_or(0);
    at = next;
  }
  return checked(*p, "geo", std::max(accuracy, 0.0));
}

// OpenStreetMap (#map=17/52.2053/0.1218, ?mlat=..&mlon=..) and Google Maps (@52.2053,0.1218,17z;
// q= and ll=) links.
std::optional<PositionResult> map_link(std::string_view text) {
  const bool link = text.find("://") != std::string_view::npos || starts_with_nocase(text, "www.") ||
                    text.find("#map=") != std::string_view::npos || text.starts_with('@') ||
                    text.find("/@") != std::string_view::npos;
  // Past this line the answer is final: a link without a position is refused and not offered to
  // the grid forms.
  if (!link) return {};
  if (const auto at = text.find("map="); at != std::string_view::npos) {
    const auto zoom_end = text.find('/', at);
    if (zoom_end != std::string_view::npos)
      if (const auto p = number_pair(text.substr(zoom_end + 1), '/')) return checked(*p, "link");
  }
  if (const auto at = text.find("mlat="), on = text.find("mlon=");
      at != std::string_view::npos && on != std::string_view::npos) {
    // 5 is the length of "mlat=" and "mlon="; the value runs to the next & or #, or to the end of
    // the text.
    const auto cut = [&](std::size_t from) { return text.substr(from + 5, text.find_first_of("&#", from) - from - 5); };
    const auto lat = signed_number(cut(at)), lon = signed_number(cut(on));
    if (lat && lon) return checked({*lat, *lon}, "link");
  }
  // Each key is tried at every place it occurs, so an @ or q= without two numbers after it does
  // not hide a later match.
  for (std::string_view key : {"@", "q=", "query=", "ll="})
    for (auto at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1))
      if (const auto p = number_pair(text.substr(at + key.size()), ',')) return checked(*p, "link");
  return refused("the link holds no position: give an OpenStreetMap (#map=) or Google Maps (@lat,lon) link");
}

}  // namespace

PositionResult parse_position(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  if (text.empty()) return refused(std::string("no position: ") + kPositionForms);
  if (text.size() > 4096) return refused("too long for a position");
  // An empty optional means the text has another shape and the next form is tried, while a refusal
  // ends the search, so its more exact message reaches the user. The coordinate pair is read after
  // all of these have passed.
  for (auto form : {geo_uri, map_link, national_grid, utm, mgrs})
    if (auto r = form(text)) return *r;
  const auto pair = read_coordinate_pair(text);
  if (!pair.error.empty()) return refused(pair.error);
  if (!pair.value) return not_a_position();
  return checked(pair.value->pos, pair.value->form);
}

}  // namespace dt::geo
