// Any bytes as a photo someone adds: refused with a reason, or taken with an upright JPEG
// thumbnail no larger than asked; the EXIF reader and the GPS removal take any bytes too.
#include <string>

#include "runtime/image/exif.h"
#include "runtime/image/image.h"
#include "targets.h"

namespace dt::fuzz {

void photo_bytes(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ImageLimits limits;
  limits.max_pixels = 4'000'000;  // a run stays short; the refusal above it is the same code
  limits.thumbnail_side = 64;
  TakenImage t;
  std::string error;
  if (take_image(bytes, t, error, limits)) {
    ImageInfo thumb;
    std::string why;
    fuzz_check(probe_image(t.thumbnail, thumb, why), "the thumbnail reads back");
    fuzz_check(thumb.format == "jpeg", "the thumbnail is a JPEG");
    fuzz_check(thumb.width >= 1 && thumb.height >= 1 && thumb.width <= 64 && thumb.height <= 64,
               "the thumbnail fits the side asked");
    fuzz_check(t.sha256.size() == 64, "a SHA-256 in hex");
  } else {
    fuzz_check(!error.empty(), "a refusal says why");
  }
  (void)read_exif(bytes);
  std::string out;
  if (jpeg_without_gps(bytes, out)) fuzz_check(!jpeg_has_gps(out), "no GPS entry left");
}

}  // namespace dt::fuzz
