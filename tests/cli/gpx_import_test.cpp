// import gpx: GPS files into FINDS.DAT's waypoints on both engines, a file gpsbabel wrote,
// a refused file keeping nothing, a file imported again adding nothing, and --assign, whose
// waypoints and positions commit together.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cli/cli_fixture.h"
#include "cli/gpx_import.h"
#include "runtime/store/waypoints.h"

namespace dt::testing {
namespace {

// Drives cli::import_gpx on GPX text written into the test directory, then reads the store back to
// see what was really kept. Import messages come from captured streams, waypoints from kept() and
// a find's position from position_of(), so a test can compare what was said with what was stored.
// The assigning tests first load finds with import_csv, because the record numbers that gives
// them, 1 upward in row order, are what a waypoint name such as "#2" refers to. The last test puts
// a failing engine under the import to show that waypoints and positions are undone together.
class GpxImportTest : public CliTest {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // before the path is returned. Binary mode keeps line ends as given.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  Ran import_gpx(const std::vector<std::string>& paths, cli::GpxImportOptions options = {}) {
    Captured o, e;
    const int rc = cli::import_gpx(station(), paths, options, o.f, e.f);
    return {rc, o.text(), e.text()};
  }
  // Reads the waypoints through a fresh open of FINDS. A file that was never made counts as no
  // waypoints, and nothing is closed then because the open failed.
  std::vector<Waypoint> kept() {
    AppContext& c = station();
    c.FINDS.share();
    std::vector<Waypoint> out;
    if (c.store.errorcode() == kFileNotFound) return out;  // nothing ever kept
    EXPECT_EQ(c.FINDS.waypoints({}, out), kOk);
    c.FINDS.close();
    return out;
  }
  // FIXED_BY, LATITUDE and LONGITUDE of a find, as "gpx 5220531000 12182000".
  std::string position_of(long recno) {
    AppContext& c = station();
    c.FINDS.share();
    c.FINDS.get(recno);
    // Coordinates are whole numbers of 1/100000000 degree, so 52.3 reads as 5230000000. A find
    // without a position has a blank FIXED_BY and two zeros, which gives " 0 0" with its leading
    // space.
    std::string s = c.FIN.FIXED_BY.trimmed() + " " + std::to_string(c.FIN.LATITUDE.scaled) + " " +
                    std::to_string(c.FIN.LONGITUDE.scaled);
    c.FINDS.close();
    return s;
  }
};
DT_BOTH_ENGINES(GpxImportTest);

TEST_P(GpxImportTest, WhatGpsbabelWritesComesInAtTheSamePlaces) {
  if (std::system("command -v gpsbabel > /dev/null 2>&1") != 0) GTEST_SKIP() << "gpsbabel is not installed";
  // The second row is south of the equator, to carry a negative latitude, and has no altitude.
  // With utc=0 the clock times are taken as UTC, so 12:11:12 must come back as 12:11:12Z.
  const std::string csv = write("in.csv",
                                "lat,lon,name,date,time,alt\n52.20531011,0.12182022,oak,2024/05/04,12:11:12,12.5\n"
                                "-33.86885,151.20929,harbour,2024/05/05,01:02:03,\n");
  const std::string gpx = dir_ + "/walk.gpx";
  ASSERT_EQ(std::system(("gpsbabel -i unicsv,utc=0 -f " + csv + " -o gpx -F " + gpx).c_str()), 0);
  const Ran r = import_gpx({gpx});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "FINDS.DAT: 2 waypoints imported from walk.gpx\n");
  const auto w = kept();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].name, "oak");
  EXPECT_EQ(w[0].time, "2024-05-04T12:11:12Z");
  // All eight decimals of 52.20531011 must survive; a rounded or floating value could miss the
  // last digit.
  EXPECT_EQ(w[0].lat, 5220531011);
  EXPECT_EQ(w[0].lon, 12182022);
  EXPECT_EQ(w[0].elevation_cm, 1250);
  EXPECT_EQ(w[0].source, "walk.gpx");
  EXPECT_EQ(w[1].lat, -3386885000);
  EXPECT_EQ(w[1].lon, 15120929000);
  // Again: nothing twice.
  EXPECT_EQ(import_gpx({gpx}).out, "FINDS.DAT: 2 waypoints imported from walk.gpx (2 kept already)\n");
  // The message above still counts the 2 waypoints read, so only this size shows that none was
  // stored a second time.
  EXPECT_EQ(kept().size(), 2u);
}

TEST_P(GpxImportTest, ARefusedFileKeepsNothingOfAny) {
  const std::string good = write("good.gpx", R"(<gpx version="1.1"><wpt lat="1" lon="2"/></gpx>)");
  const std::string bad =
      write("bad.gpx", "<gpx version=\"1.1\">\n<wpt lat=\"1\" lon=\"2\"><time>noon</time></wpt></gpx>");
  // The sound file goes first on purpose: its waypoint must not stay behind when the second file
  // is refused.
  const Ran r = import_gpx({good, bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "digtally import: " + bad +
                       ": line 2: <time> noon is not a date and time (2024-05-01T10:11:12Z): nothing imported\n");
  EXPECT_TRUE(kept().empty());
  const std::string tracks = write(
      "t.gpx",
      R"(<gpx version="1.0"><wpt lat="1" lon="2"/><trk><trkseg><trkpt lat="3" lon="4"/><trkpt lat="5" lon="6"/></trkseg></trk></gpx>)");
  EXPECT_EQ(import_gpx({tracks}, {.tracks = true}).out,
            "FINDS.DAT: 1 waypoint and 2 track points imported from t.gpx\n");
  // Track points are stored beside waypoints, so 1 and 2 make 3 entries.
  EXPECT_EQ(kept().size(), 3u);
}

TEST_P(GpxImportTest, AssignNamesThenTimeOrderAndADryRunWritesNothing) {
  ASSERT_EQ(import_csv("finds",
                       "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n"
                       "2024-05-04,Creek,Dime,Ace,2,0.10,\r\n2024-05-04,Creek,Ring,Ace,3,5.00,\r\n"
                       "2024-05-04,Creek,Button,Ace,1,0.00,\r\n2024-06-01,Mill,Nail,Ace,1,0.00,\r\n")
                .status,
            0);
  // Midday times, so the local date is the same in any time zone the test runs in.
  const std::string gpx = write("day.gpx", R"(<gpx version="1.1">
<wpt lat="52.1" lon="0.1"><time>2024-05-04T12:30:00Z</time><name>b</name></wpt>
<wpt lat="52.2" lon="0.2"><time>2024-05-04T11:00:00Z</time><name>#2</name></wpt>
<wpt lat="52.3" lon="0.3"><time>2024-05-04T12:00:00Z</time><name>a</name></wpt>
<wpt lat="52.4" lon="0.4"><time>2024-05-05T12:00:00Z</time><name>lost</name></wpt>
</gpx>)");
  // Records 1 to 3 are the finds of May 4. "#2" takes record 2 by name, which leaves records 1 and
  // 3 for two waypoints, an equal count, so they pair by time: "a" at 12:00 with 1, "b" at 12:30
  // with 3, although "b" comes first in the file. "lost" has no find on May 5. The dry run and the
  // real run must both print this same text.
  const std::string pairs =
      "#2 2024-05-04 <- waypoint \"#2\" 2024-05-04T11:00:00Z 52.200000, 0.200000 (named by its record number)\n"
      "#1 2024-05-04 <- waypoint \"a\" 2024-05-04T12:00:00Z 52.300000, 0.300000 (time order)\n"
      "#3 2024-05-04 <- waypoint \"b\" 2024-05-04T12:30:00Z 52.100000, 0.100000 (time order)\n"
      "left over: waypoint \"lost\" 2024-05-05T12:00:00Z\n";
  const Ran dry = import_gpx({gpx}, {.assign = true, .dry_run = true});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, pairs + "dry run: 3 finds would be given a position; nothing written\n");
  // FINDS.DAT exists here, made by the CSV import, so an empty result means that no waypoint was
  // written and not that the file is missing.
  EXPECT_TRUE(kept().empty());
  EXPECT_EQ(position_of(1), " 0 0");

  // Had the dry run stored anything, this message would add a "kept already" count.
  const Ran r = import_gpx({gpx}, {.assign = true});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "FINDS.DAT: 4 waypoints imported from day.gpx\n" + pairs + "FINDS.DAT: 3 finds given a position\n");
  EXPECT_EQ(position_of(1), "gpx 5230000000 30000000");
  EXPECT_EQ(position_of(2), "gpx 5220000000 20000000");
  EXPECT_EQ(position_of(3), "gpx 5210000000 10000000");
  // The find of June 1 has no waypoint on its date, so it stays without a position.
  EXPECT_EQ(position_of(4), " 0 0");
  // The finds have positions now: a second run pairs nothing.
  EXPECT_EQ(import_gpx({gpx}, {.assign = true}).out,
            "FINDS.DAT: 4 waypoints imported from day.gpx (4 kept already)\n"
            "left over: waypoint \"b\" 2024-05-04T12:30:00Z\nleft over: waypoint \"#2\" 2024-05-04T11:00:00Z\n"
            "left over: waypoint \"a\" 2024-05-04T12:00:00Z\nleft over: waypoint \"lost\" 2024-05-05T12:00:00Z\n"
            "FINDS.DAT: 0 finds given a position\n");
}

// The engine with the finds' changes failing from the n-th on (a disk that fills mid-run).
class FailingChanges : public BackendWrapper {
 public:
  FailingChanges(std::unique_ptr<Backend> real, int from) : BackendWrapper(std::move(real)), from_(from) {}

 protected:
  // Holds a reference to the wrapper's counter, so updates count together over the files it wraps
  // and across reopening. The FailingChanges object must outlive its files.
  struct File : FileBackendWrapper {
    File(std::unique_ptr<FileBackend> f, int& left) : FileBackendWrapper(std::move(f)), left(left) {}
    StoreCode update(std::int64_t recno, const Row& row) override {
      // Counts down before testing: starting from 2, the first update leaves 1 and goes through,
      // the second leaves 0 and fails without reaching the real engine, and later ones fail too.
      return --left <= 0 ? kIoError : FileBackendWrapper::update(recno, row);
    }
    int& left;
  };
  std::unique_ptr<FileBackend> wrap(std::unique_ptr<FileBackend> f) override {
    return std::make_unique<File>(std::move(f), from_);
  }
  int from_;
};

TEST_P(GpxImportTest, AFailedAssignmentKeepsNeitherWaypointsNorPositions) {
  ASSERT_EQ(import_csv("finds",
                       "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n"
                       "2024-05-04,Creek,Dime,Ace,2,0.10,\r\n2024-05-04,Creek,Ring,Ace,3,5.00,\r\n")
                .status,
            0);
  const std::string gpx = write("day.gpx", R"(<gpx version="1.1">
<wpt lat="52.1" lon="0.1"><time>2024-05-04T12:00:00Z</time><name>a</name></wpt>
<wpt lat="52.2" lon="0.2"><time>2024-05-04T12:30:00Z</time><name>b</name></wpt>
</gpx>)");
  AppContext& c = station();
  // The finds were loaded before this swap, so their writes do not use up the count. With two
  // finds to change and failure from the second on, one position has already been written when the
  // import has to give up, and that one must be taken back.
  c.store.set_backend(std::make_unique<FailingChanges>(pg() ? make_pg_backend(conninfo_) : make_sqlite_backend(), 2));
  Captured o, e;
  EXPECT_EQ(cli::import_gpx(c, {gpx}, {.assign = true}, o.f, e.f), 3);
  EXPECT_NE(e.text().find("nothing imported: no waypoint was kept and no find given a position"), std::string::npos)
      << e.text();
  EXPECT_TRUE(kept().empty());
  EXPECT_EQ(position_of(1), " 0 0") << "the first find's position was kept";
  // Runs through station() and not through c, whose counter is used up. Success shows that the
  // failed run left nothing in the way: both finds still lack a position and pair by time.
  EXPECT_EQ(import_gpx({gpx}, {.assign = true}).status, 0);
  EXPECT_EQ(position_of(2), "gpx 5220000000 20000000");
}

}  // namespace
}  // namespace dt::testing
