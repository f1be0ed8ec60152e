#pragma once
// A finds file of n records for the benchmarks, written straight into the store's own schema
// in one transaction, with the same made-up finds every time.
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/layouts.h"
#include "data/records.h"
#include "runtime/store/record_file.h"
#include "runtime/store/store.h"

namespace bench {

inline const char* kPlaces[] = {"Old Mill", "Creek Bed", "Beach North", "Church Yard", "Park", "Fairground",
                                "Farm Lane", "School", "Ball Field", "Picnic Grove", "Ford", "Orchard"};
inline const char* kItems[] = {"Wheat Penny", "Mercury Dime", "Ring", "Button", "Buckle", "Token", "Nickel",
                               "Quarter", "Relic", "Pull Tab", "Key", "Musket Ball", "Thimble", "Medal"};
inline const char* kDetectors[] = {"Scout 250", "Ridge Runner", "Creek Pro", "Prospector 12", "Hilltop X5"};

inline void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

struct FindsFile {
  int memo_every = 0;         // every k-th find gets a note; 0: none
  long max_cents = 50000;     // values spread over 0 .. max_cents-1
};

inline void build_finds_file(const std::filesystem::path& dir, long n, FindsFile opt = {}) {
  std::filesystem::create_directories(dir);
  {
    dt::Store store(dir);
    dt::FinRecord buf;
    dt::RecordFile f(store, dt::FINDS_DAT, &buf);
    f.create();
    if (store.errorcode()) {
      std::fprintf(stderr, "create: %s\n", store.error().c_str());
      std::exit(1);
    }
    f.close();
  }
  sqlite3* db = nullptr;
  check(sqlite3_open((dir / "FINDS.DAT").c_str(), &db), db, "open");
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* memo = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO \"FIN\"(recno, \"DATE\", \"LOCATION\", \"FIND\", \"DETECTOR\", \"DEPTH\", "
                           "\"VALUE\") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                           -1, &ins, nullptr),
        db, "prepare");
  check(sqlite3_prepare_v2(db, "INSERT INTO FIN_NOTES VALUES(?1,?2)", -1, &memo, nullptr), db, "prepare");
  std::mt19937 rng(42);
  auto pick = [&](auto& arr) { return arr[rng() % std::size(arr)]; };
  for (long i = 1; i <= n; ++i) {
    dt::FixedString<15> loc(pick(kPlaces));
    dt::FixedString<20> item(pick(kItems));
    dt::FixedString<20> det(pick(kDetectors));
    sqlite3_bind_int64(ins, 1, i);
    sqlite3_bind_int64(ins, 2, 69035 + static_cast<long>(rng() % 12000));
    sqlite3_bind_text(ins, 3, loc.data(), 15, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 4, item.data(), 20, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 5, det.data(), 20, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 6, 1 + static_cast<long>(rng() % 24));
    sqlite3_bind_int64(ins, 7, static_cast<long>(rng() % static_cast<unsigned long>(opt.max_cents)));
    check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
    if (opt.memo_every > 0 && i % opt.memo_every == 0) {
      sqlite3_bind_int64(memo, 1, i);
      sqlite3_bind_text(memo, 2, "Found near the old oak, about a foot from the path", -1, SQLITE_STATIC);
      check(sqlite3_step(memo), db, "memo");
      sqlite3_reset(memo);
    }
  }
  sqlite3_finalize(ins);
  sqlite3_finalize(memo);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  check(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), db, "checkpoint");
  sqlite3_close(db);
}

// The sizes named after the first argument of the command line, or the defaults.
inline std::vector<long> sizes_from(int argc, char** argv, std::vector<long> defaults) {
  std::vector<long> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  return sizes.empty() ? defaults : sizes;
}

// Each step's time on the largest size over its time on the smallest.
using TimesBySize = std::map<std::string, std::map<long, double>>;
inline void print_growth(const char* title, const TimesBySize& times, int width) {
  std::printf("\n== %s (flat means about 1) ==\n", title);
  for (const auto& [what, by] : times)
    std::printf("%-*s %6.2fx\n", width, what.c_str(), by.rbegin()->second / by.begin()->second);
}

inline long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace bench
