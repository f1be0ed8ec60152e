// The map's draw on a log whose every find has a position: 2,000 fields over England, each
// find within some 150 m of its field's middle. At each zoom, the counts of a screen of cells
// (78x20) around a busy field as the map reads them (kept counts, or the positions through
// their index at the finest zooms) and drawn into characters, side by side with the anchor:
// the plain sqlite3 statement that counts the same cells from the positions with GROUP BY
// through the same index.
//
//   digtally_map_bench [DIR] [SIZES...]   (default sizes 10000 100000 1000000)
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench_files.h"
#include "runtime/map/map_grid.h"
#include "runtime/store/map_sql.h"

namespace {

using bench::check;
using bench::exec;
using bench::show_ns;
using bench::time_ns;

constexpr int kFields = 2000;
constexpr int kCols = 78, kRows = 20;

// The user's log with a position for every find, cached beside it.
std::filesystem::path positioned(const std::filesystem::path& root, long n) {
  const auto from = bench::user_files(root, n);
  const auto dir = root / ("map-" + from.filename().string());
  if (std::filesystem::exists(dir / "BUILT")) return dir;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& e : std::filesystem::directory_iterator(from))
    if (e.path().extension() == ".DAT") std::filesystem::copy_file(e.path(), dir / e.path().filename());
  std::printf("placing %ld finds on %d fields ...\n", n, kFields);
  std::fflush(stdout);
  {
    dt::AppContext c;  // the file as this release has it: the position table, the map's parts
    c.store.set_directory(dir);
    c.FINDS.build();
    if (c.store.errorcode()) {
      std::fprintf(stderr, "build: %s\n", c.store.error().c_str());
      std::exit(1);
    }
  }
  sqlite3* db = nullptr;
  check(sqlite3_open((dir / "FINDS.DAT").c_str(), &db), db, "open");
  exec(db, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO position(recno, \"LATITUDE\", \"LONGITUDE\", \"ACCURACY\", \"FIXED_BY\", "
                           "\"SCHEME_REF\", \"STATUS\") SELECT recno, ?2, ?3, 50, 'gps', '', '' FROM \"FIN\" "
                           "WHERE recno = ?1",
                           -1, &ins, nullptr),
        db, "prepare");
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> lat(50.6, 54.6), lon(-3.0, 1.5), near(-0.0015, 0.0015);
  std::vector<dt::MapPoint> fields(kFields);
  for (auto& f : fields) f = {lat(rng), lon(rng)};
  for (long r = 1; r <= n; ++r) {
    const dt::MapPoint& f = fields[static_cast<std::size_t>(rng() % kFields)];
    sqlite3_bind_int64(ins, 1, r);
    sqlite3_bind_int64(ins, 2, std::llround((f.lat + near(rng)) * 1e8));
    sqlite3_bind_int64(ins, 3, std::llround((f.lon + near(rng)) * 1e8));
    check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  exec(db, "COMMIT");
  sqlite3_close(db);
  std::FILE* stamp = std::fopen((dir / "BUILT").c_str(), "w");
  if (stamp) std::fclose(stamp);
  return dir;
}

// ADD of a find with a position, with the map's triggers and without them, rounds in turn.
void write_cost(dt::AppContext& ctx, const std::filesystem::path& dir, long n) {
  sqlite3* db = nullptr;
  check(sqlite3_open((dir / "FINDS.DAT").c_str(), &db), db, "open");
  sqlite3_busy_timeout(db, 5000);
  std::vector<std::pair<std::string, std::string>> triggers;
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'trigger' AND name LIKE 'map_count%'",
                           -1, &s, nullptr),
        db, "triggers");
  while (sqlite3_step(s) == SQLITE_ROW)
    triggers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                          reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
  sqlite3_finalize(s);
  std::mt19937 rng(5);
  std::vector<long> added;
  auto add = [&] {
    ctx.FINDS.clear();
    ctx.FIN.DATE = bench::kFirstDay + static_cast<std::int32_t>(rng() % bench::kDays);
    ctx.FIN.LOCATION = "Hilltop";
    ctx.FIN.FIND = "Wheat Penny";
    ctx.FIN.LATITUDE.set_scaled(5200000000 + static_cast<std::int64_t>(rng() % 100000000));
    ctx.FIN.LONGITUDE.set_scaled(static_cast<std::int64_t>(rng() % 100000000));
    ctx.FIN.FIXED_BY = "gps";
    ctx.FINDS.add();
    if (ctx.store.errorcode()) std::exit(1);
    added.push_back(ctx.FINDS.pointer());
  };
  double with = 1e300, without = 1e300;
  for (int round = 0; round < 4; ++round) {
    const bool off_first = round % 2 != 0;
    for (int half = 0; half < 2; ++half) {
      if ((half == 0) == off_first) {
        for (const auto& t : triggers) exec(db, "DROP TRIGGER \"" + t.first + "\"");
        without = std::min(without, time_ns(20, add));
        for (const auto& t : triggers) exec(db, t.second);
      } else {
        with = std::min(with, time_ns(20, add));
      }
    }
  }
  // The added finds go again, and the counts are made again from the positions.
  for (long r : added) {
    ctx.FINDS.get(r);
    ctx.FINDS.del();
  }
  exec(db, "BEGIN; DELETE FROM map_count; INSERT INTO map_count " +
               dt::sqlite_map_sql(dt::SqliteDialect(dt::FINDS_DAT), dt::FINDS_DAT)->recount_sql() + "; COMMIT");
  sqlite3_close(db);
  std::printf("ADD of a find with a position at %ld: %s with the map's triggers, %s without: %.2fx\n", n,
              show_ns(with, 1).c_str(), show_ns(without, 1).c_str(), with / without);
}

void run_size(const std::filesystem::path& root, long n) {
  const auto dir = positioned(root, n);
  dt::AppContext ctx;
  ctx.store.set_directory(dir);
  ctx.FINDS.share();
  if (ctx.store.errorcode()) {
    std::fprintf(stderr, "share: %s\n", ctx.store.error().c_str());
    std::exit(1);
  }
  // The busiest field: where the first find lies.
  ctx.FINDS.get(1L);
  const dt::MapPoint at{static_cast<double>(ctx.FIN.LATITUDE.scaled) / 1e8,
                        static_cast<double>(ctx.FIN.LONGITUDE.scaled) / 1e8};
  sqlite3* db = nullptr;
  check(sqlite3_open_v2((dir / "FINDS.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
  std::printf("\n== %ld finds with positions on %d fields ==\n", n, kFields);
  std::printf("%5s %8s %8s %12s %12s %8s %s\n", "zoom", "cells", "finds", "map draw", "GROUP BY", "ratio", "read");
  for (int z = dt::kMapMinZoom; z <= dt::kMapMaxZoom; ++z) {
    const dt::MapCellAt c = dt::map_cell(at, z);
    const dt::MapBox box{z, c.x - kCols / 2, c.y - kRows / 2, c.x - kCols / 2 + kCols - 1, c.y - kRows / 2 + kRows - 1};
    std::size_t cells = 0;
    std::int64_t finds = 0;
    const double draw = time_ns(5, [&] {
      dt::MapCounts counts{{box.x0, box.y0}, kCols, kRows, std::vector<std::int64_t>(kCols * kRows)};
      const auto got = ctx.FINDS.map_counts(box);
      for (const dt::MapCount& k : got) counts.at(static_cast<int>(k.x - box.x0), static_cast<int>(k.y - box.y0)) = k.n;
      (void)dt::map_rows(counts);
      ctx.store.end_reads();
      cells = got.size();
      finds = 0;
      for (const auto& k : got) finds += k.n;
    });
    // The anchor: the same cells counted from the positions by the plain engine.
    dt::MapPoint sw, ne, sw2, ne2;
    dt::map_cell_bounds({box.x0, box.y1}, z, sw, ne);
    dt::map_cell_bounds({box.x1, box.y0}, z, sw2, ne2);
    const std::string ym = std::to_string(std::int64_t{1} << (z - 2)), xm = std::to_string(std::int64_t{1} << z);
    const std::string sql =
        "SELECT x, y, count(*) FROM (SELECT (\"LONGITUDE\" + 18000000000) * " + xm +
        " / 36000000000 AS x, CAST(floor((1 - ln(tan(radians(\"LATITUDE\" / 1e8)) + 1 / cos(radians(\"LATITUDE\" / "
        "1e8))) / pi()) * " +
        ym + ") AS INTEGER) AS y FROM position WHERE trim(\"FIXED_BY\") <> '' AND \"LATITUDE\" BETWEEN " +
        std::to_string(std::llround(sw.lat * 1e8)) + " AND " + std::to_string(std::llround(ne2.lat * 1e8)) +
        " AND \"LONGITUDE\" BETWEEN " + std::to_string(std::llround(sw.lon * 1e8)) + " AND " +
        std::to_string(std::llround(ne2.lon * 1e8)) + ") GROUP BY x, y";
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db, "anchor");
    const double anchor = time_ns(5, [&] {
      while (sqlite3_step(s) == SQLITE_ROW) {
      }
      sqlite3_reset(s);
    });
    sqlite3_finalize(s);
    const int kept = dt::MapSql::kept_zoom(z);
    std::printf("%5d %8zu %8lld %12s %12s %7.2fx %s\n", z, cells, static_cast<long long>(finds),
                show_ns(draw, 1).c_str(), show_ns(anchor, 1).c_str(), draw / anchor,
                kept ? ("kept " + std::to_string(kept)).c_str() : "positions");
  }
  sqlite3_close(db);
  write_cost(ctx, dir, n);
}

}  // namespace

int main(int argc, char** argv) {
  const auto root = bench::cache_root(argc, argv);
  for (long n : bench::sizes_from(argc, argv, {10000, 100000, 1000000})) run_size(root, n);
  return 0;
}
