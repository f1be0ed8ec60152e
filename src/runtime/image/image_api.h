#pragma once
// What the image module (module/: libvips, libexif, GLib) hands the program: one table of functions,
// found with dlopen at the first photo, so a start that shows no photo does not load the
// hundred libraries libvips stands on.
#include <string>
#include <string_view>

#include "runtime/image/exif.h"
#include "runtime/image/image.h"

namespace dt {

inline constexpr int kImageApiVersion = 1;

struct ImageApi {
  int version;
  bool (*take_image)(std::string_view, TakenImage&, std::string&, const ImageLimits&);
  bool (*probe_image)(std::string_view, ImageInfo&, std::string&, const ImageLimits&);
  bool (*decode_rgb)(std::string_view, int, int&, int&, std::string&, std::string&);
  std::string (*sha256_hex)(std::string_view);
  bool (*png_without_metadata)(std::string_view, std::string&, std::string&);
  ExifFacts (*read_exif)(std::string_view);
  bool (*jpeg_without_gps)(std::string_view, std::string&);
  bool (*jpeg_has_gps)(std::string_view);
};

}  // namespace dt

extern "C" __attribute__((visibility("default"))) const dt::ImageApi* digtally_image_api();
