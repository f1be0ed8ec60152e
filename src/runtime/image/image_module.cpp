// The image functions of the program, each a call into the image module, which is loaded
// with dlopen the first time a photo is looked at (see module/image_api.h).
#include <dlfcn.h>

#include <string>

#include "runtime/image/exif.h"
#include "runtime/image/image.h"
#include "runtime/image/image_api.h"

namespace dt {
namespace {

// Built once, by api(). It tries the two paths in order and ends with either a table of the right
// version or an error text. The library stays open, as the table and the functions it points to
// live inside it.
struct Module {
  const ImageApi* api = nullptr;
  std::string error;
  Module() {
    // Installed beside the program's other files, else where this build made it.
    std::string why;
    for (const char* path : {DIGTALLY_IMAGE_MODULE_INSTALLED, DIGTALLY_IMAGE_MODULE}) {
      // RTLD_NOW resolves the module's functions here, so a missing one fails the load instead of
      // a later call; RTLD_LOCAL keeps its symbols out of later lookups by other libraries.
      void* h = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
      if (!h) {
        const char* e = ::dlerror();
        // The first path's reason is kept when both fail to open.
        if (why.empty() && e) why = e;
        continue;
      }
      auto get = reinterpret_cast<const ImageApi* (*)()>(::dlsym(h, "digtally_image_api"));
      api = get ? get() : nullptr;
      // The version is compared before any function pointer in the table is used.
      if (api && api->version == kImageApiVersion) return;
      api = nullptr;
      why = std::string(path) + ": not this release's image module";
    }
    error = "the image library cannot be loaded: " + why;
  }
};

// The static is initialised once, even with several threads calling, and a failed load is
// remembered, not tried again. error is written only on failure.
const ImageApi* api(std::string& error) {
  static const Module m;
  if (!m.api) error = m.error;
  return m.api;
}

}  // namespace

bool take_image(std::string_view bytes, TakenImage& out, std::string& error, const ImageLimits& limits) {
  const ImageApi* a = api(error);
  return a && a->take_image(bytes, out, error, limits);
}

bool probe_image(std::string_view bytes, ImageInfo& out, std::string& error, const ImageLimits& limits) {
  const ImageApi* a = api(error);
  return a && a->probe_image(bytes, out, error, limits);
}

bool decode_rgb(std::string_view bytes, int max_side, int& width, int& height, std::string& rgb, std::string& error) {
  const ImageApi* a = api(error);
  return a && a->decode_rgb(bytes, max_side, width, height, rgb, error);
}

// With no error parameter to fill, a module that did not load shows as an empty string.
std::string sha256_hex(std::string_view bytes) {
  std::string error;
  const ImageApi* a = api(error);
  return a ? a->sha256_hex(bytes) : std::string();
}

bool png_without_metadata(std::string_view bytes, std::string& out, std::string& error) {
  const ImageApi* a = api(error);
  return a && a->png_without_metadata(bytes, out, error);
}

// Without the module the facts are the defaults: orientation 1, no time, no position.
ExifFacts read_exif(std::string_view block) {
  std::string error;
  const ImageApi* a = api(error);
  return a ? a->read_exif(block) : ExifFacts{};
}

bool jpeg_without_gps(std::string_view jpeg, std::string& out) {
  std::string error;
  const ImageApi* a = api(error);
  return a && a->jpeg_without_gps(jpeg, out);
}

bool jpeg_has_gps(std::string_view jpeg) {
  std::string error;
  const ImageApi* a = api(error);
  return a && a->jpeg_has_gps(jpeg);
}

}  // namespace dt
