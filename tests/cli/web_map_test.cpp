// The web map in headless Chromium, with every host unreachable: one marker or cluster per
// group of finds, a find's name shown as text and never run as markup, and no request for
// anything but the page's own files unless tiles are asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

#include "cli/web_map.h"
#include "e2e/tmux_session.h"

namespace dt::testing {
namespace {

namespace fs = std::filesystem;
using cli::GeoFind;

// Run as markup, this makes an image that fails to load and fires its onerror script.
constexpr const char* kXss = "<img src=x onerror=alert(1)>";

// Three fields a few kilometres apart with five finds each, and one find alone.
std::vector<GeoFind> field_finds() {
  // Builds 16 finds, with records 1 to 15 in the fields and 16 for the lone one. Within a field
  // each find lies 0.0002 degrees from the last, about 22 metres north, while the fields are at
  // least 0.1 degrees of latitude apart, so each field groups by itself.
  std::vector<GeoFind> v;
  const double fields[][2] = {{52.20, 0.12}, {52.30, 0.30}, {52.10, -0.05}};
  for (const auto& at : fields)
    for (int i = 0; i < 5; ++i) {
      GeoFind f;
      f.record = static_cast<long>(v.size()) + 1;
      f.lat = at[0] + i * 0.0002;
      f.lon = at[1] + i * 0.0002;
      f.fields = {{"DATE", "2024-05-01", false}, {"FIND", "Button", false}, {"VALUE", "1.00", true}};
      v.push_back(f);
    }
  GeoFind alone;
  alone.record = 16;
  alone.lat = 52.40;
  alone.lon = 0.0;
  // The markup stands in for a find's name, and the location adds an ampersand and quotes, which
  // need care in HTML too.
  alone.fields = {{"DATE", "2024-06-02", false}, {"FIND", kXss, false}, {"LOCATION", "Top & \"Far\"", false}};
  v.push_back(alone);
  return v;
}

// The map's files are written first, since the test does not create the folder that index.html is
// then opened in. The page is built in the order begin, add, end, and the final fclose flushes it
// before the browser reads it. The function returns void because the ASSERT macros need that.
void write_page(const cli::WebMapOptions& o) {
  ASSERT_TRUE(cli::write_map_files(o, stderr));
  std::FILE* out = std::fopen((o.dir / "index.html").c_str(), "wb");
  cli::MapPage page(o, out, '$');
  ASSERT_TRUE(page.begin());
  for (const GeoFind& f : field_finds()) ASSERT_TRUE(page.add(f));
  ASSERT_TRUE(page.end());
  std::fclose(out);
}

// Requests the page made for anything but a file (the browser's own, "not an origin", left out).
constexpr const char* kPageRequests = R"(
import json, sys
d = json.load(open(sys.argv[1]))
names = {v: k for k, v in d['constants']['logEventTypes'].items()}
for e in d['events']:
    p = e.get('params', {})
    if names[e['type']] == 'URL_REQUEST_START_JOB' and p.get('initiator') != 'not an origin' \
            and not p.get('url', 'file:').startswith('file:'):
        print(p['url'])
)";

// The dom is the page as serialised after its scripts ran. The requests are one URL a line, empty
// if there were none.
struct Browsed {
  std::string dom, requests;
};

// Opens the page twice, once for the DOM and network log and once for a screenshot. Host names
// resolve to nothing, so requests are logged but reach no server. The checks are EXPECTs because
// ASSERT cannot be used in a function that returns a value.
Browsed browse(const fs::path& dir) {
  const std::string q = test::shell_quote((dir / "index.html").string());
  const std::string log = (dir / "net.json").string(), shot = (dir / "shot.png").string();
  // Chromium refuses to start as root with its sandbox on, as in many containers, hence the switch
  // for user id 0.
  const std::string chromium =
      std::string("chromium --headless --disable-gpu ") + (::geteuid() == 0 ? "--no-sandbox " : "") +
      "--user-data-dir=" + test::shell_quote((dir / "profile").string()) +
      " --host-resolver-rules='MAP * ~NOTFOUND' --no-first-run --disable-background-networking "
      "--disable-component-update --virtual-time-budget=3000 --window-size=800,600 ";
  Browsed b;
  const test::CommandResult r = test::run_command(chromium + "--log-net-log=" + test::shell_quote(log) +
                                                  " --dump-dom file://" + q + " 2>/dev/null");
  EXPECT_EQ(r.status, 0) << r.out;
  b.dom = r.out;
  const test::CommandResult s =
      test::run_command(chromium + "--screenshot=" + test::shell_quote(shot) + " file://" + q + " 2>&1");
  EXPECT_EQ(s.status, 0) << s.out;
  // Looks for the eight-byte PNG signature. If the file is missing the read fails, the string
  // stays zeros and the comparison fails.
  std::ifstream png(shot, std::ios::binary);
  std::string magic(8, '\0');
  png.read(magic.data(), 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n") << "no screenshot";
  // The script's errors are merged into the result, so a log it cannot read also fails the check
  // for no requests.
  b.requests = test::run_command("/usr/bin/python3 -c " + test::shell_quote(kPageRequests) + " " +
                                 test::shell_quote(log) + " 2>&1")
                   .out;
  return b;
}

long count(const std::string& text, const std::regex& what) {
  return std::distance(std::sregex_iterator(text.begin(), text.end(), what), std::sregex_iterator());
}

TEST(WebMapTest, ChromiumShowsOneMarkerPerGroupAndTheNameAsText) {
  if (test::run_command("command -v chromium >/dev/null 2>&1").status != 0) GTEST_SKIP() << "chromium is not installed";
  // Each round has its own temporary folder, so no browser profile or log carries over.
  for (const bool tiles : {false, true}) {
    SCOPED_TRACE(tiles ? "with tiles" : "without tiles");
    test::TempDir dir;
    cli::WebMapOptions o;
    o.dir = dir.path() / "map";
    if (tiles) o.tiles = "http://tiles.invalid/{z}/{x}/{y}.png";
    write_page(o);
    const Browsed b = browse(o.dir);
    EXPECT_EQ(count(b.dom, std::regex(R"(class="leaflet-marker-icon marker-cluster[^>]*><div><span>5<)")), 3) << b.dom;
    // This shorter pattern matches clusters and single markers alike: 3 clusters and the lone find
    // make 4. A clustered find drawn by itself as well would raise the count.
    EXPECT_EQ(count(b.dom, std::regex(R"(class="leaflet-marker-icon )")), 4) << b.dom;
    // Serialising turns angle brackets in text into entities, so finding them in that form shows
    // the name was put in as text.
    EXPECT_NE(b.dom.find("<span class=\"item\">&lt;img src=x onerror=alert(1)&gt;</span>"), std::string::npos);
    EXPECT_NE(b.dom.find("Top &amp; \"Far\""), std::string::npos);
    // A real element is serialised with quotes round its src, which the name as text does not
    // have, so this matches just an image that was created.
    EXPECT_EQ(b.dom.find("<img src=\"x\""), std::string::npos) << "the name ran as markup";
    if (tiles) EXPECT_NE(b.requests.find("http://tiles.invalid/"), std::string::npos) << b.requests;
    else EXPECT_EQ(b.requests, "") << "the page asked the network";
  }
}

TEST(WebMapTest, TileUrlsAreChecked) {
  struct Case {
    const char* url;
    bool ok;
  };
  // Accepted addresses use http or https and have {z}, {x} and {y}; a {s}, a port and a query are
  // allowed. The refused ones have another scheme, lack {y}, or hold a quote, an angle bracket or
  // a space.
  const Case kCases[] = {
      {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", true},
      {"https://{s}.tile.example.org:8080/t/{z}/{x}/{y}.png?key=ab_1", true},
      {"http://tiles.invalid/{z}/{x}/{y}.png", true},
      {"ftp://tile.example.org/{z}/{x}/{y}.png", false},
      {"javascript:alert(1)//{z}/{x}/{y}", false},
      {"https://tile.example.org/{z}/{x}.png", false},
      {"https://tile.example.org/{z}/{x}/{y}.png\"><script>", false},
      {"https://tile.example.org/{z}/{x}/{y} .png", false},
      {"https://a'b.org/{z}/{x}/{y}", false},
  };
  // The function returns a description of the problem, and an empty one means the address is
  // accepted.
  for (const Case& c : kCases) EXPECT_EQ(cli::tiles_url_problem(c.url).empty(), c.ok) << c.url;
}

}  // namespace
}  // namespace dt::testing
