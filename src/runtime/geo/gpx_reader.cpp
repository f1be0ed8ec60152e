/*
 * Reads GPX as a stream through expat and collects its waypoints, and its track points if the
 * options ask for them. feed passes blocks to the parser, whose callbacks drive State: start opens
 * a point or one of its fields, on_text gathers the field's text, and end stores the results. The
 * first error is kept in State and ends the parse; after it feed refuses more data and finish
 * returns the error without points. Call finish once, after the last block, as it closes the parse
 * and moves the points out.
 */
#include "runtime/geo/gpx_reader.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/value/utc_time.h"

namespace dt::geo {

namespace {

enum class Field { None, Name, Time, Ele, Cmt, Desc };

// Drops a namespace prefix, so "a:wpt" is treated as "wpt".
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
  // from_chars takes no leading '+', so it is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Text left over after the number is refused, as are "inf" and "nan", which from_chars can read.
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace

struct GpxReader::State {
  GpxOptions options;
  XML_Parser parser = nullptr;
  std::uint64_t bytes = 0;
  std::vector<GpxPoint> points;
  std::string error;
  std::vector<std::string> path;  // the open elements' local names
  std::optional<GpxPoint> point;
  // The length of path with the point's own element on it: 2 for a wpt inside gpx. Its direct
  // children are then at 3.
  std::size_t point_depth = 0;
  Field field = Field::None;
  std::string text, cmt, desc;
  bool root_seen = false;

  long line() const { return static_cast<long>(XML_GetCurrentLineNumber(parser)); }

  void fail(const std::string& why) {
    // The first reason stays; later ones are often only its consequences.
    if (!error.empty()) return;
    error = "line " + std::to_string(line()) + ": " + why;
    // XML_FALSE makes the stop final, so the running XML_Parse returns an error to feed or finish.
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
    // Read before the push, while the last entry is still the enclosing element.
    const std::string parent = path.empty() ? std::string() : path.back();
    path.emplace_back(name);
    if (point) {
      // Only direct children of the point count; a name nested deeper, say inside extensions, is
      // not the point's name.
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
    // A value that number can't read is left unset, and so fails like a missing one.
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
    // The field is closed before the point is tested, and path is popped last, because both depth
    // tests count the element now ending.
    if (point && path.size() == point_depth + 1 && field != Field::None) end_field();
    if (point && path.size() == point_depth) {
      // Chosen when the point ends, since cmt and desc may come in either order or not at all.
      point->comment = !cmt.empty() ? cmt : desc;
      points.push_back(std::move(*point));
      point.reset();
    }
    // A refused root element is never pushed, yet expat may still report its end if it is an empty
    // element, so path can be empty here.
    if (!path.empty()) path.pop_back();
  }

  void end_field() {
    const Field f = field;
    // Cleared first, so that white space between fields isn't gathered.
    field = Field::None;
    const std::string v = trimmed(text);
    if (f == Field::Name) point->name = v;
    if (f == Field::Cmt) cmt = v;
    if (f == Field::Desc) desc = v;
    // An empty ele or time is treated as absent; one with unreadable text fails the file.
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
  // expat may deliver one text in several pieces, hence the append. The limit is tested
  // beforehand, so the text can pass 65536 by part of one piece.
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
  // With the error set, feed and finish return before they touch the missing parser.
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
  // Counts the total over the calls so far, and is tested before any of the new block is parsed.
  if (s_->bytes > s_->options.max_bytes) {
    s_->error = "the file is larger than " + std::to_string(s_->options.max_bytes >> 20) + " MiB";
    return false;
  }
  while (size > 0) {
    // XML_Parse takes its length as an int, so a large block goes in slices of at most 1 MiB.
    const int n = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    if (XML_Parse(s_->parser, data, n, XML_FALSE) == XML_STATUS_ERROR) {
      // If a callback failed, its own message is more exact than expat's report of an aborted
      // parse.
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
  // The final empty call lets expat report a document cut short. The error is tested again because
  // a callback may set it during that call.
  if (s_->error.empty() && XML_Parse(s_->parser, "", 0, XML_TRUE) == XML_STATUS_ERROR && s_->error.empty())
    s_->error = "line " + std::to_string(s_->line()) + ": " + XML_ErrorString(XML_GetErrorCode(s_->parser));
  if (s_->error.empty() && !s_->root_seen) s_->error = "not a GPX file (no elements)";
  if (!s_->error.empty()) return {{}, s_->error};
  return {std::move(s_->points), {}};
}

GpxResult read_gpx(const std::string& bytes, GpxOptions options) {
  GpxReader r(options);
  // The result can be ignored: finish reports an error that feed has stored.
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
  // fread gives 0 both at the end and on a fault; ferror tells them apart and must be asked before
  // fclose.
  const bool read_fault = std::ferror(f) != 0;
  if (!stdin_) std::fclose(f);
  if (read_fault) return {{}, "the file could not be read"};
  return r.finish();
}

}  // namespace dt::geo
