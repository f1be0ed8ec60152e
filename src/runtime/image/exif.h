#pragma once
// The EXIF block of a photo: the time it was taken and its position, and the same JPEG with
// its position taken out, the pixels untouched.
#include <optional>
#include <string>
#include <string_view>

namespace dt {

struct ExifFacts {
  int orientation = 1;
  std::string taken;  // "YYYY-MM-DD HH:MM:SS"; empty: none or not a valid time
  std::optional<double> latitude, longitude;
};

// `block` as libvips hands it (starting "Exif\0\0") or as a JPEG's APP1 holds it.
ExifFacts read_exif(std::string_view block);

// The JPEG with the GPS entries of its EXIF block removed (the other entries and every
// other segment byte for byte); a JPEG without a GPS part comes back unchanged. False when
// the bytes are not a JPEG whose segments can be walked.
bool jpeg_without_gps(std::string_view jpeg, std::string& out);

// Whether the JPEG's EXIF block has any GPS entry.
bool jpeg_has_gps(std::string_view jpeg);

}  // namespace dt
