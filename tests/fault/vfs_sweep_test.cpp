// Every failure point of one operation: the fault VFS fails the N-th write, sync, truncate or
// lock call, N swept over the whole operation. After each failure the operation reports an
// error, and the reopened file equals its state before or after the operation, never between.
// A fault that fails one call and clears leaves the operation to be done again by the same
// station, and then the file holds it once.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "data/layouts.h"
#include "fault/fault_fixture.h"
#include "fault/fault_vfs.h"

namespace dt::testing {
namespace {

namespace fs = std::filesystem;

// What the directory holds, read through the plain unix VFS: every file's name, and of
// FINDS.DAT every schema object and every row of every table.
std::string state_of(const fs::path& dir) {
  std::string out;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    // A log or a rebuild's rollback journal left by a failure is the file's own undo: the
    // next opening replays or rolls back, and the contents below say which state that gives.
    if (n.ends_with("-wal") || n.ends_with("-shm") || n.ends_with("-journal") || n.ends_with(".LCK")) continue;
    names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  for (const auto& n : names) out += "file " + n + "\n";
  if (!fs::exists(dir / "FINDS.DAT")) return out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((dir / "FINDS.DAT").c_str(), &db, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK) {
    sqlite3_close(db);
    return out + "cannot open\n";
  }
  auto rows = [&](const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return std::string("bad: ") + sql + "\n";
    std::string r;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const auto* t = sqlite3_column_text(s, i);
        r += (t ? reinterpret_cast<const char*>(t) : "NULL") + std::string("|");
      }
      r += "\n";
    }
    if (rc != SQLITE_DONE) r += "error " + std::to_string(rc) + "\n";
    sqlite3_finalize(s);
    return r;
  };
  const std::string schema = rows("SELECT type, name, sql FROM sqlite_schema ORDER BY name");
  out += schema;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name", -1, &s, nullptr);
  std::vector<std::string> tables;
  while (sqlite3_step(s) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  for (const auto& t : tables) out += "table " + t + "\n" + rows("SELECT * FROM \"" + t + "\" ORDER BY 1");
  out += rows("PRAGMA integrity_check");
  sqlite3_close(db);
  return out;
}

// The history row a write leaves names the time and the run: the same in every try, so the
// states compare.
void same_station(AppContext& c) {
  HistoryConfig h;
  h.station = "sweep";
  h.run = "run1";
  h.now = [] { return std::int64_t{1798200000}; };
  c.store.set_history_config(h);
}

struct Operation {
  const char* what;
  std::function<void(AppContext&)> setup;  // on the base directory, no faults
  std::function<void(AppContext&)> ready;  // before the sweep's fault is armed
  std::function<void(AppContext&)> act;    // the operation under the fault
};

void add_stamped(AppContext& c, std::int64_t s) {
  stamp_find(c.FIN, s);
  c.FINDS.add();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
}

void with_finds(AppContext& c) {
  c.FINDS.create();
  c.FINDS.share();
  for (int i = 1; i <= 4; ++i) add_stamped(c, i);
}

const Operation kOperations[] = {
    {"add with a memo", with_finds, [](AppContext& c) { c.FINDS.share(); },
     [](AppContext& c) {
       stamp_find(c.FIN, 99);
       c.FINDS.add();
     }},
    {"change", with_finds,
     [](AppContext& c) {
       c.FINDS.share();
       c.FINDS.get(2);
     },
     [](AppContext& c) {
       stamp_find(c.FIN, 77);
       c.FINDS.put();
     }},
    {"delete", with_finds,
     [](AppContext& c) {
       c.FINDS.share();
       c.FINDS.get(3);
     },
     [](AppContext& c) { c.FINDS.del(); }},
    {"key rebuild",
     [](AppContext& c) {
       with_finds(c);
       c.FINDS.close();
       sqlite3* db = nullptr;
       sqlite3_open_v2((c.store.directory() / "FINDS.DAT").c_str(), &db, SQLITE_OPEN_READWRITE, "unix");
       sqlite3_exec(db, "DROP INDEX FIN_BY_VALUE; DROP INDEX FIN_BY_DATE", nullptr, nullptr, nullptr);
       sqlite3_close(db);
     },
     [](AppContext& c) { c.FINDS.open(); },  // 46: the keys must be rebuilt
     [](AppContext& c) { c.FINDS.build(); }},
    {"file creation", [](AppContext&) {}, [](AppContext&) {}, [](AppContext& c) { c.FINDS.create(); }},
};

// One try on a copy `d` of the base: the n-th counted call fails. False once the operation
// no longer reaches n calls; `redone` counts the tries done again after a fault that cleared.
bool try_at(FaultVfs& vfs, const Operation& op, const fs::path& d, const std::string& before, const std::string& after,
            long n, FaultKind kind, FaultMode mode, long& redone) {
  int code = 0, again = 0;
  bool hit = false;
  {
    AppContext c;
    c.store.set_directory(d);
    same_station(c);
    op.ready(c);
    vfs.arm(n, kind, mode);
    op.act(c);
    code = c.store.errorcode();
    hit = vfs.hit();
    vfs.disarm();
    // A fault that cleared: the station does it again, as the user would.
    if (mode == FaultMode::Once && code != 0) {
      op.act(c);
      again = c.store.errorcode();
      ++redone;
    }
  }
  const std::string now = state_of(d);
  SCOPED_TRACE(std::string(op.what) + ", " + (kind == FaultKind::IoError ? "I/O error" : "disk full") +
               (mode == FaultMode::Once ? " once" : "") + " at call " + std::to_string(n));
  if (mode == FaultMode::Once && code != 0) {
    // Done again it is done once: the state after, not a second record or history row.
    EXPECT_EQ(again, 0) << "failed again";
    EXPECT_EQ(now, after) << "done again:\n" << now;
  } else {
    EXPECT_TRUE(now == before || now == after) << "between:\n" << now;
  }
  EXPECT_TRUE(code != 0 || now == after) << "reported done";
  EXPECT_TRUE(!hit || now == after || code != 0) << "failed without saying so";
  return hit;
}

class VfsSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dt_sweep_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A copy of the base directory to run one try in.
  fs::path copy_of(const fs::path& base, const std::string& name) {
    const fs::path d = root_ / name;
    fs::remove_all(d);
    fs::copy(base, d, fs::copy_options::recursive);
    for (const auto& e : fs::directory_iterator(d))
      if (e.path().filename().string().ends_with(".LCK")) fs::remove(e.path());
    return d;
  }

  // The base directory made by the operation's setup; the states before and after it.
  void prepare(const Operation& op, const fs::path& base, std::string& before, std::string& after) {
    fs::remove_all(base);
    fs::create_directories(base);
    {
      AppContext c;
      c.store.set_directory(base);
      same_station(c);
      op.setup(c);
    }
    before = state_of(base);
    const fs::path d = copy_of(base, "clean");
    {
      AppContext c;
      c.store.set_directory(d);
      same_station(c);
      op.ready(c);
      op.act(c);
      EXPECT_EQ(c.store.errorcode(), 0) << op.what << ": " << c.store.error();
    }
    after = state_of(d);
  }

  fs::path root_;
};

TEST_F(VfsSweep, EveryFailurePointLeavesTheFileBeforeOrAfter) {
  FaultVfs vfs;
  for (const Operation& op : kOperations) {
    const fs::path base = root_ / "base";
    std::string before, after;
    prepare(op, base, before, after);
    ASSERT_NE(before, after) << op.what;
    for (FaultMode mode : {FaultMode::Persistent, FaultMode::Once}) {
      for (FaultKind kind : {FaultKind::IoError, FaultKind::DiskFull}) {
        long n = 1, redone = 0;
        while (n < 2000 && try_at(vfs, op, copy_of(base, "try"), before, after, n, kind, mode, redone)) ++n;
        figure("sqlite fault sweep: %s, %s%s: %ld failure points (%ld failed and done again)", op.what,
               kind == FaultKind::IoError ? "I/O error" : "disk full", mode == FaultMode::Once ? " once" : "", n - 1,
               redone);
        EXPECT_GT(n, 1) << op.what << ": the operation made no counted call";
      }
    }
  }
}

}  // namespace
}  // namespace dt::testing
