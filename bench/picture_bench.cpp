// Drawing a photo window's strip of 20 thumbnails (320 x 240, each in a box of 14 x 6 cells)
// in every way the terminal can take them, against the chafa command on the same pictures
// (which also reads and decodes its files).
//
//   digtally_picture_bench [DIR]   (DIR keeps the PNG files chafa reads; default a temporary one)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "runtime/term_image/painter.h"

namespace {

using bench::show_ns;
using bench::time_ns;
namespace fs = std::filesystem;
using dt::term_image::ImageMode;

constexpr int kPhotos = 20, kWidth = 320, kHeight = 240, kRows = 6, kCols = 14;

std::shared_ptr<const dt::RgbaImage> thumbnail(int n) {
  auto p = std::make_shared<dt::RgbaImage>();
  p->width = kWidth;
  p->height = kHeight;
  p->rgba.resize(static_cast<std::size_t>(kWidth * kHeight * 4));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* px = &p->rgba[static_cast<std::size_t>((y * kWidth + x) * 4)];
      px[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
      px[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
      px[2] = static_cast<std::uint8_t>((n * 13 + (x ^ y)) & 255);
      px[3] = 255;
    }
  return p;
}

// A strip of five a row, four rows, as the photo window lays them out.
std::vector<dt::ImagePlace> strip(const std::vector<std::shared_ptr<const dt::RgbaImage>>& photos) {
  std::vector<dt::ImagePlace> out;
  for (int i = 0; i < kPhotos; ++i)
    out.push_back({1 + (i / 5) * kRows, 1 + (i % 5) * (kCols + 1), kRows, kCols, photos[i]});
  return out;
}

void write_ppm(const fs::path& file, const dt::RgbaImage& p) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << p.width << " " << p.height << "\n255\n";
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&p.rgba[i]), 3);
}

double seconds_of(const std::string& command) {
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) / "pictures" : fs::temp_directory_path() / "digtally-picture-bench";
  fs::create_directories(dir);
  std::vector<std::shared_ptr<const dt::RgbaImage>> photos;
  std::string files;
  for (int i = 0; i < kPhotos; ++i) {
    photos.push_back(thumbnail(i));
    std::string name = "t";
    name += std::to_string(i);
    const fs::path ppm = dir / (name + ".ppm"), png = dir / (name + ".png");
    if (!fs::exists(png)) {
      write_ppm(ppm, *photos.back());
      if (std::system(("vips copy '" + ppm.string() + "' '" + png.string() + "'").c_str()) != 0) return 1;
    }
    files += " '" + png.string() + "'";
  }
  const std::vector<dt::ImagePlace> want = strip(photos);
  std::printf("20 thumbnails %dx%d, each in %dx%d cells: the whole strip drawn\n", kWidth, kHeight, kCols, kRows);
  std::printf("%-10s %12s %12s %10s\n", "mode", "digtally", "chafa", "bytes");
  struct Mode {
    ImageMode mode;
    const char* chafa;
  };
  for (const Mode m : {Mode{ImageMode::Truecolor, "symbols -c full"}, Mode{ImageMode::Colours256, "symbols -c 240"},
                       Mode{ImageMode::Shades16, "symbols -c 16"}, Mode{ImageMode::Sixel, "sixels"},
                       Mode{ImageMode::Kitty, "kitty"}}) {
    std::size_t bytes = 0;
    // One painter for the session, as the terminal keeps; each round draws the strip anew.
    dt::term_image::Painter p;
    p.set_mode(m.mode, 10, 20);
    auto untouched = [](const dt::ImagePlace&) { return false; };
    const double ns = time_ns(3, [&] {
      bytes = p.plan(want, 0, 0, false, untouched).after.size();
      p.plan({}, 0, 0, false, untouched);
    });
    const double chafa = seconds_of("chafa -f " + std::string(m.chafa) + " --size " + std::to_string(kCols) + "x" +
                                    std::to_string(kRows) + " --font-ratio 1/2" + files + " > /dev/null");
    std::printf("%-10s %12s %12s %10zu\n", dt::term_image::mode_name(m.mode), show_ns(ns, 1).c_str(),
                chafa < 0 ? "(no chafa)" : show_ns(chafa * 1e9, 1).c_str(), bytes);
  }
  return 0;
}
