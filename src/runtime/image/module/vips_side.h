/*
 * Takes images and metadata blocks as borrowed byte views and hands most results back through
 * reference parameters beside a bool. Only the calls with an `error` parameter have a string for
 * the reason, and decode_rgb is bounded by `max_side` instead of ImageLimits.
 */
#pragma once
// The module's own functions, behind the table of image_api.h.
#include "runtime/image/image_api.h"

namespace dt::vips_side {

bool take_image(std::string_view bytes, TakenImage& out, std::string& error, const ImageLimits& limits);
bool probe_image(std::string_view bytes, ImageInfo& out, std::string& error, const ImageLimits& limits);
bool decode_rgb(std::string_view bytes, int max_side, int& width, int& height, std::string& rgb, std::string& error);
std::string sha256_hex(std::string_view bytes);
bool png_without_metadata(std::string_view bytes, std::string& out, std::string& error);
ExifFacts read_exif(std::string_view block);
bool jpeg_without_gps(std::string_view jpeg, std::string& out);
bool jpeg_has_gps(std::string_view jpeg);

}  // namespace dt::vips_side
