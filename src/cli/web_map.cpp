/*
 * Builds a folder holding a Leaflet map of the finds. The action from define_map turns the parsed
 * options into WebMapOptions and calls write_web_map, which puts the script, style and Leaflet
 * files in place before it opens the finds file. It then walks the finds in date order and hands
 * each to MapPage, which gathers text in a buffer and writes it out in blocks between begin and
 * end. The tile URL is matched against kTileUrl, and the parts of that match also supply the
 * page's security policy and the attribution.
 */
#include "cli/web_map.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <system_error>

#include "cli/exit_status.h"
#include "cli/geo_export.h"
#include "cli/output_file.h"
#include "cli/station.h"
#include "cli/web_map_page.h"
#include "cli/web_map_thumbs.h"
#include "runtime/store/errors.h"
#include "runtime/value/cp437.h"
#include "runtime/value/shown_text.h"

namespace fs = std::filesystem;

namespace dt::cli {
namespace {

// Leaflet's files as libjs-leaflet and libjs-leaflet.markercluster install them.
constexpr const char* kLeafletFiles[] = {
    "leaflet.js",
    "leaflet.css",
    "leaflet.markercluster.js",
    "MarkerCluster.css",
    "MarkerCluster.Default.css",
    "images/layers.png",
    "images/layers-2x.png",
    "images/marker-icon.png",
    "images/marker-icon-2x.png",
    "images/marker-shadow.png",
};

// A {s} subdomain may lead the host; the path may hold Leaflet's {z} {x} {y} {r} and a query.
const std::regex kTileUrl(
    R"(^(https?)://((\{s\}\.)?[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*)(:[0-9]{1,5})?(/[A-Za-z0-9._~!$&()*+,;=:@%/{}?-]*)$)");

// The tile server as the page's Content-Security-Policy names it.
std::string tile_source(const std::string& url) {
  // Group 2 is the host with any leading {s}., group 5 the port with its colon. A policy wants a
  // star where Leaflet has {s}, so https with {s}.tiles.test:8080 becomes https with
  // *.tiles.test:8080. The path is left out, so a semicolon allowed there cannot end the policy
  // directive.
  std::smatch m;
  if (!std::regex_match(url, m, kTileUrl)) return "";
  std::string host = m[2].str();
  if (host.rfind("{s}.", 0) == 0) host.replace(0, 3, "*");
  return m[1].str() + "://" + host + m[5].str();
}

bool write_text(const fs::path& path, const char* text, std::FILE* err) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  const std::size_t n = std::strlen(text);
  const bool ok = out && std::fwrite(text, 1, n, out) == n;
  if (out && std::fclose(out) != 0) return false;
  if (!ok) print_messagef(err, "digtally map: cannot write %s: %s", path.c_str(), std::strerror(errno));
  return ok;
}

bool copy_leaflet(const fs::path& from, const fs::path& dir, std::FILE* err) {
  std::error_code ec;
  // The result is not looked at here: if images cannot be made, copying the first images/ file
  // below fails and is reported.
  fs::create_directories(dir / "images", ec);
  for (const char* name : kLeafletFiles) {
    if (!fs::exists(from / name, ec)) {
      print_messagef(err,
                     "digtally map: %s is not there: the page needs Leaflet and its marker clusters "
                     "(Debian's libjs-leaflet and libjs-leaflet.markercluster)",
                     (from / name).c_str());
      return false;
    }
    fs::copy_file(from / name, dir / name, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      print_messagef(err, "digtally map: cannot copy %s into %s: %s", name, dir.c_str(), ec.message().c_str());
      return false;
    }
  }
  return true;
}

std::string page_head(const WebMapOptions& o) {
  std::string config = "{\"tiles\":";
  append_json_string(config, o.tiles);
  config += ",\"attribution\":";
  // Leaflet shows the attribution as markup: only our own words and the checked host go in.
  std::string attribution;
  if (!o.tiles.empty()) {
    // The URL must already have passed tiles_url_problem: for one that does not match, tile_source
    // gives "" and the substr below would throw.
    const std::string source = tile_source(o.tiles);
    attribution = source.find("openstreetmap.org") != std::string::npos
                      ? "&copy; OpenStreetMap contributors"
                      : "Tiles: " + source.substr(source.find("://") + 3);
  }
  append_json_string(config, attribution);
  config += "}";
  // The lengths 7 and 8 are those of the two markers. Both must stay in kMapPageHead, because
  // replace throws when find comes back with npos.
  std::string head = kMapPageHead;
  head.replace(head.find("@TILES@"), 7, tile_source(o.tiles));
  head.replace(head.find("@CONFIG@"), 8, config);
  return head;
}

// One find as the page's script reads it.
void append_find(std::string& out, const GeoFind& f, const std::string& photo, char money_sign) {
  out += "{\"record\":" + std::to_string(f.record) + ",\"lat\":";
  append_degrees(out, f.lat);
  out += ",\"lon\":";
  append_degrees(out, f.lon);
  auto member = [&](const char* name, const std::string& text) {
    out += ",\"";
    out += name;
    out += "\":";
    append_json_string(out, text);
  };
  member("date", f.field("DATE"));
  member("item", f.field("FIND"));
  member("location", f.field("LOCATION"));
  const std::string& value = f.field("VALUE");
  // An empty value stays empty rather than becoming a lone money sign, so the popup leaves its row
  // out. With the sign $, 12.50 goes in as $12.50.
  member("value", value.empty() || !money_sign ? value : cp437_to_utf8(std::string(1, money_sign)) + value);
  member("depth", f.field("DEPTH"));
  member("photo", photo);
  out += "}";
}

}  // namespace

std::string tiles_url_problem(const std::string& url) {
  if (!std::regex_match(url, kTileUrl))
    return "'" + shown_text(url) +
           "' is not a tile URL: http:// or https://, a host, and a path of letters, digits and "
           "{z} {x} {y} (such as https://tile.openstreetmap.org/{z}/{x}/{y}.png)";
  // The pattern allows braces but does not demand them, so a path such as /{z}/{x}.png passes it
  // and is turned down here for having no {y}.
  for (const char* part : {"{z}", "{x}", "{y}"})
    if (url.find(part) == std::string::npos) return "'" + shown_text(url) + "' has no " + part + " in it";
  return "";
}

bool MapPage::flush() {
  const bool ok = std::fwrite(buf_.data(), 1, buf_.size(), out_) == buf_.size();
  buf_.clear();
  return ok;
}

bool MapPage::begin() {
  buf_ = page_head(options_);
  return flush();
}

bool MapPage::add(const GeoFind& f) {
  // The comma goes before every find but the first, so the array never ends in one, which
  // JSON.parse would reject.
  if (count_++) buf_ += ",\n";
  append_find(buf_, f, options_.thumbnail ? options_.thumbnail(f.record, options_.dir) : "", sign_);
  // Text is held until it reaches 65,536 bytes; what is left below that goes out in end().
  return buf_.size() < (1 << 16) || flush();
}

bool MapPage::end() {
  buf_ += kMapPageTail;
  return flush();
}

bool write_map_files(const WebMapOptions& o, std::FILE* err) {
  std::error_code ec;
  fs::create_directories(o.dir, ec);
  if (ec || !fs::is_directory(o.dir, ec)) {
    print_messagef(err, "digtally map: cannot make the folder %s: %s", o.dir.c_str(),
                   ec ? ec.message().c_str() : "not a directory");
    return false;
  }
  return copy_leaflet(o.leaflet, o.dir, err) && write_text(o.dir / "digtally-map.js", kMapScript, err) &&
         write_text(o.dir / "digtally-map.css", kMapStyle, err);
}

int write_web_map(AppContext& ctx, const WebMapOptions& o, std::FILE* out, std::FILE* err) {
  if (!write_map_files(o, err)) return kStoreFailed;
  RecordFile& rf = ctx.FINDS;
  if (const int code = open_shared(ctx, rf, false); code != kOk) {
    report_store_error(err, "map", rf, code);
    return kStoreFailed;
  }
  // These outlive the callback because MapPage does not. With code starting at kOk, a callback
  // that never runs leaves the outcome to status alone.
  long shown = 0;
  int code = kOk;
  // Written beside index.html and put in its place only when whole.
  const int status = to_output((o.dir / "index.html").string(), "map", out, err, [&](std::FILE* file) {
    MapPage page(o, file, ctx.style.money_sign);
    bool written = page.begin();
    code = each_geo_find(ctx, FIN_BY_DATE, o.filter, o.precision, err,
                         [&](const GeoFind& f) { return written = page.add(f); });
    written = written && page.end();
    shown = page.written();
    // The flush brings out a write fault, such as a full disk, while the callback can still return
    // a failure.
    if (!written || std::fflush(file) != 0) {
      print_messagef(err, "digtally map: cannot write the page: %s", std::strerror(errno));
      return static_cast<int>(kStoreFailed);
    }
    return code == kOk ? static_cast<int>(kDone) : static_cast<int>(kStoreFailed);
  });
  rf.close();
  if (code != kOk && code != kIoError) {
    report_store_error(err, "map", rf, code);
    return kStoreFailed;
  }
  if (status == kDone && shown == 0) print_message(err, "digtally map: no find has a position: the map is empty");
  return status;
}

Action define_map(CLI::App& sub, const Streams& io) {
  struct Args {
    std::string dir, tiles;
    double precision = 0;
    FindRange range;
  };
  // The options write into these fields during parsing, after define_map has returned. The action
  // shares ownership, so it must be kept until parsing is over.
  auto a = std::make_shared<Args>();
  sub.add_option("--html", a->dir, "the folder to write the page (index.html) and its files into")
      ->required()
      ->type_name("DIR");
  // Left out, the precision stays 0, which means positions as stored; the range starts above 0.
  sub.add_option("--precision", a->precision, "positions rounded to a grid of this many metres, for sharing")
      ->check(CLI::Range(0.01, 1000000.0))
      ->type_name("METRES");
  sub.add_option("--tiles", a->tiles, "a tile server's URL with {z}, {x} and {y}: a map layer under the finds")
      ->check(CLI::Validator([](std::string& url) { return tiles_url_problem(url); }, "URL"))
      ->type_name("URL");
  add_find_range(sub, a->range);
  return [a, io] {
    const std::optional<FindFilter> filter = read_find_range(a->range, "map", io.err, io.style.dates);
    if (!filter) return static_cast<int>(kUsage);
    AppContext ctx;
    ctx.store.set_directory(io.data_dir());
    ctx.store.set_backend(make_backend_from_env());
    ctx.style = io.style;
    WebMapOptions o;
    o.dir = a->dir;
    o.precision = a->precision;
    o.tiles = a->tiles;
    // Points into this action's own filter, which lives until write_web_map returns.
    o.filter = &*filter;
    // Needs the backend set above. The call also clears an earlier page's pictures at once, before
    // any find is read.
    o.thumbnail = map_thumbnails(ctx.store.backend(), io.data_dir(), o.dir, io.err);
    return write_web_map(ctx, o, io.out, io.err);
  };
}

}  // namespace dt::cli
