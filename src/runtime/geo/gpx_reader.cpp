#include "runtime/geo/gpx_reader.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace dt::geo {

namespace {

enum class Field { None, Name, Time, Ele, Cmt, Desc };

std::string_view local_name(const XML_Char* qname) {
  std::string_view n(qname);
  const auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::optional<double> number(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Days from 1970-01-01 of a proleptic Gregorian date.
long days_from_civil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void civil_from_days(long z, long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

namespace {

struct DateTime {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  long offset_s = 0;  // east of UTC
};

// n digits at t[at] into out.
bool digits(std::string_view t, std::size_t at, std::size_t n, int& out) {
  if (at + n > t.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    out = out * 10 + (t[i] - '0');
  }
  return true;
}

bool separator_at(std::string_view t, std::size_t at, std::string_view any) {
  return at < t.size() && any.find(t[at]) != std::string_view::npos;
}

// "YYYY-MM-DDTHH:MM:SS": its fields, the rest of the text after them.
bool read_date_time(std::string_view t, DateTime& v) {
  return t.size() >= 19 && digits(t, 0, 4, v.y) && separator_at(t, 4, "-") && digits(t, 5, 2, v.mo) &&
         separator_at(t, 7, "-") && digits(t, 8, 2, v.d) && separator_at(t, 10, "T ") && digits(t, 11, 2, v.h) &&
         separator_at(t, 13, ":") && digits(t, 14, 2, v.mi) && separator_at(t, 16, ":") && digits(t, 17, 2, v.s);
}

// The fraction and zone after the seconds; false when they are neither.
bool read_zone(std::string_view t, DateTime& v) {
  std::size_t i = 19;
  if (separator_at(t, i, ".")) {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  }
  if (separator_at(t, i, "Zz")) return i + 1 == t.size();
  if (!separator_at(t, i, "+-")) return i == t.size();
  int oh = 0, om = 0;
  if (!digits(t, i + 1, 2, oh) || !separator_at(t, i + 3, ":") || !digits(t, i + 4, 2, om) || oh > 14 || om > 59)
    return false;
  v.offset_s = (t[i] == '-' ? -1 : 1) * (oh * 3600L + om * 60L);
  return i + 6 == t.size();
}

bool valid(const DateTime& v) {
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (v.mo < 1 || v.mo > 12 || v.d < 1 || v.d > kMonthDays[v.mo - 1] || v.h > 24 || v.mi > 59 || v.s > 60) return false;
  const bool leap = v.y % 4 == 0 && (v.y % 100 != 0 || v.y % 400 == 0);
  return !(v.mo == 2 && v.d == 29 && !leap);
}

}  // namespace

std::optional<std::string> utc_time_text(std::string_view t) {
  DateTime v;
  if (!read_date_time(t, v) || !read_zone(t, v) || !valid(v)) return std::nullopt;
  long secs = days_from_civil(v.y, static_cast<unsigned>(v.mo), static_cast<unsigned>(v.d)) * 86400L + v.h * 3600L +
              v.mi * 60L + std::min(v.s, 59) - v.offset_s;
  const long days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  secs -= days * 86400;
  long yy = 0;
  unsigned mm = 0, dd = 0;
  civil_from_days(days, yy, mm, dd);
  if (yy < 1 || yy > 9999) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04ld-%02u-%02uT%02ld:%02ld:%02ldZ", yy, mm, dd, secs / 3600, secs / 60 % 60,
                secs % 60);
  return std::string(buf);
}

struct GpxReader::State {
  GpxOptions options;
  XML_Parser parser = nullptr;
  std::uint64_t bytes = 0;
  std::vector<GpxPoint> points;
  std::string error;
  std::vector<std::string> path;  // the open elements' local names
  std::optional<GpxPoint> point;
  std::size_t point_depth = 0;
  Field field = Field::None;
  std::string text, cmt, desc;
  bool root_seen = false;

  long line() const { return static_cast<long>(XML_GetCurrentLineNumber(parser)); }

  void fail(const std::string& why) {
    if (!error.empty()) return;
    error = "line " + std::to_string(line()) + ": " + why;
    XML_StopParser(parser, XML_FALSE);
  }

  void start(std::string_view name, const XML_Char** attrs) {
    if (!root_seen) {
      root_seen = true;
      if (name != "gpx") return fail("not a GPX file (its first element is <" + std::string(name) + ">)");
      for (int i = 0; attrs[i]; i += 2)
        if (const std::string_view v = attrs[i + 1]; local_name(attrs[i]) == "version" && v != "1.0" && v != "1.1")
          return fail("GPX version " + std::string(attrs[i + 1]) + " is not 1.0 or 1.1");
    }
    const std::string parent = path.empty() ? std::string() : path.back();
    path.emplace_back(name);
    if (point) {
      if (path.size() != point_depth + 1) return;
      static constexpr std::pair<std::string_view, Field> kFields[] = {{"name", Field::Name},
                                                                       {"time", Field::Time},
                                                                       {"ele", Field::Ele},
                                                                       {"cmt", Field::Cmt},
                                                                       {"desc", Field::Desc}};
      for (const auto& [n, f] : kFields)
        if (name == n) field = f;
      text.clear();
      return;
    }
    const bool wpt = name == "wpt" && parent == "gpx";
    const bool trkpt = options.tracks && name == "trkpt" && parent == "trkseg";
    if (wpt || trkpt) begin_point(name, attrs, trkpt);
  }

  void begin_point(std::string_view name, const XML_Char** attrs, bool track) {
    std::optional<double> lat, lon;
    for (int i = 0; attrs[i]; i += 2) {
      const auto a = local_name(attrs[i]);
      if (a == "lat") lat = number(attrs[i + 1]);
      if (a == "lon") lon = number(attrs[i + 1]);
    }
    const std::string what = "<" + std::string(name) + ">";
    if (!lat || !lon) return fail(what + " without a lat and lon in degrees");
    if (std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return fail(what + " lat or lon out of range");
    point = GpxPoint{};
    point->lat = *lat;
    point->lon = *lon;
    point->track = track;
    point_depth = path.size();
    cmt.clear();
    desc.clear();
  }

  void end() {
    if (point && path.size() == point_depth + 1 && field != Field::None) end_field();
    if (point && path.size() == point_depth) {
      point->comment = !cmt.empty() ? cmt : desc;
      points.push_back(std::move(*point));
      point.reset();
    }
    if (!path.empty()) path.pop_back();
  }

  void end_field() {
    const Field f = field;
    field = Field::None;
    const std::string v = trimmed(text);
    if (f == Field::Name) point->name = v;
    if (f == Field::Cmt) cmt = v;
    if (f == Field::Desc) desc = v;
    if (f == Field::Ele && !v.empty()) {
      point->elevation = number(v);
      if (!point->elevation) fail("<ele> " + v + " is not a number of metres");
    }
    if (f == Field::Time && !v.empty()) {
      const auto t = utc_time_text(v);
      if (!t) return fail("<time> " + v + " is not a date and time (2024-05-01T10:11:12Z)");
      point->time = *t;
    }
  }
};

namespace {

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** attrs) {
  static_cast<GpxReader::State*>(user)->start(local_name(name), attrs);
}
void XMLCALL on_end(void* user, const XML_Char*) { static_cast<GpxReader::State*>(user)->end(); }
void XMLCALL on_text(void* user, const XML_Char* s, int len) {
  auto* st = static_cast<GpxReader::State*>(user);
  if (st->field != Field::None && st->text.size() < 65536) st->text.append(s, static_cast<std::size_t>(len));
}
// Any entity declaration ends the file: no billion laughs, no external entities.
void XMLCALL on_entity(void* user, const XML_Char* name, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
  static_cast<GpxReader::State*>(user)->fail("entity declarations are refused (<!ENTITY " + std::string(name) + ">)");
}

}  // namespace

GpxReader::GpxReader(GpxOptions options) : s_(std::make_unique<State>()) {
  s_->options = options;
  s_->parser = XML_ParserCreate(nullptr);
  if (!s_->parser) {
    s_->error = "out of memory for the XML parser";
    return;
  }
  XML_SetUserData(s_->parser, s_.get());
  XML_SetElementHandler(s_->parser, on_start, on_end);
  XML_SetCharacterDataHandler(s_->parser, on_text);
  XML_SetEntityDeclHandler(s_->parser, on_entity);
  XML_SetParamEntityParsing(s_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

GpxReader::~GpxReader() {
  if (s_->parser) XML_ParserFree(s_->parser);
}

bool GpxReader::feed(const char* data, std::size_t size) {
  if (!s_->error.empty()) return false;
  s_->bytes += size;
  if (s_->bytes > s_->options.max_bytes) {
    s_->error = "the file is larger than " + std::to_string(s_->options.max_bytes >> 20) + " MiB";
    return false;
  }
  while (size > 0) {
    const int n = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    if (XML_Parse(s_->parser, data, n, XML_FALSE) == XML_STATUS_ERROR) {
      if (s_->error.empty())
        s_->error = "line " + std::to_string(s_->line()) + ": " + XML_ErrorString(XML_GetErrorCode(s_->parser));
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

GpxResult GpxReader::finish() {
  if (s_->error.empty() && XML_Parse(s_->parser, "", 0, XML_TRUE) == XML_STATUS_ERROR && s_->error.empty())
    s_->error = "line " + std::to_string(s_->line()) + ": " + XML_ErrorString(XML_GetErrorCode(s_->parser));
  if (s_->error.empty() && !s_->root_seen) s_->error = "not a GPX file (no elements)";
  if (!s_->error.empty()) return {{}, s_->error};
  return {std::move(s_->points), {}};
}

GpxResult read_gpx(const std::string& bytes, GpxOptions options) {
  GpxReader r(options);
  r.feed(bytes.data(), bytes.size());
  return r.finish();
}

GpxResult read_gpx_file(const std::string& path, GpxOptions options) {
  const bool stdin_ = path == "-";
  std::FILE* f = stdin_ ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) return {{}, std::strerror(errno)};
  GpxReader r(options);
  std::vector<char> block(1 << 16);
  bool ok = true;
  while (ok) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), f);
    if (n == 0) break;
    ok = r.feed(block.data(), n);
  }
  const bool read_fault = std::ferror(f) != 0;
  if (!stdin_) std::fclose(f);
  if (read_fault) return {{}, "the file could not be read"};
  return r.finish();
}

}  // namespace dt::geo
