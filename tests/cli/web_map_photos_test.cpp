// The web map's pictures on both engines: each find on the page shows its first photo's
// stored thumbnail, written beside the page byte for byte; a log without photos gets none
// and keeps no photo store; an earlier page's pictures go. Headless Chromium opens a popup
// and the picture in it loads.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "cli/cli_fixture.h"
#include "cli/command_line.h"
#include "e2e/tmux_session.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class WebMapPhotosTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (pg()) setenv("DIGTALLY_DATABASE", conninfo_.c_str(), 1);
    else unsetenv("DIGTALLY_DATABASE");
    in_ = dir_ + "/in";
    fs::create_directory(in_);
    const std::string cmd = "/usr/bin/python3 " DIGTALLY_SOURCE_DIR "/tests/runtime/image/make_photos.py " + in_;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    AppContext& c = station();
    created_shared(c.FINDS, c.store);
    add(c, 1, "Coin & \"Ed\"", true);  // photos, on the page
    add(c, 2, "Ring", true);           // no photo
    add(c, 3, "Nail", false);          // photo, but no position: not on the page
    c.FINDS.close();
    map_ = dir_ + "/map";
  }
  void TearDown() override {
    unsetenv("DIGTALLY_DATABASE");
    CliTest::TearDown();
  }
  static void add(AppContext& c, int day, const char* item, bool placed) {
    c.FIN = FinRecord{};
    if (placed) {
      c.FIN.LATITUDE.set_scaled(std::llround((52.2 + day * 0.05) * 1e8));
      c.FIN.LONGITUDE.set_scaled(std::llround(0.1 * 1e8));
      c.FIN.FIXED_BY = "typed";
    }
    put_find(c, day_number(2024, 5, day), "Mill", item);
  }
  Ran run(std::vector<std::string> args) {
    args.insert(args.begin(), "digtally");
    args.insert(args.end(), {"--dir", dir_});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Captured o, e;
    const int rc = cli::run_command_line(static_cast<int>(argv.size()), argv.data(), "", "", {o.f, e.f});
    return {rc, o.text(), e.text()};
  }
  bool photos_made() const { return pg() ? exists("FINDS_photo.x") : fs::exists(path("PHOTOS.DAT")); }
  std::string in_, map_;
};
DT_BOTH_ENGINES(WebMapPhotosTest);

// The page's script, then one of the test's: the first find's popup opened from the list,
// and what its picture loaded to put on the body.
constexpr const char* kOpenPopup = R"(window.addEventListener('load', function () {
  document.querySelector('#list li').click();
  setTimeout(function () {
    var img = document.querySelector('.leaflet-popup .thumb');
    document.body.setAttribute('data-thumb', img ? img.naturalWidth + 'x' + img.naturalHeight : 'none');
  }, 1500);
});
)";

std::string chromium_dom(const fs::path& page, const fs::path& profile) {
  const test::CommandResult r = test::run_command(
      std::string("chromium --headless --disable-gpu ") + (::geteuid() == 0 ? "--no-sandbox " : "") +
      "--user-data-dir=" + test::shell_quote(profile.string()) +
      " --host-resolver-rules='MAP * ~NOTFOUND' --no-first-run --disable-background-networking "
      "--disable-component-update --virtual-time-budget=5000 --window-size=800,600 --dump-dom file://" +
      test::shell_quote(page.string()) + " 2>/dev/null");
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

TEST_P(WebMapPhotosTest, EachFindOnThePageShowsItsFirstPhotosStoredThumbnail) {
  Ran r = run({"map", "--html", map_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(photos_made()) << "the map made a photo store";
  EXPECT_FALSE(fs::exists(map_ + "/thumbs"));
  EXPECT_EQ(read_all(map_ + "/index.html").find("thumbs/"), std::string::npos);

  ASSERT_EQ(run({"photo", "add", "1", in_ + "/good.png", in_ + "/good.jpg"}).status, 0);
  ASSERT_EQ(run({"photo", "add", "3", in_ + "/good.jpg"}).status, 0);
  // An earlier page's picture of a find no longer on it goes; a file of the user's stays.
  fs::create_directories(map_ + "/thumbs");
  std::ofstream(map_ + "/thumbs/3.jpg") << "old";
  std::ofstream(map_ + "/thumbs/notes.txt") << "mine";
  // A link planted in a picture's place is replaced, and what it points at is left alone.
  const std::string aside = dir_ + "/aside";
  std::ofstream(aside) << "aside";
  fs::create_symlink(aside, map_ + "/thumbs/1.jpg");
  r = run({"map", "--html", map_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  std::unique_ptr<PhotoStore> photos = station().store.backend().make_photos(dir_, "test");
  std::vector<PhotoRef> refs;
  ASSERT_EQ(photos->refs(1, refs), kOk);
  ASSERT_EQ(refs.size(), 2u);
  std::string thumb;
  ASSERT_EQ(photos->thumbnail(refs[0].photo, thumb), kOk);
  EXPECT_EQ(read_all(map_ + "/thumbs/1.jpg"), thumb) << "not the first photo's stored thumbnail";
  EXPECT_FALSE(fs::exists(map_ + "/thumbs/2.jpg"));
  EXPECT_FALSE(fs::exists(map_ + "/thumbs/3.jpg"));
  EXPECT_TRUE(fs::exists(map_ + "/thumbs/notes.txt"));
  EXPECT_FALSE(fs::is_symlink(map_ + "/thumbs/1.jpg"));
  EXPECT_EQ(read_all(aside), "aside");
  const std::string page = read_all(map_ + "/index.html");
  EXPECT_NE(page.find(R"("photo":"thumbs/1.jpg")"), std::string::npos) << page;
  EXPECT_NE(page.find(R"("item":"Ring","location":"Mill","value":"$0.00","depth":"1","photo":""})"), std::string::npos)
      << page;

  if (pg()) return;  // the page is the same on both engines: one browser run
  if (test::run_command("command -v chromium >/dev/null 2>&1").status != 0) GTEST_SKIP() << "chromium is not installed";
  std::ofstream(map_ + "/open-popup.js") << kOpenPopup;
  std::string opened = page;
  opened.insert(opened.rfind("</body>"), "<script src=\"open-popup.js\"></script>\n");
  std::ofstream(map_ + "/opened.html") << opened;
  const std::string dom = chromium_dom(map_ + "/opened.html", dir_ + "/profile");
  EXPECT_NE(dom.find(R"(<img class="thumb" alt="Coin &amp; &quot;Ed&quot;" src="thumbs/1.jpg">)"), std::string::npos)
      << dom;
  std::smatch size;
  ASSERT_TRUE(std::regex_search(dom, size, std::regex(R"re(data-thumb="([0-9]+)x([0-9]+)")re"))) << dom;
  EXPECT_EQ(size[1].str() + "x" + size[2].str(), "40x20") << "the picture did not load";
}

}  // namespace
}  // namespace dt::testing
