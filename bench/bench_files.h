#pragma once
// What the benchmarks share: a finds file of n records, written straight into the store's own
// schema in one transaction with the same made-up finds every time; the raw statement they
// measure the store against; the command line and the summary lines.
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "data/layouts.h"
#include "data/records.h"
#include "runtime/store/record_file.h"
#include "runtime/store/store.h"
#include "runtime/value/cp437.h"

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

// Nanoseconds per call of op, best of a few rounds.
inline double time_ns(int reps, const std::function<void()>& op) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) op();
    best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / reps);
  }
  return best;
}

// A time in milliseconds from a millisecond up, else in microseconds with us_digits decimals.
inline std::string show_ns(double ns, int us_digits) {
  char b[32];
  if (ns >= 1e6) std::snprintf(b, sizeof b, "%.2f ms", ns / 1e6);
  else std::snprintf(b, sizeof b, "%.*f us", us_digits, ns / 1e3);
  return std::string(b);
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

// A raw statement on the finds file through one key's index, the yardstick for the store:
// binds a full key position (DATE, LOCATION, FIND, DETECTOR, DEPTH, VALUE, recno), steps
// rows and reads every column the store reads.
struct RawFinds {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  bool read_memo = false;  // the eighth column, the memo, is read too
  RawFinds(sqlite3* d, const std::string& sql, bool memo = false) : db(d), read_memo(memo) {
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db, sql.c_str());
  }
  RawFinds(const RawFinds&) = delete;
  RawFinds& operator=(const RawFinds&) = delete;
  ~RawFinds() { sqlite3_finalize(st); }
  std::int64_t vals[7] = {};  // DATE, -, -, -, DEPTH, VALUE, recno
  std::string texts[3];
  // Steps up to `rows` rows, keeping the last row as the next position.
  int run(int rows) {
    int got = 0;
    while (got < rows && sqlite3_step(st) == SQLITE_ROW) {
      vals[6] = sqlite3_column_int64(st, 0);
      vals[0] = sqlite3_column_int64(st, 1);
      for (int i = 0; i < 3; ++i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 2 + i));
        texts[i] = dt::utf8_to_cp437(std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, 2 + i))));
      }
      vals[4] = sqlite3_column_int64(st, 5);
      vals[5] = sqlite3_column_int64(st, 6);
      if (read_memo) {
        volatile const unsigned char* memo = sqlite3_column_text(st, 7);
        (void)memo;
      }
      ++got;
    }
    sqlite3_reset(st);
    return got;
  }
  void bind(std::int64_t date, const std::string& t0, const std::string& t1, const std::string& t2, std::int64_t depth,
            std::int64_t value, std::int64_t recno) {
    sqlite3_bind_int64(st, 1, date);
    const std::string* t[] = {&t0, &t1, &t2};
    for (int i = 0; i < 3; ++i) {
      const std::string u = dt::cp437_to_utf8(*t[i]);
      sqlite3_bind_text(st, 2 + i, u.data(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(st, 5, depth);
    sqlite3_bind_int64(st, 6, value);
    sqlite3_bind_int64(st, 7, recno);
  }
  void bind_lowest(std::int64_t date) {
    bind(date, std::string(15, '\x01'), std::string(20, '\x01'), std::string(20, '\x01'), -999, -9999999, 0);
  }
  void bind_highest() {
    bind(INT32_MAX, std::string(15, '\xFE'), std::string(20, '\xFE'), std::string(20, '\xFE'), 999, 9999999, INT64_MAX);
  }
  // The row last read as the position.
  void bind_self() { bind(vals[0], texts[0], texts[1], texts[2], vals[4], vals[5], vals[6]); }
};

}  // namespace bench
