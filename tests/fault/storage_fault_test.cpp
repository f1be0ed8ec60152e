// Storage faults under a file with records: a full disk, a read-only medium, a file cut
// short or with bytes overwritten in the middle, the memo table or the key indexes gone
// behind the program's back. Each ends in its code and a text of its own, never a crash,
// and what was stored before stays as it was.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "fault/fault_fixture.h"

namespace dt::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kFinds = 60;
constexpr int kNames = 12;

class StorageFaultTest : public FaultTest {
 protected:
  void TearDown() override {
    if (!mount_.empty()) ::umount2(mount_.c_str(), MNT_DETACH);
    FaultTest::TearDown();
  }

  // Finds 1..kFinds and names 1..kNames, every one stamped with its record number.
  void fill(const std::string& dir) const {
    AppContext c;
    c.store.set_directory(dir);
    c.FINDS.create();
    c.NAME.create();
    c.FINDS.share();
    c.NAME.share();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    for (int i = 1; i <= kFinds; ++i) {
      stamp_find(c.FIN, i);
      c.FINDS.add();
      ASSERT_EQ(c.store.errorcode(), 0);
    }
    for (int i = 1; i <= kNames; ++i) {
      stamp_name(c.NAM, i);
      c.NAME.add();
      ASSERT_EQ(c.store.errorcode(), 0);
    }
  }

  // Every stored find and name is there, whole, in every key; the files pass SQLite's check.
  void expect_all_there(const std::string& dir, int finds = kFinds) const {
    for (const char* f : {"FINDS.DAT", "NAME.DAT"}) {
      const std::string p = dir + "/" + f;
      sqlite3* db = nullptr;
      sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_stmt* s = nullptr;
      std::string check = "cannot check";
      if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW)
        check = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      sqlite3_finalize(s);
      sqlite3_close(db);
      EXPECT_EQ(check, "ok") << f;
    }
    AppContext c;
    c.store.set_directory(dir);
    c.FINDS.share();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    c.NAME.share();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    for (int i = 1; i <= finds; ++i) {
      c.FINDS.get(i);
      ASSERT_EQ(c.store.errorcode(), 0) << "find " << i;
      EXPECT_EQ(stamp_of(c.FIN), i);
      EXPECT_TRUE(consistent(c.FIN)) << "find " << i;
    }
    for (int i = 1; i <= kNames; ++i) {
      c.NAME.get(i);
      ASSERT_EQ(c.store.errorcode(), 0) << "name " << i;
      EXPECT_EQ(stamp_of(c.NAM), i);
      EXPECT_TRUE(consistent(c.NAM)) << "name " << i;
    }
    for (const KeyDef* k : FINDS_DAT.keys) {
      int n = 0;
      c.FINDS.set(*k);
      for (c.FINDS.next(); c.store.errorcode() == 0; c.FINDS.next()) ++n;
      EXPECT_EQ(n, finds) << k->name;
    }
  }

  static void expect_text(const Store& s, int code, const char* what) {
    EXPECT_EQ(s.errorcode(), code) << what << ": " << s.error();
    EXPECT_FALSE(s.error().empty()) << what;
    EXPECT_NE(s.error(), "UNKNOWN ERROR") << what;
  }

  // Runs `write` in a child under a file size limit of 1 KiB: it must give DISK FULL and
  // leave every stored record as it was.
  void expect_refused(const char* what, int (*write)(AppContext&)) const {
    const pid_t pid = child([&](AppContext& c) {
      signal(SIGXFSZ, SIG_IGN);
      c.FINDS.share();
      c.NAME.share();
      c.FINDS.get(1L);  // the shared-memory index exists before the limit
      c.NAME.get(1L);
      if (c.store.errorcode()) return 100;
      const rlimit rl{1024, 1024};
      setrlimit(RLIMIT_FSIZE, &rl);
      const int code = write(c);
      return code == kDiskFull && c.store.error() == "DISK FULL" ? 0 : 100 + code;
    });
    EXPECT_EQ(wait_status(pid), 0) << what << " (100 + the code it gave)";
    EXPECT_FALSE(fs::exists(path("LOCATION.DAT"))) << what;
    expect_all_there(dir_);
  }

  std::string mount_;
};

// A small file system that fills up: the write that finds no room gives DISK FULL, the ones
// before it stay, and once there is room again writing goes on.
TEST_F(StorageFaultTest, SmallFileSystemRunsFull) {
  const std::string small = dir_ + "/small";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8m") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  mount_ = small;
  fill(small);
  {
    std::ofstream filler(small + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (fs::space(small).available > 256 * 1024 && filler.write(block.data(), block.size())) filler.flush();
  }
  AppContext c;
  c.store.set_directory(small);
  c.FINDS.share();
  c.NAME.share();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  int code = 0, added = 0;
  for (int i = kFinds + 1; i < 100000 && code == 0; ++i) {
    stamp_name(c.NAM, 1000 + i);
    c.NAME.add();  // names fill it fastest: 4000-character memos
    code = c.store.errorcode();
    if (code == 0) ++added;
  }
  expect_text(c.store, kDiskFull, "adding on a full disk");
  figure("storage: small file system full after %d more names: %d %s", added, code, c.store.error().c_str());
  EXPECT_EQ(c.store.error(), "DISK FULL");
  stamp_name(c.NAM, 1);
  c.NAME.get(1L);
  stamp_name(c.NAM, 99999);
  c.NAME.put();  // may fit in the free pages, or give the same code
  if (c.store.errorcode() != 0) expect_text(c.store, kDiskFull, "changing on a full disk");
  c.NAME.close();
  c.FINDS.close();
  {
    // Not a byte left: a station starting now gets DISK FULL or reads, never a crash.
    std::ofstream more(small + "/filler2", std::ios::binary);
    const std::string block(512, 'y');
    while (more.write(block.data(), block.size()) && more.flush()) {
    }
  }
  {
    AppContext d;
    d.store.set_directory(small);
    d.FINDS.share();
    figure("storage: small file system without a byte left: share gives %d %s", d.store.errorcode(),
           d.store.error().c_str());
    EXPECT_TRUE(d.store.errorcode() == kOk || d.store.errorcode() == kDiskFull) << d.store.error();
    if (d.store.errorcode() == kOk) {
      d.FINDS.get(1L);
      EXPECT_EQ(d.store.errorcode(), 0) << d.store.error();
      stamp_find(d.FIN, 5000);
      d.FINDS.add();
      expect_text(d.store, kDiskFull, "adding without a byte left");
    }
  }
  fs::remove(small + "/filler2");
  fs::remove(small + "/filler");
  {
    AppContext d;
    d.store.set_directory(small);
    d.NAME.share();
    ASSERT_EQ(d.store.errorcode(), 0) << d.store.error();
    stamp_name(d.NAM, 1);
    d.NAME.get(1L);
    stamp_name(d.NAM, 1);
    d.NAME.put();
    EXPECT_EQ(d.store.errorcode(), 0) << d.store.error();
    for (int i = 0; i < added; ++i) {
      d.NAME.get(static_cast<long>(kNames + 1 + i));
      ASSERT_EQ(d.store.errorcode(), 0) << "added name " << i;
      EXPECT_TRUE(consistent(d.NAM));
    }
  }
  expect_all_there(small);
}

// Every kind of write under a file size limit (the disk quota of a shared server): each
// gives DISK FULL, none leaves a trace.
TEST_F(StorageFaultTest, EveryWriteRefusedByTheFileSizeLimit) {
  fill(dir_);
  struct Case {
    const char* what;
    int (*run)(AppContext&);
  };
  static const Case kCases[] = {
      {"ADD with memo",
       [](AppContext& c) {
         stamp_find(c.FIN, 777);
         c.FINDS.add();
         return c.store.errorcode();
       }},
      {"PUT of a 4000-character memo",
       [](AppContext& c) {
         c.NAME.get(3L);
         stamp_name(c.NAM, 778);
         c.NAME.put();
         return c.store.errorcode();
       }},
      {"DELETE",
       [](AppContext& c) {
         c.FINDS.get(7L);
         c.FINDS.del();
         return c.store.errorcode();
       }},
      {"HOLD",
       [](AppContext& c) {
         c.FINDS.hold(0);
         c.FINDS.get(9L);
         return c.store.errorcode();
       }},
      {"BUILD",
       [](AppContext& c) {
         c.FINDS.close();
         c.FINDS.build();
         return c.store.errorcode();
       }},
  };
  for (const auto& k : kCases) expect_refused(k.what, k.run);
  if (!HasFailure())
    figure("storage: file size limit: ADD, PUT, DELETE, HOLD and BUILD each give %d DISK FULL, nothing lost",
           kDiskFull);
}

// CREATE on a full disk says DISK I/O ERROR: the store maps SQLite's result without
// looking at the OS error, as its other writes do.
TEST_F(StorageFaultTest, CreateRefusedByTheFileSizeLimit) {
  fill(dir_);
  expect_refused("CREATE of a missing file", [](AppContext& c) {
    c.LOCATION.create();
    return c.store.errorcode();
  });
}

// Codes every operation of a walk over one file gave, and whether any read a record that was
// not whole.
struct Walk {
  std::set<int> codes;
  int records = 0;
  int not_whole = 0;
};

Walk walk_everything(AppContext& c, RecordFile& f) {
  Walk w;
  const auto note = [&] {
    w.codes.insert(c.store.errorcode());
    EXPECT_NE(c.store.error(), "UNKNOWN ERROR") << c.store.errorcode();
  };
  f.set_by_number();
  for (int i = 0; i < 1000; ++i) {
    f.next();
    note();
    if (c.store.errorcode()) break;
    ++w.records;
    if (&f == &c.FINDS && !consistent(c.FIN)) ++w.not_whole;
  }
  for (const KeyDef* k : f.def().keys) {
    f.set(*k);
    for (int i = 0; i < 1000; ++i) {
      f.next();
      note();
      if (c.store.errorcode()) break;
    }
  }
  f.totals({});
  note();
  // The kept tallies and the history are part of the file too.
  for (const TallyDef& t : f.def().tallies) {
    (void)f.tally(t.name);
    note();
  }
  std::vector<HistoryRow> history;
  w.codes.insert(f.history({}, history));
  return w;
}

// A file cut short, or with a page in the middle overwritten, opens or gives a code with its
// text; whatever it gives, the damage never passes for a complete file: a walk reads only
// whole records and ends in the damaged-file code, never in a quiet end of file.
TEST_F(StorageFaultTest, CutShortOrOverwrittenFileIsNeverTakenForWhole) {
  fill(dir_);
  const std::string pristine = bytes("FINDS.DAT");
  const std::size_t page = 4096, pages = pristine.size() / page;
  ASSERT_GE(pages, 6u);
  struct Case {
    const char* what;
    std::string content;
    std::set<int> open_codes;  // what SHARE may give
  };
  // A page of the records themselves (the text index has pages of its own in the file).
  std::size_t record_page = pages / 2;
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path("FINDS.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = 'FIN' AND pagetype = 'leaf' ORDER BY pageno", -1,
                           &s, nullptr) == SQLITE_OK) {
      std::vector<std::size_t> leaves;
      while (sqlite3_step(s) == SQLITE_ROW) leaves.push_back(static_cast<std::size_t>(sqlite3_column_int64(s, 0)) - 1);
      if (!leaves.empty()) record_page = leaves[leaves.size() / 2];
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
  std::string garbage_page = pristine;
  for (std::size_t i = 0; i < page; ++i) garbage_page[record_page * page + i] = static_cast<char>(0xA5 ^ i);
  std::string zero_pages = pristine;
  std::fill(zero_pages.begin() + static_cast<long>(2 * page), zero_pages.begin() + static_cast<long>(4 * page), '\0');
  const Case kCases[] = {
      {"cut to nothing", "", {kNotADataFile}},
      {"cut inside the header", pristine.substr(0, 60), {kNotADataFile, kFileDamaged}},
      {"cut after the first page", pristine.substr(0, page), {kFileDamaged, kNotADataFile}},
      {"cut in half", pristine.substr(0, (pages / 2) * page), {kOk, kFileDamaged}},
      {"cut off the last page", pristine.substr(0, (pages - 1) * page), {kOk, kFileDamaged}},
      {"a middle page overwritten", garbage_page, {kOk, kFileDamaged}},
      {"two pages zeroed", zero_pages, {kOk, kFileDamaged}},
  };
  for (const auto& k : kCases) {
    for (const char* s : {"FINDS.DAT-wal", "FINDS.DAT-shm"}) fs::remove(path(s));
    { std::ofstream(path("FINDS.DAT"), std::ios::binary | std::ios::trunc) << k.content; }
    auto c = station();
    c->FINDS.share();
    const int code = c->store.errorcode();
    EXPECT_TRUE(k.open_codes.count(code)) << k.what << ": share gave " << code << " " << c->store.error();
    EXPECT_NE(c->store.error(), "UNKNOWN ERROR") << k.what;
    if (code != kOk) {
      figure("storage: %s: share gives %d %s", k.what, code, c->store.error().c_str());
      EXPECT_EQ(bytes("FINDS.DAT"), k.content) << k.what << ": a refused file keeps its bytes";
      c->FINDS.build();
      EXPECT_NE(c->store.errorcode(), kOk) << k.what << ": BUILD over a damaged file";
      c->FINDS.create();
      EXPECT_EQ(c->store.errorcode(), kFileExists) << k.what;
      EXPECT_EQ(bytes("FINDS.DAT"), k.content) << k.what << ": still its bytes";
      continue;
    }
    const Walk w = walk_everything(*c, c->FINDS);
    std::string seen;
    for (int got : w.codes) seen += " " + std::to_string(got);
    figure("storage: %s: opens; a walk reads %d whole records and gives codes%s", k.what, w.records, seen.c_str());
    EXPECT_EQ(w.not_whole, 0) << k.what;
    EXPECT_TRUE(w.codes.count(kFileDamaged)) << k.what << ": " << w.records << " records read and no damage reported";
    for (int got : w.codes)
      EXPECT_TRUE(got == kOk || got == kRecordNotAvailable || got == kFileDamaged || got == kIoError)
          << k.what << ": " << got << " " << store_error_text(got);
  }
}

// The memo table gone: MEMO FILE NOT FOUND at the opening, and nothing the program does
// then (BUILD, CREATE) touches the records; gone while a station has the file open, its reads
// and writes say so too.
TEST_F(StorageFaultTest, MissingMemoTableKeepsTheRecords) {
  fill(dir_);
  raw_sql("FINDS.DAT", "DROP TABLE FIN_NOTES");
  const std::string before = bytes("FINDS.DAT");
  auto c = station();
  c->FINDS.share();
  expect_text(c->store, kMemoNotFound, "share");
  EXPECT_EQ(c->store.error(), "MEMO FILE NOT FOUND");
  c->FINDS.open();
  expect_text(c->store, kMemoNotFound, "open alone");
  c->FINDS.build();
  EXPECT_NE(c->store.errorcode(), kOk);
  c->FINDS.create();
  EXPECT_EQ(c->store.errorcode(), kFileExists);
  EXPECT_EQ(bytes("FINDS.DAT"), before);
  EXPECT_EQ(integrity("FINDS.DAT"), "ok");
  figure("storage: memo table gone: share gives %d %s; BUILD and CREATE refused, bytes kept", kMemoNotFound,
         store_error_text(kMemoNotFound).c_str());
}

// Reads and writes after the drop say DISK I/O ERROR: SQLite's "no such table" reaches the
// code table as a plain error.
TEST_F(StorageFaultTest, MemoTableDroppedWhileOpenSaysSo) {
  fill(dir_);
  auto c = station();
  c->FINDS.share();
  ASSERT_EQ(c->store.errorcode(), 0);
  c->FINDS.get(1L);
  raw_sql("FINDS.DAT", "DROP TABLE FIN_NOTES");
  c->FINDS.get(2L);
  expect_text(c->store, kMemoNotFound, "read");
  stamp_find(c->FIN, 500);
  c->FINDS.add();
  expect_text(c->store, kMemoNotFound, "add");
}

// Key indexes dropped behind the program's back. While closed: KEY FILE MUST BE REBUILT, and
// BUILD brings every key back with every record in it. While a station has the file open:
// its walks still give every record, and the next opening asks for the rebuild.
TEST_F(StorageFaultTest, DroppedIndexesAreRebuiltWithEveryRecord) {
  fill(dir_);
  // The keys, and the triggers that keep the totals with them.
  std::string drop_all = "DROP TRIGGER kept_del; ";
  for (const KeyDef* k : FINDS_DAT.keys) drop_all += std::string("DROP INDEX FIN_") + k->name + "; ";
  raw_sql("FINDS.DAT", drop_all);
  {
    auto c = station();
    c->FINDS.share();
    expect_text(c->store, kKeyFileRebuild, "share");
    c->FINDS.close();
    c->FINDS.open();
    expect_text(c->store, kKeyFileRebuild, "open alone");
    c->FINDS.build();
    EXPECT_EQ(c->store.errorcode(), 0) << c->store.error();
    c->FINDS.close();
  }
  expect_all_there(dir_);

  auto c = station();
  c->FINDS.share();
  ASSERT_EQ(c->store.errorcode(), 0);
  const Totals kept = c->FINDS.totals({"DEPTH", "VALUE"});
  const Totals pass = c->FINDS.totals_pass({"DEPTH", "VALUE"});
  EXPECT_EQ(kept.count, kFinds);
  EXPECT_EQ(kept.sums, pass.sums);
  c->FINDS.set(FIN_BY_LOCATION);
  c->FINDS.next();
  ASSERT_EQ(c->store.errorcode(), 0);
  raw_sql("FINDS.DAT", "DROP INDEX FIN_BY_LOCATION; DROP INDEX FIN_BY_VALUE");
  for (const KeyDef* k : {&FIN_BY_LOCATION, &FIN_BY_VALUE, &FIN_BY_DATE}) {
    int n = 0;
    c->FINDS.set(*k);
    for (c->FINDS.next(); c->store.errorcode() == 0; c->FINDS.next()) ++n;
    EXPECT_EQ(c->store.errorcode(), kRecordNotAvailable) << k->name << ": " << c->store.error();
    EXPECT_EQ(n, kFinds) << k->name;
  }
  stamp_find(c->FIN, kFinds + 1);
  c->FINDS.add();
  EXPECT_EQ(c->store.errorcode(), 0) << c->store.error();
  c->FINDS.close();
  auto d = station();
  d->FINDS.share();
  expect_text(d->store, kKeyFileRebuild, "share after the drop");
  d->FINDS.close();
  d->FINDS.build();
  EXPECT_EQ(d->store.errorcode(), 0) << d->store.error();
  expect_all_there(dir_, kFinds + 1);
  figure("storage: key indexes dropped: share gives %d %s; after BUILD every key holds all %d finds", kKeyFileRebuild,
         store_error_text(kKeyFileRebuild).c_str(), kFinds + 1);
}

// Data on a read-only medium, opened by an ordinary user (root would write anyway): the
// directory and the files cannot be written, no lock file exists yet. Opening gives a code
// with its text or opens for reading; no write succeeds, and the files keep their bytes.
TEST_F(StorageFaultTest, ReadOnlyMediumRefusesWritesAndKeepsItsBytes) {
  fill(dir_);
  for (const char* f : {"FINDS.DAT.LCK", "NAME.DAT.LCK"}) fs::remove(path(f));
  const std::string finds = bytes("FINDS.DAT"), names = bytes("NAME.DAT");
  const auto ro = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const char* f : {"FINDS.DAT", "NAME.DAT"}) fs::permissions(path(f), ro);
  fs::permissions(dir_, ro | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = child([&](AppContext& c) {
    close(fds[0]);
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
    int codes[6];
    c.FINDS.share();
    codes[0] = c.store.errorcode();
    c.FINDS.get(1L);
    codes[1] = c.store.errorcode();
    stamp_find(c.FIN, 900);
    c.FINDS.add();
    codes[2] = c.store.errorcode();
    c.FINDS.put();
    codes[3] = c.store.errorcode();
    c.FINDS.close();
    c.FINDS.build();
    codes[4] = c.store.errorcode();
    c.LOCATION.create();
    codes[5] = c.store.errorcode();
    (void)!write(fds[1], codes, sizeof codes);
    return 0;
  });
  close(fds[1]);
  const int status = wait_status(pid);
  int codes[6] = {};
  const bool got = read(fds[0], codes, sizeof codes) == static_cast<ssize_t>(sizeof codes);
  close(fds[0]);
  fs::permissions(dir_, fs::perms::owner_all);
  if (status == 99) GTEST_SKIP() << "cannot switch to an unprivileged user";
  ASSERT_TRUE(got);
  const char* what[] = {"share", "get", "add", "put", "build", "create"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(store_error_text(codes[i]), "UNKNOWN ERROR") << what[i] << " " << codes[i];
    if (i >= 2) {
      EXPECT_NE(codes[i], kOk) << what[i] << " succeeded on a read-only medium";
    }
  }
  EXPECT_TRUE(codes[0] == kOk || codes[0] == kFileReadOnly || codes[0] == kAccessDenied) << codes[0];
  if (codes[0] == kOk) {
    EXPECT_EQ(codes[1], kOk) << "an opened file reads";
    EXPECT_EQ(codes[2], kFileReadOnly);
  }
  EXPECT_EQ(bytes("FINDS.DAT"), finds);
  EXPECT_EQ(bytes("NAME.DAT"), names);
  EXPECT_FALSE(fs::exists(path("LOCATION.DAT")));
  figure("storage: read-only medium: share %d, get %d, add %d, put %d, build %d, create %d", codes[0], codes[1],
         codes[2], codes[3], codes[4], codes[5]);
}

// The file cut short while a station has it open: its reads and writes end in a code with
// a text, and the next station is refused with the damaged-file code.
TEST_F(StorageFaultTest, FileCutShortWhileOpenIsReportedNotMissed) {
  fill(dir_);
  auto c = station();
  c->FINDS.share();
  ASSERT_EQ(c->store.errorcode(), 0);
  c->FINDS.get(1L);
  const auto size = fs::file_size(path("FINDS.DAT"));
  fs::resize_file(path("FINDS.DAT"), size / 8192 * 4096);
  const Walk w = walk_everything(*c, c->FINDS);
  EXPECT_EQ(w.not_whole, 0);
  stamp_find(c->FIN, 4242);
  c->FINDS.add();
  EXPECT_NE(c->store.error(), "UNKNOWN ERROR");
  std::string seen;
  for (int got : w.codes) seen += " " + std::to_string(got);
  const int add_code = c->store.errorcode();
  c->FINDS.close();
  auto d = station();
  d->FINDS.share();
  figure("storage: cut in half while open: a walk reads %d records, codes%s; ADD gives %d; the next share gives %d %s",
         w.records, seen.c_str(), add_code, d->store.errorcode(), d->store.error().c_str());
  EXPECT_TRUE(w.codes.count(kFileDamaged) || w.codes.count(kIoError)) << "the damage went unnoticed:" << seen;
  EXPECT_NE(d->store.errorcode(), kOk);
  EXPECT_NE(d->store.error(), "UNKNOWN ERROR");
}

}  // namespace
}  // namespace dt::testing
