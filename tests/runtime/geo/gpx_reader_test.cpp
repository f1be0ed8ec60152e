/*
 * Feeds GPX text to the reader and compares the points or the error that come back. The same
 * sample goes through read_gpx in one piece and through a GpxReader in single bytes, where
 * finish() hands over the result after the last feed(). Faulty input must give an error that
 * starts with its line number, and no points. The last test goes through real files: gpsbabel
 * turns a CSV into GPX and read_gpx_file reads it back.
 */
#include "runtime/geo/gpx_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dt::geo {
namespace {

// A phone app's GPX 1.1: a prefixed namespace, a waypoint inside <extensions> of another
// app (not a point of ours), a description in place of a comment, a track.
const std::string kGpx11 = R"(<?xml version="1.0" encoding="UTF-8"?>
<g:gpx version="1.1" creator="test" xmlns:g="http://www.topografix.com/GPX/1/1">
  <g:metadata><g:name>Saturday</g:name><g:time>2024-05-04T08:00:00Z</g:time></g:metadata>
  <g:wpt lat="52.20531" lon="0.12182">
    <g:ele>12.5</g:ele><g:time>2024-05-04T11:11:12.5+01:00</g:time>
    <g:name> 17 </g:name><g:cmt>by the oak</g:cmt><g:desc>not this</g:desc>
    <g:extensions><x:wpt lat="1" lon="1"><g:name>inner</g:name></x:wpt></g:extensions>
  </g:wpt>
  <g:wpt lat="-33.5" lon="151.25"><g:desc>only a description</g:desc></g:wpt>
  <g:trk><g:name>walk</g:name><g:trkseg>
    <g:trkpt lat="52.1" lon="0.1"><g:time>2024-05-04T10:00:00Z</g:time></g:trkpt>
  </g:trkseg></g:trk>
</g:gpx>
)";

TEST(GpxReaderTest, ReadsWaypointsAndOnAskTrackPoints) {
  const auto r = read_gpx(kGpx11);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.points.size(), 2u);
  const auto& a = r.points[0];
  EXPECT_EQ(a.name, "17");
  // The offset is taken off and the fraction dropped: 11:11:12.5+01:00 becomes 10:11:12Z.
  EXPECT_EQ(a.time, "2024-05-04T10:11:12Z");
  EXPECT_DOUBLE_EQ(a.lat, 52.20531);
  EXPECT_DOUBLE_EQ(a.lon, 0.12182);
  EXPECT_EQ(a.elevation, 12.5);
  // This waypoint has both <cmt> and <desc>, and the comment wins; the second has only <desc>,
  // which then fills the field.
  EXPECT_EQ(a.comment, "by the oak");
  EXPECT_EQ(r.points[1].comment, "only a description");
  EXPECT_FALSE(r.points[1].elevation);
  EXPECT_EQ(r.points[1].time, "");

  // Track points are left out unless asked for: the same text gave two points above and gives
  // three here, with the track point after the waypoints.
  const auto t = read_gpx(kGpx11, {.tracks = true});
  ASSERT_EQ(t.points.size(), 3u);
  EXPECT_TRUE(t.points[2].track);
  EXPECT_DOUBLE_EQ(t.points[2].lat, 52.1);

  // Fed a byte at a time, the same.
  GpxReader bytewise;
  // Tags, attribute values and text are all cut between calls here, so the reader has to carry its
  // state from one feed() to the next.
  for (char c : kGpx11) bytewise.feed(&c, 1);
  const auto b = bytewise.finish();
  ASSERT_EQ(b.error, "");
  EXPECT_EQ(b.points.size(), 2u);
  EXPECT_EQ(b.points[0].name, "17");

  // GPX 1.0 with no namespace declared is accepted as well.
  const auto v10 = read_gpx(R"(<gpx version="1.0"><wpt lat="1.5" lon="2.5"><name>a</name></wpt></gpx>)");
  ASSERT_EQ(v10.points.size(), 1u);
}

TEST(GpxReaderTest, RefusesUnsafeAndFaultyFilesNamingTheLine) {
  struct Case {
    std::string text, error;
  };
  const Case kCases[] = {
      {R"(<?xml version="1.0"?>
<!DOCTYPE gpx [
 <!ENTITY lol "lol">
 <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
]>
<gpx version="1.1"><wpt lat="1" lon="2"><name>&lol3;</name></wpt></gpx>)",
       "line 3: entity declarations are refused (<!ENTITY lol>)"},
      {R"(<?xml version="1.0"?>
<!DOCTYPE gpx [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>
<gpx version="1.1"><wpt lat="1" lon="2"><name>&xxe;</name></wpt></gpx>)",
       "line 2: entity declarations are refused (<!ENTITY xxe>)"},
      {"<gpx version=\"1.1\">\n<wpt lat=\"1\" lon=\"2\"><name>&undefined;</name></wpt></gpx>",
       "line 2: undefined entity"},
      {"<kml><Placemark/></kml>", "line 1: not a GPX file (its first element is <kml>)"},
      {"<gpx version=\"2.0\"/>", "line 1: GPX version 2.0 is not 1.0 or 1.1"},
      {"<gpx>\n\n<wpt lat=\"95\" lon=\"2\"/></gpx>", "line 3: <wpt> lat or lon out of range"},
      {"<gpx>\n<wpt lat=\"north\" lon=\"2\"/></gpx>", "line 2: <wpt> without a lat and lon in degrees"},
      {"<gpx><wpt lat=\"1\" lon=\"2\">\n<time>yesterday</time></wpt></gpx>",
       "line 2: <time> yesterday is not a date and time (2024-05-01T10:11:12Z)"},
      {"<gpx><wpt lat=\"1\" lon=\"2\"><ele>high</ele></wpt></gpx>", "line 1: <ele> high is not a number of metres"},
      {"<gpx>\n<wpt lat=\"1\" lon=\"2\">\n</gpx>", "line 3: mismatched tag"},
      {"<gpx><wpt lat=\"1\" lon=\"2\">", "line 1: no element found"},
      {"", "line 1: no element found"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto r = read_gpx(c.text);
    // Only the start is compared, so a message may carry more detail after the expected part.
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
    EXPECT_TRUE(r.points.empty());
  }
  // The limit is printed in whole MiB, so 100 bytes shows as 0.
  const auto big = read_gpx(kGpx11, {.max_bytes = 100});
  EXPECT_EQ(big.error, "the file is larger than 0 MiB");
  EXPECT_EQ(read_gpx_file("/nonexistent/x.gpx").error, "No such file or directory");
}

// Waypoints made from a CSV by gpsbabel (another program's GPX writer) read to the same places.
TEST(GpxReaderTest, ReadsWhatGpsbabelWrites) {
  if (std::system("command -v gpsbabel > /dev/null 2>&1") != 0) GTEST_SKIP() << "gpsbabel is not installed";
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("gpx-babel-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner scope closes the stream, so the rows are on disk before gpsbabel opens the file.
    std::ofstream csv(dir / "in.csv");
    csv << "lat,lon,name,date,time\n52.2053101,0.1218202,17,2024/05/04,10:11:12\n"
           "-33.86885,151.20929,harbour,2024/05/05,01:02:03\n";
  }
  // With utc=0 the CSV times count as UTC; otherwise the expected 10:11:12Z could depend on the
  // machine's time zone.
  const std::string cmd =
      "gpsbabel -i unicsv,utc=0 -f " + (dir / "in.csv").string() + " -o gpx -F " + (dir / "out.gpx").string() + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto r = read_gpx_file((dir / "out.gpx").string());
  // The points are already in memory, so the directory can go before the checks, and a failed one
  // leaves nothing behind.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.points.size(), 2u);
  // 1e-7 degrees of latitude is about a centimetre on the ground.
  EXPECT_NEAR(r.points[0].lat, 52.2053101, 1e-7);
  EXPECT_NEAR(r.points[0].lon, 0.1218202, 1e-7);
  EXPECT_EQ(r.points[0].name, "17");
  EXPECT_EQ(r.points[0].time, "2024-05-04T10:11:12Z");
  EXPECT_NEAR(r.points[1].lat, -33.86885, 1e-7);
  EXPECT_NEAR(r.points[1].lon, 151.20929, 1e-7);
}

}  // namespace
}  // namespace dt::geo
