// Photos taken in from real files that Pillow writes: what each gives or why it is refused,
// the orientation turned upright, a decompression bomb refused within its memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/image/exif.h"
#include "runtime/image/image.h"

namespace dt {
namespace {

// A file that cannot be opened gives an empty string, not an error, which is why the table test
// checks for empty bytes first.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The photos are made once for the whole suite and shared through dir_. Tests should only read
// them, since a changed file would carry over into the tests that run later.
class ImageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/dt_photos_XXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array and
    // not a pointer to a literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const std::string cmd = "/usr/bin/python3 " DIGTALLY_SOURCE_DIR "/tests/runtime/image/make_photos.py " + dir_;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << " (python3-pil installed?)";
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
  static std::string file(const char* name) { return read_all(dir_ + "/" + name); }
  // Static because the suite's set-up and tear-down run without a test object.
  static std::string dir_;
};
std::string ImageTest::dir_;

TEST_F(ImageTest, EachFileTakenOrRefusedForItsCause) {
  struct Case {
    const char* file;
    const char* format;  // empty: refused
    int width, height;
    const char* refusal;  // part of the reason
  };
  // Sizes are those of the upright picture. The refused rows leave format empty and give a part of
  // the message to look for, so the wording around it can change.
  const Case kCases[] = {
      {"good.jpg", "jpeg", 40, 20, ""},
      {"good.png", "png", 40, 20, ""},
      {"good.webp", "webp", 40, 20, ""},
      {"orient6.jpg", "jpeg", 40, 20, ""},
      {"truncated.jpg", "", 0, 0, "Premature end"},
      {"bomb.png", "", 0, 0, "20000 x 20000 pixels, more than 100 megapixels"},
      {"too_big.jpg", "", 0, 0, "larger than 30 MiB"},
      {"notes.txt", "", 0, 0, "not a JPEG, PNG, WebP or HEIC image"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = file(c.file);
    ASSERT_FALSE(bytes.empty());
    TakenImage t;
    std::string error;
    const bool ok = take_image(bytes, t, error);
    if (*c.format == 0) {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(t.info.format, c.format);
    EXPECT_EQ(t.info.width, c.width);
    EXPECT_EQ(t.info.height, c.height);
    // The hash is of the bytes as handed in, not of the decoded picture or the thumbnail.
    EXPECT_EQ(t.sha256, sha256_hex(bytes));
    EXPECT_EQ(t.sha256.size(), 64u);
    ImageInfo thumb;
    ASSERT_TRUE(probe_image(t.thumbnail, thumb, error)) << error;
    EXPECT_EQ(thumb.format, "jpeg");
    EXPECT_EQ(thumb.width, c.width) << "a small photo is not enlarged";
    EXPECT_EQ(thumb.orientation, 1) << "the thumbnail is upright itself";
  }
}

TEST_F(ImageTest, ExifTimeAndPositionRead) {
  ImageInfo info;
  std::string error;
  ASSERT_TRUE(probe_image(file("good.jpg"), info, error)) << error;
  EXPECT_EQ(info.taken, "2026-10-03 14:05:09");
  ASSERT_TRUE(info.latitude && info.longitude);
  EXPECT_NEAR(*info.latitude, 51.5007, 1e-6);
  EXPECT_NEAR(*info.longitude, -0.1246, 1e-6);
  // info still holds the JPEG's time and position here, so the empty results below also show that
  // probe_image clears what an earlier call left.
  ASSERT_TRUE(probe_image(file("good.png"), info, error)) << error;
  EXPECT_EQ(info.taken, "");
  EXPECT_FALSE(info.latitude);
}

TEST_F(ImageTest, EveryOrientationShowsUpright) {
  // EXIF orientations 5 to 8 swap width and height in the stored picture, yet all eight must come
  // out as 40 x 20.
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const std::string bytes = file(("orient" + std::to_string(o) + ".jpg").c_str());
    int w = 0, h = 0;
    std::string rgb, error;
    ASSERT_TRUE(decode_rgb(bytes, 40, w, h, rgb, error)) << error;
    ASSERT_EQ(w, 40);
    ASSERT_EQ(h, 20);
    auto px = [&](int x, int y) {
      // Three bytes a pixel, rows packed with no padding: (34, 4) at width 40 starts at (4 * 40 +
      // 34) * 3 = 582.
      const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
      // Plain char may be signed, and 255 would then read as -1; the cast keeps the channels in 0
      // to 255.
      return std::array<int, 3>{static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                                static_cast<unsigned char>(rgb[i + 2])};
    };
    // JPEG is lossy, so each channel may be off by up to 60. That still tells the four colours
    // apart, as any two of them differ by at least 95 in some channel.
    auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
      for (int k = 0; k < 3; ++k)
        if (std::abs(a[k] - b[k]) > 60) return false;
      return true;
    };
    // One point in each quarter, away from the centre lines, where JPEG smears neighbouring
    // colours together. The four together tell a turn from a mirror image.
    EXPECT_TRUE(near(px(5, 4), {255, 0, 0})) << "red top left";
    EXPECT_TRUE(near(px(34, 4), {0, 0, 255})) << "blue top right";
    EXPECT_TRUE(near(px(5, 15), {0, 160, 0})) << "green bottom left";
    EXPECT_TRUE(near(px(34, 15), {255, 255, 255})) << "white bottom right";
  }
}

// In a child of its own, so the peak of resident memory is the refusal's alone.
TEST_F(ImageTest, BombRefusedWithinOneHundredMebibytes) {
  const std::string bytes = file("bomb.png");
  // The file itself is small; the cost would be in decoding, as 20000 x 20000 pixels at three
  // bytes each come to 1.2 GB.
  EXPECT_LT(bytes.size(), 100'000u);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Gives the number after a field of /proc/self/status, in KiB. atol skips the blanks before it
    // and stops at the unit; a field that is not found gives 0.
    auto rss_kib = [](const char* field) {
      std::ifstream s("/proc/self/status");
      std::string line;
      while (std::getline(s, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
      return 0L;
    };
    // The temporary stream closes at the end of this statement, so the reset has been written
    // before the readings below.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = rss_kib("VmRSS:");
    TakenImage t;
    std::string error;
    const bool ok = take_image(bytes, t, error);
    const long grown = rss_kib("VmHWM:") - before;
    // 100 * 1024 KiB is 100 MiB. _exit ends the child here; by returning it would go on into the
    // parent's remaining tests and the tear-down that deletes the shared photos.
    _exit(ok ? 2 : grown < 100 * 1024 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit code to read, so that case fails here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: taken; 3: refused, but using 100 MiB or more";
}

TEST_F(ImageTest, ExportWithoutGpsKeepsTheRest) {
  const std::string jpeg = file("good.jpg");
  ASSERT_TRUE(jpeg_has_gps(jpeg));
  std::string out;
  ASSERT_TRUE(jpeg_without_gps(jpeg, out));
  EXPECT_FALSE(jpeg_has_gps(out));
  ImageInfo info;
  std::string error;
  ASSERT_TRUE(probe_image(out, info, error)) << error;
  EXPECT_EQ(info.taken, "2026-10-03 14:05:09");
  EXPECT_FALSE(info.latitude);
  // The scan is the same bytes: nothing re-encoded.
  EXPECT_EQ(out.substr(out.find("\xFF\xDA")), jpeg.substr(jpeg.find("\xFF\xDA")));
  std::string again;
  ASSERT_TRUE(jpeg_without_gps(file("orient1.jpg"), again));
  EXPECT_EQ(again, file("orient1.jpg")) << "a JPEG without a position comes back unchanged";
}

// A photo editor writes the position in XMP as well (or only there): it goes too, and an
// XMP packet without one stays.
TEST_F(ImageTest, ExportWithoutGpsTakesThePositionOutOfXmp) {
  // Puts an APP1 segment straight after the two-byte start marker. The NUL that ends the XMP
  // identifier is added as its own string, because inside a literal it would cut the text short.
  auto with_xmp = [](const std::string& jpeg, const std::string& props) {
    const std::string body = std::string("http://ns.adobe.com/xap/1.0/") + std::string(1, '\0') +
                             "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description " + props +
                             "/></rdf:RDF></x:xmpmeta>";
    std::string seg = "\xFF\xE1";
    // The length is big-endian and counts its own two bytes but not the marker: a body of 300
    // bytes gives 302, stored as 01 2E.
    seg += static_cast<char>((body.size() + 2) >> 8);
    seg += static_cast<char>((body.size() + 2) & 0xFF);
    return jpeg.substr(0, 2) + seg + body + jpeg.substr(2);
  };
  const std::string placed = with_xmp(file("orient1.jpg"), "exif:GPSLatitude='52,12.0N' exif:GPSLongitude='1,18.0W'");
  EXPECT_TRUE(jpeg_has_gps(placed));
  std::string out;
  ASSERT_TRUE(jpeg_without_gps(placed, out));
  EXPECT_FALSE(jpeg_has_gps(out));
  EXPECT_EQ(out.find("GPSLatitude"), std::string::npos);
  // The whole XMP segment is dropped, not just the two properties, which gives back the file from
  // before it was inserted, byte for byte.
  EXPECT_EQ(out, file("orient1.jpg"));
  const std::string rated = with_xmp(file("orient1.jpg"), "xmp:Rating='5'");
  ASSERT_TRUE(jpeg_without_gps(rated, out));
  EXPECT_EQ(out, rated) << "no position: kept";
}

}  // namespace
}  // namespace dt
