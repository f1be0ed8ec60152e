// Copying the files between a directory and a database, both ways, and what the database
// engine does when its server is away.
#include <cstdio>

#include "runtime/store/copy.h"
#include "runtime/store/store_fixture.h"

namespace dt::testing {
namespace {

const FileDef* const kSix[] = {&FINDS_DAT, &NAME_DAT, &LOCATION_DAT, &ITEM_DAT, &DETECTOR_DAT, &DEPTH_DAT};

struct Captured {
  std::FILE* f = std::tmpfile();
  ~Captured() { std::fclose(f); }
  std::string text() const {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
  }
};

class CopyTest : public EngineTest {
 protected:
  // A workstation on a directory of SQLite files, whatever the engine under test.
  AppContext& files_station(const std::string& dir) {
    std::filesystem::create_directories(dir);
    stations_.push_back(std::make_unique<AppContext>());
    stations_.back()->store.set_directory(dir);
    return *stations_.back();
  }
  // The engine under test's place: the test schema, or a directory beside the source.
  std::string place() const { return pg() ? conninfo_ : dir_ + "/mid"; }
  int copy(const std::string& from, const std::string& to, std::string* out = nullptr, std::string* err = nullptr) {
    Captured o, e;
    const int rc = copy_files(from, to, kSix, o.f, e.f);
    if (out) *out = o.text();
    if (err) *err = e.text();
    return rc;
  }
};
DT_BOTH_ENGINES(CopyTest);

// Logins and connections of the database.
class CopyServerTest : public CopyTest {};
DT_POSTGRES_ONLY(CopyServerTest);

TEST_P(CopyTest, FilesGoToTheDatabaseAndBackWithNumbersMemosAndFreeSlots) {
  if (!pg()) std::filesystem::create_directories(place());
  const std::string src = dir_ + "/src";
  AppContext& a = files_station(src);
  created_shared(a.FINDS, a.store);
  for (int i = 1; i <= 5; ++i)
    put_find(a, 69000 + i, i % 2 ? "Creek" : "beach", "Ring\tTab", i, i * 100, i == 3 ? "Gold\\band" : "");
  a.FINDS.get(2);
  a.FINDS.del();
  created_shared(a.LOCATION, a.store);
  a.LOC.LOCATION = "Creek";
  a.LOCATION.add();
  a.FINDS.close();
  a.LOCATION.close();

  std::string out, err;
  ASSERT_EQ(copy(src, place(), &out, &err), 0) << err;
  EXPECT_NE(out.find("FINDS.DAT: 4 records copied"), std::string::npos) << out;
  EXPECT_NE(out.find("LOCATION.DAT: 1 records copied"), std::string::npos) << out;
  EXPECT_NE(out.find("NAME.DAT: not in"), std::string::npos) << out;

  AppContext& b = pg() ? station() : files_station(place());
  b.FINDS.share();
  ASSERT_EQ(b.store.errorcode(), 0) << b.store.error();
  EXPECT_EQ(walk(b.FINDS, b.store, FIN_BY_LOCATION), (std::vector<long>{4, 1, 3, 5}));
  b.FINDS.get(3);
  EXPECT_EQ(b.FIN.NOTES.trimmed(), "Gold\\band");
  EXPECT_EQ(b.FIN.FIND.trimmed(), "Ring\tTab");
  EXPECT_EQ(b.FINDS.totals({"DEPTH", "VALUE"}).sums, (std::vector<std::int64_t>{13, 1300}));
  put_find(b, 1, "Field");
  EXPECT_EQ(b.FINDS.pointer(), 2);  // the deleted slot came along as a free slot
  b.FINDS.close();

  // A target that holds records is refused before anything is copied.
  ASSERT_EQ(copy(src, place(), &out, &err), 1);
  EXPECT_NE(err.find("already holds"), std::string::npos) << err;
  const std::string back = dir_ + "/back";
  std::filesystem::create_directories(back);
  ASSERT_EQ(copy(place(), back, &out, &err), 0) << err;
  EXPECT_NE(out.find("FINDS.DAT: 5 records copied"), std::string::npos) << out;
  AppContext& c = files_station(back);
  c.FINDS.share();
  ASSERT_EQ(c.store.errorcode(), 0);
  EXPECT_EQ(walk(c.FINDS, c.store, FIN_BY_DATE), (std::vector<long>{2, 1, 3, 4, 5}));
}

// A find's position and the waypoints of GPS files go along, there and back, under their ids.
TEST_P(CopyTest, PositionsAndWaypointsGoBothWays) {
  if (!pg()) std::filesystem::create_directories(place());
  const std::string src = dir_ + "/src";
  AppContext& a = files_station(src);
  created_shared(a.FINDS, a.store);
  put_find(a, 69001, "Creek");
  a.FIN.LATITUDE.set_scaled(5220531000);
  a.FIN.LONGITUDE.set_scaled(-12182000);
  a.FIN.FIXED_BY = "gpx";
  a.FIN.STATUS = "treasure case";
  a.FINDS.add();
  Waypoint w{0, "Oak", "2026-05-03T10:15:00Z", 5220531000, -12182000, 4150, "by the gate", "wpt", "walk.gpx"};
  Waypoint t{0, "", "", 1, 2, std::nullopt, "", "trk", "walk.gpx"};
  const std::vector<Waypoint> batch{w, t};
  ASSERT_EQ(a.FINDS.add_waypoints(batch), kOk);
  a.FINDS.close();

  std::string out, err;
  ASSERT_EQ(copy(src, place(), &out, &err), 0) << err;
  EXPECT_NE(out.find("FINDS.DAT: 2 waypoints copied"), std::string::npos) << out;
  const std::string back = dir_ + "/back";
  std::filesystem::create_directories(back);
  ASSERT_EQ(copy(place(), back, &out, &err), 0) << err;
  AppContext& c = files_station(back);
  c.FINDS.share();
  ASSERT_EQ(c.store.errorcode(), 0);
  c.FINDS.get(2);
  EXPECT_EQ(c.FIN.LATITUDE.scaled, 5220531000);
  EXPECT_EQ(c.FIN.LONGITUDE.scaled, -12182000);
  EXPECT_EQ(c.FIN.FIXED_BY.trimmed(), "gpx");
  EXPECT_EQ(c.FIN.STATUS.trimmed(), "treasure case");
  c.FINDS.get(1);
  EXPECT_FALSE(has_position(c.FIN));
  std::vector<Waypoint> got;
  ASSERT_EQ(c.FINDS.waypoints({}, got), kOk);
  w.id = 1;
  t.id = 2;
  EXPECT_EQ(got, (std::vector<Waypoint>{w, t}));

  // Waypoints alone in the target refuse the copy as records would.
  c.FINDS.close();
  AppContext& d = files_station(dir_ + "/only");
  created_shared(d.FINDS, d.store);
  ASSERT_EQ(d.FINDS.add_waypoints(batch), kOk);
  d.FINDS.close();
  ASSERT_EQ(copy(src, dir_ + "/only", &out, &err), 1);
  EXPECT_NE(err.find("FINDS.DAT in " + dir_ + "/only already holds 2 waypoints; nothing copied"), std::string::npos)
      << err;
}

TEST_P(CopyTest, RefusalsSayWhatToDo) {
  if (!pg()) std::filesystem::create_directories(place());
  const std::string src = dir_ + "/src";
  AppContext& a = files_station(src);
  created_shared(a.FINDS, a.store);
  std::string out, err;
  EXPECT_EQ(copy(src, place(), &out, &err), 1);  // a station still has FINDS.DAT open
  EXPECT_NE(err.find("FINDS.DAT in " + src + " is open in the program: close the program on every station first"),
            std::string::npos)
      << err;
  EXPECT_EQ(copy(dir_ + "/nowhere", place(), &out, &err), 1);
  EXPECT_NE(err.find(dir_ + "/nowhere: no such directory to copy from"), std::string::npos) << err;
}

TEST(PgEngine, UnreachableServerGivesItsShortTextAndNoPassword) {
  struct Case {
    const char* conninfo;
    int code;
    const char* text;
  };
  const Case kCases[] = {
      {"postgresql://digtally:s3cret@127.0.0.1:1/digtally?connect_timeout=2", kDatabaseUnreachable,
       "DATABASE NOT REACHABLE"},
      {"host=127.0.0.1 port=1 password=s3cret connect_timeout=2", kDatabaseUnreachable, "DATABASE NOT REACHABLE"},
      {"this is not a conninfo=", kDatabaseSetting, "DATABASE SETTING INVALID"},
  };
  for (const auto& c : kCases) {
    AppContext s;
    s.store.set_backend(make_pg_backend(c.conninfo));
    s.FINDS.share();
    EXPECT_EQ(s.store.errorcode(), c.code) << c.conninfo;
    EXPECT_EQ(s.store.error(), c.text);
    s.FINDS.create();
    EXPECT_EQ(s.store.errorcode(), c.code) << c.conninfo;
    EXPECT_EQ(conninfo_for_display(c.conninfo).find("s3cret"), std::string::npos) << conninfo_for_display(c.conninfo);
  }
  EXPECT_EQ(conninfo_for_display("postgresql://ann:s3cret@db.example:5433/finds"),
            "user=ann dbname=finds host=db.example port=5433");
  // A copy that cannot reach its target says so without the password.
  Captured o, e;
  EXPECT_EQ(copy_files("postgresql://ann:s3cret@127.0.0.1:1/x?connect_timeout=2", "/tmp", kSix, o.f, e.f), 3);
  EXPECT_NE(e.text().find("FINDS.DAT in user=ann connect_timeout=2 dbname=x host=127.0.0.1 port=1:"), std::string::npos)
      << e.text();
  EXPECT_NE(e.text().find("DATABASE NOT REACHABLE"), std::string::npos) << e.text();
  EXPECT_EQ(e.text().find("s3cret"), std::string::npos) << e.text();
}

// A wrong password reads as a refused login, never as the password itself.
TEST_P(CopyServerTest, WrongPasswordIsARefusedLogin) {
  const std::string wrong = conninfo_ + " password=not-the-password";
  PGconn* probe = PQconnectdb(wrong.c_str());
  const bool trusted = PQstatus(probe) == CONNECTION_OK;
  PQfinish(probe);
  if (trusted) GTEST_SKIP() << "this server trusts every login";
  AppContext s;
  s.store.set_backend(make_pg_backend(wrong));
  s.FINDS.share();
  EXPECT_EQ(s.store.errorcode(), kDatabaseLogin);
  EXPECT_EQ(s.store.error(), "DATABASE LOGIN REFUSED");
  EXPECT_EQ(conninfo_for_display(wrong).find("not-the-password"), std::string::npos);
}

// A broken connection gives the store's error on the next operation and loses nothing
// committed; the operation after that works on a new connection.
TEST_P(CopyServerTest, LostConnectionReportsThenRecovers) {
  AppContext& a = station();
  created_shared(a.ITEM, a.store);
  a.ITE.FIND = "Spoon";
  a.ITEM.add();
  pg_exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + schema_ + "'");
  a.ITEM.get(1);
  EXPECT_EQ(a.store.errorcode(), kDatabaseUnreachable);
  a.ITEM.get(1);
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  EXPECT_EQ(a.ITE.FIND.trimmed(), "Spoon");
  // The new session holds the shared open again: an exclusive open elsewhere is refused.
  AppContext& b = station();
  b.ITEM.open();
  EXPECT_EQ(b.store.errorcode(), kSharingViolation);
}

// Files on both sides: a damaged target is refused before anything is written into it.
class CopyFilesTest : public CopyTest {};
DT_SQLITE_ONLY(CopyFilesTest);

TEST_P(CopyFilesTest, DamagedTargetIsRefusedAndPointsToCheck) {
  const std::string src = dir_ + "/src", dst = dir_ + "/dst";
  {
    AppContext& a = files_station(src);
    created_shared(a.FINDS, a.store);
    put_find(a, 69035, "Park");
    AppContext& b = files_station(dst);
    created_shared(b.FINDS, b.store);
    b.FINDS.begin_writes();
    for (int i = 0; i < 3000; ++i) put_find(b, 69035 + i, "Park", "Coin", 1, 0, "a note long enough to fill pages");
    b.FINDS.end_writes(true);
    stations_.clear();
  }
  const std::string path = dst + "/FINDS.DAT";
  const auto size = std::filesystem::file_size(path);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size / 4096 / 2 * 4096));
    const std::string junk(3 * 4096, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  std::string out, err;
  EXPECT_EQ(copy(src, dst, &out, &err), 3);
  EXPECT_NE(err.find("DATA FILE IS DAMAGED; nothing copied: run digtally check"), std::string::npos) << err;
}

}  // namespace
}  // namespace dt::testing
