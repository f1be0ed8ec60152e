// The photo commands and the photo store on both engines: add, list, export with and without
// the position, a refused file that leaves nothing, the references going with a deleted find,
// the change check between stations, check and repair, and one store made by two stations.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "cli/cli_fixture.h"
#include "cli/command_line.h"
#include "cli/photo_command.h"
#include "cli/photo_import.h"
#include "runtime/image/exif.h"
#include "runtime/image/image.h"
#include "runtime/store/history.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

// Runs the photo commands through the real command line and then looks at the result through the
// photo store, on SQLite files or on PostgreSQL. SetUp makes the pictures with a Python script and
// stores two finds of 3 October 2026: record 1, a Hammered Coin at the Park, and record 2, a Ring
// at the Beach. A photo's bytes are kept apart from the references that tie it to a find, and
// several tests follow the two separately. Changes to a find's references pass along the list last
// seen, so a station with an old list is turned away.
class PhotoCommandTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to
    // be asked about here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    // The command line is given just the directory, so the environment names the database. On
    // files the variable is removed, or one set in the tester's shell would send the commands to a
    // server.
    if (pg()) setenv("DIGTALLY_DATABASE", conninfo_.c_str(), 1);
    else unsetenv("DIGTALLY_DATABASE");
    in_ = dir_ + "/in";
    std::filesystem::create_directory(in_);
    const std::string cmd = "/usr/bin/python3 " DIGTALLY_SOURCE_DIR "/tests/runtime/image/make_photos.py " + in_;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    AppContext& c = station();
    created_shared(c.FINDS, c.store);
    put_find(c, day_number(2026, 10, 3), "Park", "Hammered Coin");
    put_find(c, day_number(2026, 10, 3), "Beach", "Ring");
    c.FINDS.close();
  }
  // The environment belongs to the process, so the variable would otherwise stay set for the tests
  // that follow.
  void TearDown() override {
    unsetenv("DIGTALLY_DATABASE");
    CliTest::TearDown();
  }
  Ran photo(std::vector<std::string> args) {
    args.insert(args.begin(), {"digtally", "photo"});
    args.insert(args.end(), {"--dir", dir_});
    std::vector<char*> argv;
    // The pointers are taken after the inserts, which may move the strings; args then has to stay
    // unchanged until the command returns.
    for (std::string& a : args) argv.push_back(a.data());
    Captured o, e;
    const int rc = cli::run_command_line(static_cast<int>(argv.size()), argv.data(), "", "", {o.f, e.f});
    return {rc, o.text(), e.text()};
  }
  std::string in(const char* name) const { return in_ + "/" + name; }
  // A call opens a station of its own, so two stores act as two stations with different names.
  std::unique_ptr<PhotoStore> store(const std::string& station_name = "test") {
    return station().store.backend().make_photos(dir_, station_name);
  }
  // On the server the photos are a table beside that of the finds, on files a separate PHOTOS.DAT.
  bool photos_made() const { return pg() ? exists("FINDS_photo.x") : std::filesystem::exists(path("PHOTOS.DAT")); }
  std::string in_;
};
DT_BOTH_ENGINES(PhotoCommandTest);

TEST_P(PhotoCommandTest, AddListExportAndARefusedFileLeavesNothing) {
  // The good file comes first, so nothing of it may be stored before the bad one has been looked
  // at, or it has to be taken back.
  Ran r = photo({"add", "1", in("good.jpg"), in("bomb.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bomb.png: 20000 x 20000 pixels"), std::string::npos) << r.err;
  EXPECT_FALSE(photos_made()) << "a refused file makes no photo store";
  r = photo({"add", "9", in("good.jpg")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("there is no find 9"), std::string::npos) << r.err;

  // One caption goes with the command; the numbers 1 and 2 follow the order of the files.
  r = photo({"add", "1", in("good.jpg"), in("good.png"), "--caption", "obverse"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("find 1 photo 2: " + in("good.png") + " (png, 40 x 20)"), std::string::npos) << r.out;
  // Adding the same file again is not an error: status 0 and a note that the find has it.
  r = photo({"add", "1", in("good.jpg")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("has " + in("good.jpg") + " already"), std::string::npos) << r.out;
  r = photo({"list", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" 1  jpeg  40 x 20"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2026-10-03 14:05:09  51.500700, -0.124600    obverse"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" 2  png "), std::string::npos) << r.out;
  EXPECT_EQ(photo({"list", "2"}).out, "find 2 has no photos\n");

  const std::string out = dir_ + "/out";
  std::filesystem::create_directory(out);
  r = photo({"export", "--all", out});
  ASSERT_EQ(r.status, 0) << r.err;
  // The name is made of the date, the item with its blank as a hyphen, the find's record number
  // and the photo's number in its list.
  const std::string first = out + "/2026-10-03_Hammered-Coin_1_1.jpg";
  ASSERT_TRUE(std::filesystem::exists(first)) << r.out;
  EXPECT_TRUE(std::filesystem::exists(out + "/2026-10-03_Hammered-Coin_1_2.png")) << r.out;
  std::ifstream f(first, std::ios::binary);
  const std::string exported{std::istreambuf_iterator<char>(f), {}};
  // Without --keep-gps the exported copy loses its position, while the stored photo keeps it, as
  // the second export shows.
  EXPECT_FALSE(jpeg_has_gps(exported));
  // Goes to the same directory, so it also replaces the file exported before.
  r = photo({"export", "1", out, "--keep-gps"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream g(first, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(g), {}), bytes("in/good.jpg")) << "kept: the bytes as added";
}

TEST_P(PhotoCommandTest, DeletedFindTakesItsReferencesPhotosStayWhileHistoryNamesThem) {
  ASSERT_EQ(photo({"add", "1", in("good.jpg")}).status, 0);
  ASSERT_EQ(photo({"add", "2", in("good.webp")}).status, 0);
  AppContext& c = station();
  c.FINDS.share();
  c.FINDS.get(1);
  // Deleting the find through its own file, not by a photo command, has to take the references
  // along.
  c.FINDS.del();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  auto s = store();
  std::vector<PlacedRef> refs;
  ASSERT_EQ(s->all_refs(refs), kOk);
  ASSERT_EQ(refs.size(), 1u);
  // The reference left is that of find 2.
  EXPECT_EQ(refs[0].recno, 2);

  PhotoCheck chk;
  ASSERT_EQ(s->check(chk, sha256_hex), kOk);
  EXPECT_EQ(chk.photos, 2);
  // The orphan is good.jpg: its bytes are still stored but no find refers to it.
  EXPECT_EQ(chk.orphans, 1);
  EXPECT_TRUE(chk.faults.empty());
  // Starts at -1 so that the 0 expected below must come from the call.
  std::int64_t removed = -1;
  ASSERT_EQ(s->remove_orphans(removed), kOk);
  EXPECT_EQ(removed, 0) << "the delete's history row still names it";
  // With the history's mention gone nothing names the photo any more, and the next call removes
  // it. On files this table is in FINDS.DAT, although the photos are in PHOTOS.DAT.
  raw_sql("FINDS.DAT", {"DELETE FROM photo_ref_history", "DELETE FROM \"FINDS_photo_ref_history\""});
  ASSERT_EQ(s->remove_orphans(removed), kOk);
  EXPECT_EQ(removed, 1);

  // One byte is added to the stored photos and the recorded hash is left alone. One photo is left
  // by now, hence one fault.
  raw_sql("PHOTOS.DAT",
          {"UPDATE photo SET bytes = bytes || x'00'", "UPDATE \"FINDS_photo\" SET bytes = bytes || '\\x00'::bytea"});
  ASSERT_EQ(s->check(chk, sha256_hex), kOk);
  ASSERT_EQ(chk.faults.size(), 1u);
  EXPECT_NE(chk.faults[0].find("do not match their SHA-256"), std::string::npos);
}

// replace_refs takes the list the caller last saw and the new one, and writes only while the
// stored list still equals the first.
TEST_P(PhotoCommandTest, ReferencesChangedByAnotherStationAreNotOverwritten) {
  ASSERT_EQ(photo({"add", "2", in("good.jpg")}).status, 0);
  auto a = store("ann"), b = store("bob");
  std::vector<PhotoRef> seen_a, seen_b;
  ASSERT_EQ(a->refs(2, seen_a), kOk);
  ASSERT_EQ(b->refs(2, seen_b), kOk);
  std::vector<PhotoRef> captioned = seen_a;
  captioned[0].caption = "reverse";
  ASSERT_EQ(a->replace_refs(2, seen_a, captioned), kOk);
  // Bob's empty list would have removed the photo. The read below shows that the refusal left
  // Ann's caption in place.
  EXPECT_EQ(b->replace_refs(2, seen_b, {}), kPhotosChanged) << "bob saw the list before ann's caption";
  std::vector<PhotoRef> now;
  ASSERT_EQ(b->refs(2, now), kOk);
  EXPECT_EQ(now, captioned);
  // Undo is the history's before put back.
  ASSERT_EQ(b->replace_refs(2, captioned, seen_a), kOk);
  ASSERT_EQ(a->refs(2, now), kOk);
  EXPECT_EQ(now, seen_a);
  // There is no find 7. The empty list would match its lack of photos, so this is reported as a
  // missing record and not as a change.
  EXPECT_EQ(a->replace_refs(7, {}, seen_a), kRecordNotFound);
}

TEST_P(PhotoCommandTest, TwoStationsAddingTheFirstPhotoMakeOneStore) {
  cli::PhotoFile one, two;
  // Both files are read before the threads start, so the threads meet in add, where the store is
  // made.
  ASSERT_TRUE(cli::read_photo_file(in("good.jpg"), "t", one, stderr));
  ASSERT_TRUE(cli::read_photo_file(in("good.png"), "t", two, stderr));
  auto a = store("ann"), b = store("bob");
  std::int64_t ida = 0, idb = 0;
  StoreCode ca = kOk, cb = kOk;
  std::thread ta([&] { ca = a->add(one.info, one.bytes, one.thumbnail, ida); });
  std::thread tb([&] { cb = b->add(two.info, two.bytes, two.thumbnail, idb); });
  // Both threads are joined before their codes and ids are read; until then a thread writes just
  // its own pair.
  ta.join();
  tb.join();
  ASSERT_EQ(ca, kOk) << a->take_fault();
  ASSERT_EQ(cb, kOk) << b->take_fault();
  EXPECT_NE(ida, idb);
  PhotoInfo p;
  EXPECT_EQ(a->info(idb, p), kOk) << "each sees the other's photo: one store";
  EXPECT_EQ(p.format, "png");
}

}  // namespace
}  // namespace dt::testing

namespace dt::testing {
namespace {

// pair_day gives one number per photo: the index of its find in the list passed in, not the record
// number, or -1 when no find takes it. With b alone in the list the answer is 0, although b is
// record 2.
TEST(PhotoImport, PairsADaysPhotosWithItsFinds) {
  struct Case {
    const char* what;
    std::vector<cli::DayPhoto> photos;
    std::vector<cli::DayFind> finds;
    std::vector<int> expect;
  };
  const cli::DayFind a{1, std::nullopt, std::nullopt}, b{2, std::nullopt, std::nullopt};
  const cli::DayFind a_at{1, 51.5, -0.12}, b_at{2, 51.6, -0.12};
  // In the gap case 10:00 to 10:03 is exactly 3 minutes and stays one group; 10:06:01 is 3 minutes
  // 1 second later and starts the second. 11:00 starts a third, for which no find is left. In the
  // last case 51.59 is nearest to 51.6 and 51.51 to 51.5, while the photo without a position goes
  // by time to the first find.
  const Case kCases[] = {
      {"no find that day", {{"2026-10-03 10:00:00", {}, {}}}, {}, {-1}},
      {"one find takes all", {{"2026-10-03 10:00:00", {}, {}}, {"2026-10-03 15:00:00", {}, {}}}, {b}, {0, 0}},
      {"gaps of more than 3 minutes start the next find",
       {{"2026-10-03 10:00:00", {}, {}},
        {"2026-10-03 10:03:00", {}, {}},
        {"2026-10-03 10:06:01", {}, {}},
        {"2026-10-03 11:00:00", {}, {}}},
       {a, b},
       {0, 0, 1, -1}},
      {"a position goes to the nearest find with one, the rest by time",
       {{"2026-10-03 10:00:00", 51.59, -0.12}, {"2026-10-03 10:00:10", {}, {}}, {"2026-10-03 10:00:20", 51.51, -0.12}},
       {a_at, b_at},
       {1, 0, 0}},
  };
  for (const Case& c : kCases) EXPECT_EQ(cli::pair_day(c.photos, c.finds, 3), c.expect) << c.what;
}

TEST_P(PhotoCommandTest, ImportPhotosGivesEachFindItsShots) {
  auto import = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"digtally", "import", "photos", in("day"), "--dir", dir_};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    Captured o, e;
    const int rc = cli::run_command_line(static_cast<int>(argv.size()), argv.data(), "", "", {o.f, e.f});
    return Ran{rc, o.text(), e.text()};
  };
  // The day holds five pictures: IMG_0001 and IMG_0002 go to find 1, IMG_0003 and IMG_0004 after
  // the long gap to find 2, and IMG_0005 is of the next day, which has no find.
  Ran r = import({"--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("IMG_0002.jpg (2026-10-03 10:01:30) -> find 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("IMG_0003.jpg (2026-10-03 10:30:00) -> find 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("IMG_0005.jpg (2026-10-04 09:00:00): no find of that day to take it, left out"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("4 photos would be added, 1 left out (dry run: nothing stored)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("find 2 would take the position 52.250000, 0.500000 of IMG_0003.jpg"), std::string::npos)
      << r.out;
  EXPECT_FALSE(photos_made());
  // From 10:01:30 to 10:30:00 is 28.5 minutes, under the 60 allowed, so the group does not break
  // and IMG_0004 moves to find 1.
  r = import({"--gap", "60", "--dry-run"});
  EXPECT_NE(r.out.find("IMG_0004.jpg (2026-10-03 10:31:00) -> find 1"), std::string::npos)
      << "an hour's gap: one group, the first find's\n"
      << r.out;

  r = import({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("4 photos added"), std::string::npos) << r.out;
  auto s = store();
  std::vector<PhotoRef> one, two;
  ASSERT_EQ(s->refs(1, one), kOk);
  ASSERT_EQ(s->refs(2, two), kOk);
  EXPECT_EQ(one.size(), 2u);
  EXPECT_EQ(two.size(), 2u);
  AppContext& c = station();
  c.FINDS.share();
  c.FINDS.get(2);
  ASSERT_EQ(c.store.errorcode(), 0);
  EXPECT_EQ(c.FIN.FIXED_BY.trimmed(), "photo");
  // Coordinates are held as whole numbers scaled by 10 to the 8th: 52.25 is 5,225,000,000 and 0.5
  // is 50,000,000.
  EXPECT_EQ(c.FIN.LATITUDE.scaled, 5'225'000'000);
  EXPECT_EQ(c.FIN.LONGITUDE.scaled, 50'000'000);
  c.FINDS.get(1);
  EXPECT_FALSE(has_position(c.FIN)) << "its photos had no position";

  // A second run must be harmless: photos the finds have already are reported but not counted as
  // added, and the one left out is still IMG_0005.
  r = import({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("0 photos added, 1 left out"), std::string::npos) << "the same day again\n" << r.out;
  EXPECT_NE(r.out.find("IMG_0001.jpg already"), std::string::npos) << r.out;
  ASSERT_EQ(s->refs(1, one), kOk);
  EXPECT_EQ(one.size(), 2u);
}

}  // namespace
}  // namespace dt::testing

namespace dt::testing {
namespace {

// `check` and `backup` through the command line: the photos' line, and a backup (of the
// files, or of the database into files) that holds the photos with their lists.
TEST_P(PhotoCommandTest, CheckAndBackupCarryThePhotos) {
  auto command = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "digtally");
    args.insert(args.end(), {"--dir", dir_});
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    Captured o, e;
    const int rc = cli::run_command_line(static_cast<int>(argv.size()), argv.data(), "", "", {o.f, e.f});
    return Ran{rc, o.text(), e.text()};
  };
  Ran r = command({"check"});
  // Checked before a photo is added, while there is no photo store to report on.
  EXPECT_EQ(r.out.find("PHOTOS.DAT"), std::string::npos) << "no photos, no line:\n" << r.out;
  ASSERT_EQ(photo({"add", "2", in("good.jpg"), in("good.webp"), "--caption", "both sides"}).status, 0);
  r = command({"check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PHOTOS.DAT: 2 photos, ok"), std::string::npos) << r.out;

  const std::string to = dir_ + "/backups";
  r = command({"backup", to});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string made;
  // The backup picks the name of its directory itself, so it is found by listing; this is the
  // first backup made there.
  for (const auto& e : std::filesystem::directory_iterator(to)) made = e.path().string();
  ASSERT_TRUE(std::filesystem::exists(made + "/PHOTOS.DAT")) << r.out;
  // Opened as SQLite files on both engines, because a backup of the database is written into files
  // too.
  auto in_backup = make_sqlite_photo_store(made, "test");
  std::vector<PhotoRef> refs;
  ASSERT_EQ(in_backup->refs(2, refs), kOk) << in_backup->take_fault();
  ASSERT_EQ(refs.size(), 2u);
  // The second reference has the caption as well: one --caption covers both files of the command.
  EXPECT_EQ(refs[1].caption, "both sides");
  PhotoCheck chk;
  ASSERT_EQ(in_backup->check(chk, sha256_hex), kOk);
  EXPECT_EQ(chk.photos, 2);
  EXPECT_TRUE(chk.faults.empty());
}

}  // namespace
}  // namespace dt::testing
