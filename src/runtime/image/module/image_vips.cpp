#include "runtime/image/module/vips_side.h"

#include <glib.h>
#include <vips/vips.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace dt::vips_side {
namespace {

// libvips once per process: few threads (a photo is added at a time), no operation cache
// (each photo is decoded once), and the loaders it marks untrusted (ImageMagick, PDF, SVG)
// never run on a file someone hands us.
bool vips_ready(std::string& error) {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ok = vips_init("digtally") == 0;
    if (!ok) return;
    vips_concurrency_set(2);
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    vips_block_untrusted_set(TRUE);
    // Its worker threads end before the process does (a leak check walking live threads of
    // a loaded module fails otherwise).
    std::atexit([] { vips_shutdown(); });
    // Its warnings repeat what the failure's reason says; the reason is what the user sees.
    g_log_set_handler(
        "VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
  if (!ok) error = "the image library cannot start";
  return ok;
}

// The words libvips left for the last failure, on one line.
std::string vips_reason() {
  std::string s = vips_error_buffer();
  vips_error_clear();
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ';';
  return s.empty() ? "the image cannot be decoded" : s;
}

struct Unref {
  void operator()(VipsImage* i) const { g_object_unref(i); }
};
using ImagePtr = std::unique_ptr<VipsImage, Unref>;

// The loaders we keep photos of, by the name libvips finds for the bytes.
const char* format_of_loader(const char* loader) {
  static constexpr std::pair<const char*, const char*> kKept[] = {
      {"VipsForeignLoadJpegBuffer", "jpeg"},
      {"VipsForeignLoadPngBuffer", "png"},
      {"VipsForeignLoadWebpBuffer", "webp"},
      {"VipsForeignLoadHeifBuffer", "heic"},
  };
  for (const auto& [name, format] : kKept)
    if (loader && std::strcmp(loader, name) == 0) return format;
  return nullptr;
}

// The decode refuses a truncated or damaged file instead of padding it with grey.
constexpr const char* kStrict = "[fail-on=error]";

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  gchar* hex =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string s = hex ? hex : "";
  g_free(hex);
  return s;
}

bool probe_image(std::string_view bytes, ImageInfo& out, std::string& error, const ImageLimits& limits) {
  out = {};
  if (bytes.size() > limits.max_bytes) {
    error = "larger than " + std::to_string(limits.max_bytes >> 20) + " MiB";
    return false;
  }
  if (!vips_ready(error)) return false;
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  const char* format = format_of_loader(loader);
  vips_error_clear();
  if (!format) {
    error = "not a JPEG, PNG, WebP or HEIC image";
    return false;
  }
  // Sequential access reads the header alone: nothing is decoded before the size is known.
  ImagePtr img(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!img) {
    error = vips_reason();
    return false;
  }
  const std::int64_t w = vips_image_get_width(img.get()), h = vips_image_get_height(img.get());
  if (w * h > limits.max_pixels) {
    error = std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
            std::to_string(limits.max_pixels / 1'000'000) + " megapixels";
    return false;
  }
  out.format = format;
  void* blob = nullptr;
  std::size_t blob_len = 0;
  if (vips_image_get_typeof(img.get(), VIPS_META_EXIF_NAME) &&
      vips_image_get_blob(img.get(), VIPS_META_EXIF_NAME, const_cast<const void**>(&blob), &blob_len) == 0) {
    const ExifFacts exif = read_exif({static_cast<const char*>(blob), blob_len});
    out.taken = exif.taken;
    out.latitude = exif.latitude;
    out.longitude = exif.longitude;
  }
  vips_error_clear();
  out.orientation = vips_image_get_orientation(img.get());
  const bool swap = vips_image_get_orientation_swap(img.get());
  out.width = static_cast<int>(swap ? h : w);
  out.height = static_cast<int>(swap ? w : h);
  return true;
}

namespace {

// The thumbnail path: JPEGs shrink while they decode, the EXIF orientation is applied, then
// 8-bit sRGB, transparency on white.
ImagePtr upright_fitted(std::string_view bytes, int side, std::string& error) {
  VipsImage* t = nullptr;
  if (vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), &t, side, "height", side, "size",
                            VIPS_SIZE_DOWN, "option_string", kStrict, nullptr) != 0) {
    error = vips_reason();
    return nullptr;
  }
  ImagePtr img(t);
  VipsImage* srgb = nullptr;
  if (vips_colourspace(img.get(), &srgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    error = vips_reason();
    return nullptr;
  }
  img.reset(srgb);
  if (vips_image_hasalpha(img.get())) {
    VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
    VipsImage* flat = nullptr;
    const int r = vips_flatten(img.get(), &flat, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (r != 0) {
      error = vips_reason();
      return nullptr;
    }
    img.reset(flat);
  }
  VipsImage* u8 = nullptr;
  if (vips_cast_uchar(img.get(), &u8, nullptr) != 0) {
    error = vips_reason();
    return nullptr;
  }
  img.reset(u8);
  return img;
}

}  // namespace

bool take_image(std::string_view bytes, TakenImage& out, std::string& error, const ImageLimits& limits) {
  out = {};
  if (!vips_side::probe_image(bytes, out.info, error, limits)) return false;
  ImagePtr img = upright_fitted(bytes, limits.thumbnail_side, error);
  if (!img) return false;
  void* buf = nullptr;
  std::size_t len = 0;
  // The decode runs here, where the pixels are pulled: a damaged file fails now.
  if (vips_jpegsave_buffer(img.get(), &buf, &len, "Q", 82, "strip", TRUE, nullptr) != 0) {
    error = vips_reason();
    return false;
  }
  out.thumbnail.assign(static_cast<const char*>(buf), len);
  g_free(buf);
  out.sha256 = sha256_hex(bytes);
  return true;
}

bool decode_rgb(std::string_view bytes, int max_side, int& width, int& height, std::string& rgb, std::string& error) {
  ImageInfo info;
  if (!vips_side::probe_image(bytes, info, error, ImageLimits{})) return false;
  ImagePtr img = upright_fitted(bytes, max_side, error);
  if (!img) return false;
  std::size_t len = 0;
  void* mem = vips_image_write_to_memory(img.get(), &len);
  if (!mem) {
    error = vips_reason();
    return false;
  }
  width = vips_image_get_width(img.get());
  height = vips_image_get_height(img.get());
  rgb.assign(static_cast<const char*>(mem), len);
  g_free(mem);
  return true;
}

}  // namespace dt::vips_side

namespace dt::vips_side {

bool png_without_metadata(std::string_view bytes, std::string& out, std::string& error) {
  ImageInfo info;
  if (!vips_side::probe_image(bytes, info, error, ImageLimits{})) return false;
  ImagePtr img(vips_image_new_from_buffer(bytes.data(), bytes.size(), kStrict, nullptr));
  if (!img) {
    error = vips_reason();
    return false;
  }
  VipsImage* up = nullptr;
  if (vips_autorot(img.get(), &up, nullptr) != 0) {
    error = vips_reason();
    return false;
  }
  img.reset(up);
  void* buf = nullptr;
  std::size_t len = 0;
  if (vips_pngsave_buffer(img.get(), &buf, &len, "strip", TRUE, nullptr) != 0) {
    error = vips_reason();
    return false;
  }
  out.assign(static_cast<const char*>(buf), len);
  g_free(buf);
  return true;
}

}  // namespace dt::vips_side

const dt::ImageApi* digtally_image_api() {
  using namespace dt::vips_side;
  static const dt::ImageApi api = {dt::kImageApiVersion, take_image, probe_image,      decode_rgb,  sha256_hex,
                                   png_without_metadata, read_exif,  jpeg_without_gps, jpeg_has_gps};
  return &api;
}
