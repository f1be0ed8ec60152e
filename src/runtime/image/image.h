#pragma once
// A photo's bytes taken in: checked, described and shrunk to the thumbnail lists show.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dt {

struct ImageLimits {
  std::size_t max_bytes = std::size_t{30} << 20;  // an original larger is refused unread
  std::int64_t max_pixels = 100'000'000;          // by the header, before any decoding
  int thumbnail_side = 320;                       // longest side of the thumbnail, pixels
};

struct ImageInfo {
  std::string format;  // "jpeg", "png", "webp", "heic"
  int width = 0;       // as shown: upright after the EXIF orientation
  int height = 0;
  int orientation = 1;  // EXIF 1..8
  std::string taken;    // EXIF DateTimeOriginal as "YYYY-MM-DD HH:MM:SS" (camera's local time); empty: none
  std::optional<double> latitude, longitude;  // EXIF GPS, WGS84 degrees
};

struct TakenImage {
  ImageInfo info;
  std::string sha256;     // lower-case hex of the original bytes
  std::string thumbnail;  // JPEG, upright, longest side limits.thumbnail_side
};

// Reads the header, refuses what breaks a limit or is not a photo format we keep, then
// decodes once into the thumbnail. On refusal returns false with `error` saying why in the
// library's words where it gave some (the caller adds the file's name).
bool take_image(std::string_view bytes, TakenImage& out, std::string& error, const ImageLimits& limits = {});

// Only the header: format, size, orientation and EXIF, nothing decoded.
bool probe_image(std::string_view bytes, ImageInfo& out, std::string& error, const ImageLimits& limits = {});

// An image's pixels as 8-bit RGB (upright, fitted within max_side), for a test or a renderer
// that reads pixels back.
bool decode_rgb(std::string_view bytes, int max_side, int& width, int& height, std::string& rgb, std::string& error);

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace dt

namespace dt {

// The image as a PNG without any metadata (position included), turned upright first so
// nothing shows differently: how a PNG, WebP or HEIC photo leaves without its position.
bool png_without_metadata(std::string_view bytes, std::string& out, std::string& error);

}  // namespace dt
