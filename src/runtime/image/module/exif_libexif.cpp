/*
 * Reads the time, orientation and position from an EXIF block with libexif, and finds or removes
 * the position in a whole JPEG. Both JPEG functions first walk the segments up to the scan, noting
 * where the EXIF and XMP segments lie, and then hand the EXIF body to libexif. Removal builds a
 * new EXIF segment only when there are GPS entries, and splices the changes into a copy, so the
 * compressed pixels are never decoded.
 */
#include "runtime/image/module/vips_side.h"

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace dt::vips_side {
namespace {

struct ExifUnref {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};
using ExifPtr = std::unique_ptr<ExifData, ExifUnref>;

// Both options are on by default and must be cleared before the load: they let libexif correct
// entries and drop tags it does not know, which would alter what exif_without_gps saves again.
// Loading reports no failure, so an unreadable block gives data lacking entries, not null.
ExifPtr load_block(std::string_view block) {
  ExifPtr d(exif_data_new());
  if (!d) return nullptr;
  exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_unset_option(d.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_load_data(d.get(), reinterpret_cast<const unsigned char*>(block.data()),
                      static_cast<unsigned int>(block.size()));
  return d;
}

// Degrees from three rationals (degrees, minutes, seconds) and N/S or E/W.
std::optional<double> gps_degrees(ExifData* d, ExifTag value_tag, ExifTag ref_tag, char negative) {
  ExifEntry* v = exif_content_get_entry(d->ifd[EXIF_IFD_GPS], value_tag);
  ExifEntry* ref = exif_content_get_entry(d->ifd[EXIF_IFD_GPS], ref_tag);
  // Three rationals of 8 bytes each, a 4-byte numerator and a 4-byte denominator, make the 24.
  if (!v || v->format != EXIF_FORMAT_RATIONAL || v->components < 3 || v->size < 24) return std::nullopt;
  const ExifByteOrder order = exif_data_get_byte_order(d);
  double parts[3];
  for (int i = 0; i < 3; ++i) {
    const ExifRational r = exif_get_rational(v->data + 8 * i, order);
    if (r.denominator == 0) return std::nullopt;
    parts[i] = static_cast<double>(r.numerator) / r.denominator;
  }
  // 48/1, 30/1 and 36/1 give 48 + 0.5 + 0.01 = 48.51, and -48.51 when the reference is the
  // negative letter. Without a reference the value stays positive.
  double deg = parts[0] + parts[1] / 60 + parts[2] / 3600;
  if (ref && ref->size >= 1 && ref->data && (ref->data[0] == static_cast<unsigned char>(negative))) deg = -deg;
  if (!std::isfinite(deg)) return std::nullopt;
  return deg;
}

// "YYYY:MM:DD HH:MM:SS" as "YYYY-MM-DD HH:MM:SS"; cameras without a clock write blanks or zeros.
std::string exif_time(ExifData* d) {
  // The general date in the main directory stands in only when the original date is absent; one
  // that is present but malformed gives an empty result.
  ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
  if (!e) e = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_DATE_TIME);
  if (!e || e->format != EXIF_FORMAT_ASCII || e->size < 19) return {};
  // Copied by length, because an entry of exactly 19 bytes has no closing NUL.
  std::string s(reinterpret_cast<const char*>(e->data), 19);
  int y = 0, mo = 0, da = 0, h = 0, mi = 0, se = 0;
  if (std::sscanf(s.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &y, &mo, &da, &h, &mi, &se) != 6) return {};
  // Blanks already failed the scan above; zeros parse and are stopped here by the year. Second 60
  // is let through as a leap second.
  if (y < 1900 || mo < 1 || mo > 12 || da < 1 || da > 31 || h > 23 || mi > 59 || se > 60) return {};
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, da, h, mi, se);
  return out;
}

// Segment walk of a JPEG up to its scan: where the EXIF APP1 lies, if any, and the XMP
// segments (main and extended), which go together when any of them names a position.
struct App1 {
  std::size_t at = 0, len = 0;  // the whole segment, marker included
  bool found = false;
  std::vector<std::pair<std::size_t, std::size_t>> xmp;
  bool xmp_gps = false;
};
// The lengths are given outright so that the closing NUL of each name is part of the comparison.
bool is_xmp(std::string_view body) {
  constexpr std::string_view kMain("http://ns.adobe.com/xap/1.0/\0", 29);
  constexpr std::string_view kExtension("http://ns.adobe.com/xmp/extension/\0", 35);
  return body.substr(0, kMain.size()) == kMain || body.substr(0, kExtension.size()) == kExtension;
}
// True only when the walk reaches the scan or end marker with every segment before it well formed.
// Running out of bytes, a segment not starting with 0xFF or a length past the end gives false.
bool find_exif_app1(std::string_view j, App1& app) {
  if (j.size() < 4 || static_cast<unsigned char>(j[0]) != 0xFF || static_cast<unsigned char>(j[1]) != 0xD8)
    return false;
  std::size_t i = 2;
  while (i + 4 <= j.size()) {
    if (static_cast<unsigned char>(j[i]) != 0xFF) return false;
    const unsigned marker = static_cast<unsigned char>(j[i + 1]);
    if (marker == 0xDA || marker == 0xD9) return true;  // scan: no metadata after
    // The length is big-endian and counts its own two bytes but not the marker. For 00 10 it is
    // 16: the body has 14 bytes, the whole segment 18, and the next one starts 18 further on.
    const std::size_t len =
        static_cast<std::size_t>(static_cast<unsigned char>(j[i + 2])) << 8 | static_cast<unsigned char>(j[i + 3]);
    if (len < 2 || i + 2 + len > j.size()) return false;
    const std::string_view body = j.substr(i + 4, len - 2);
    // The 8 is the two length bytes plus the six of the signature, whose two NULs need the
    // explicit size.
    if (marker == 0xE1 && !app.found && len >= 8 && body.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      app.at = i;
      app.len = len + 2;
      app.found = true;
    } else if (marker == 0xE1 && is_xmp(body)) {
      app.xmp.emplace_back(i, len + 2);
      app.xmp_gps = app.xmp_gps || body.find("GPSLatitude") != std::string_view::npos ||
                    body.find("GPSLongitude") != std::string_view::npos;
    }
    i += 2 + len;
  }
  return false;
}

}  // namespace

ExifFacts read_exif(std::string_view block) {
  ExifFacts f;
  ExifPtr d = load_block(block);
  if (!d) return f;
  if (ExifEntry* o = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
      o && o->format == EXIF_FORMAT_SHORT && o->size >= 2) {
    const int v = exif_get_short(o->data, exif_data_get_byte_order(d.get()));
    if (v >= 1 && v <= 8) f.orientation = v;
  }
  f.taken = exif_time(d.get());
  f.latitude = gps_degrees(d.get(), static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE),
                           static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), 'S');
  f.longitude = gps_degrees(d.get(), static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE),
                            static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF), 'W');
  // A position is kept whole or not at all: a latitude without a longitude, or either one out of
  // range, clears both.
  if (!f.latitude || !f.longitude || std::fabs(*f.latitude) > 90 || std::fabs(*f.longitude) > 180)
    f.latitude = f.longitude = std::nullopt;
  return f;
}

bool jpeg_has_gps(std::string_view jpeg) {
  App1 app;
  if (!find_exif_app1(jpeg, app)) return false;
  if (app.xmp_gps) return true;
  if (!app.found) return false;
  // Skips the marker and length, so libexif gets the block from its Exif signature on.
  ExifPtr d = load_block(jpeg.substr(app.at + 4, app.len - 4));
  return d && d->ifd[EXIF_IFD_GPS] && d->ifd[EXIF_IFD_GPS]->count > 0;
}

namespace {

// The EXIF segment without its GPS entries; `seg` empty when it has none.
bool exif_without_gps(std::string_view jpeg, const App1& app, std::string& seg) {
  // True with an empty seg means there is nothing to replace, which leaves the original segment
  // byte for byte; false means the block could not be rebuilt.
  seg.clear();
  if (!app.found) return true;
  ExifPtr d = load_block(jpeg.substr(app.at + 4, app.len - 4));
  if (!d) return false;
  ExifContent* gps = d->ifd[EXIF_IFD_GPS];
  if (!gps || gps->count == 0) return true;
  while (gps->count > 0) exif_content_remove_entry(gps, gps->entries[0]);
  unsigned char* block = nullptr;
  unsigned int size = 0;
  exif_data_save_data(d.get(), &block, &size);
  // The segment length is a 16-bit field that includes itself, so the block can be at most 65533
  // bytes. libexif allocates the block and the caller frees it on both paths.
  if (!block || size + 2 > 0xFFFF) {
    std::free(block);
    return false;
  }
  seg = "\xFF\xE1";
  // High byte first: a block of 300 bytes gives 302, written as 01 2E.
  seg += static_cast<char>((size + 2) >> 8);
  seg += static_cast<char>((size + 2) & 0xFF);
  seg.append(reinterpret_cast<const char*>(block), size);
  std::free(block);
  return true;
}

}  // namespace

bool jpeg_without_gps(std::string_view jpeg, std::string& out) {
  App1 app;
  std::string seg;
  if (!find_exif_app1(jpeg, app) || !exif_without_gps(jpeg, app, seg)) return false;
  // From the end, so the places before stay right.
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> edits;
  if (!seg.empty()) edits.emplace_back(app.at, app.len, std::move(seg));
  // XMP segments are dropped whole, along with whatever else they hold, and all of them go as soon
  // as one names a position.
  if (app.xmp_gps)
    for (const auto& [at, len] : app.xmp) edits.emplace_back(at, len, std::string());
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
  // out is first written here, so a refused JPEG leaves it as it was.
  out.assign(jpeg);
  for (const auto& [at, len, with] : edits) out.replace(at, len, with);
  return true;
}

}  // namespace dt::vips_side
