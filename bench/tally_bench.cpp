// The tally on a user's log with 10,000 locations: opening each tally and its slowest key,
// rebuilding the kept tally table against the sqlite3 shell's GROUP BY of the same figures,
// and what the tally's triggers add to ADD and PUT (the same file with and without them,
// rounds taken in turn).
//
//   digtally_tally_bench [DIR] [SIZES...]   (default sizes 10000 100000 1000000)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "data/app_context.h"
#include "engine/tally.h"
#include "finds/tallies.h"
#include "runtime/store/tally_sql.h"

namespace {

using bench::check;
using bench::show_ns;
using bench::time_ns;
using Clock = std::chrono::steady_clock;

// Times the tally through two connections to one FINDS.DAT: the store in an AppContext, and a raw
// sqlite3 handle that rebuilds the table, drops and recreates triggers and runs batches. For each
// size, run_size times the tally screens first, then the rebuild, then writes with and without the
// triggers. Writes made while the triggers are gone don't reach the tally table, so the run must
// end with BUILD. Open times gather in g_open across sizes, and main prints their growth once the
// last size is done.
constexpr std::size_t kSites = 10000;

// Keeps the fastest of three runs, which leaves out most disturbance from other processes. The
// time includes starting the shell and the program. A nonzero status ends the benchmark, so a
// failed command can't pass as a fast one.
double seconds_of(const std::string& command) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Keyed by "open " plus the tally's name, then by size. It outlives run_size because the growth
// figures need results from more than one size.
bench::TimesBySize g_open;

// The order of steps matters: the trigger texts are read before the first drop, the added finds
// are deleted after the last measurement, and the rebuild comes last.
void run_size(const std::filesystem::path& root, long n) {
  const auto dir = bench::user_files(root, n, kSites);
  dt::AppContext ctx;
  ctx.store.set_directory(dir);
  ctx.FINDS.share();
  if (ctx.store.errorcode()) {
    std::fprintf(stderr, "share: %s\n", ctx.store.error().c_str());
    std::exit(1);
  }
  std::printf("\n== %ld finds, %zu locations ==\n", n, kSites);
  // As the screen does it: the groups read, the first page's texts looked up; a key then
  // orders (Tab), finds (the locator) or shows another page of texts (PgDn).
  std::printf("%-10s %7s %12s %12s %12s %12s %14s\n", "tally", "groups", "open", "Tab", "locate", "PgDn",
              "--by (all texts)");
  for (const dt::TallySpec* spec : dt::all_tallies()) {
    dt::TallyTable t;
    const double open = time_ns(3, [&] {
      t = dt::read_tally(ctx.store, ctx.FINDS, &ctx.FIN, *spec, std::nullopt, false);
      for (std::size_t i = 0; i < t.lines.size() && i < 15; ++i)
        dt::tally_label(ctx.store, ctx.FINDS, &ctx.FIN, *spec, t.lines[i]);
    });
    const double tab = time_ns(3, [&] { (void)dt::tally_order(t.lines, dt::TallyOrder::Value); });
    const double locate = time_ns(3, [&] { (void)dt::tally_locate(t.lines, *spec, "S"); });
    std::size_t page = 0;
    const double pgdn = time_ns(3, [&] {
      // Moves on one page per repetition and wraps at the end: with 40 groups the pages start at
      // 15, 30 and then 5. The lower bound of 1 keeps the modulo from dividing by zero when the
      // tally is empty.
      page = (page + 15) % std::max<std::size_t>(t.lines.size(), 1);
      for (std::size_t i = page; i < t.lines.size() && i < page + 15; ++i) {
        // Marks a text label as pending again before the lookup, whatever an earlier open or page
        // left in the line.
        t.lines[i].label_pending = spec->show == dt::TallyShow::Text;
        dt::tally_label(ctx.store, ctx.FINDS, &ctx.FIN, *spec, t.lines[i]);
      }
    });
    const double all = time_ns(1, [&] { (void)dt::read_tally(ctx.store, ctx.FINDS, &ctx.FIN, *spec); });
    std::printf("%-10s %7zu %12s %12s %12s %12s %14s\n", spec->name, t.lines.size(), show_ns(open, 1).c_str(),
                show_ns(tab, 1).c_str(), show_ns(locate, 1).c_str(), show_ns(pgdn, 1).c_str(), show_ns(all, 1).c_str());
    g_open[std::string("open ") + spec->name][n] = open;
  }

  // Rebuilding the tally table (what BUILD adds) against the shell's GROUP BY.
  sqlite3* db = nullptr;
  check(sqlite3_open_v2((dir / "FINDS.DAT").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
  // The store has the same file open, so a statement here may meet its lock. SQLite then retries
  // for up to five seconds before reporting busy.
  sqlite3_busy_timeout(db, 5000);
  const dt::SqliteDialect dialect(dt::FINDS_DAT);
  const auto sql = dialect.tallies();
  // The whole refill runs in one transaction that ends in ROLLBACK, so the stored tally stays as
  // it was and the time includes no commit.
  std::string fill = "BEGIN; DELETE FROM tally; ", shell;
  for (const std::string& f : sql->fill()) {
    fill += f + "; ";
    // Keeps each fill statement from its first SELECT on, so the shell computes the same figures
    // without writing them.
    shell += f.substr(f.find("SELECT")) + "; ";
  }
  fill += "ROLLBACK;";
  double rebuild = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    bench::exec(db, fill);
    rebuild = std::min(rebuild, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  const double shell_s = seconds_of("sqlite3 -batch -readonly " + bench::shell_quoted((dir / "FINDS.DAT").string()) +
                                    " " + bench::shell_quoted(shell) + " > /dev/null");
  std::printf("rebuild the tally table %.3f s, sqlite3 shell GROUP BY %.3f s: %.2fx\n", rebuild, shell_s,
              rebuild / shell_s);

  // ADD and PUT with the tally's triggers and without them.
  std::vector<std::pair<std::string, std::string>> triggers;
  {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'trigger' AND name LIKE 'tally%'",
                             -1, &s, nullptr),
          db, "triggers");
    while (sqlite3_step(s) == SQLITE_ROW)
      triggers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                            reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
    sqlite3_finalize(s);
  }
  std::mt19937 rng(7);
  std::vector<long> added;
  // Adds one find at an evenly drawn site from "Site 00001" to "Site 10000", the names UserLog
  // makes for a site count. The record number is kept so the find can be deleted later, and a
  // failed ADD ends the program because there would be no valid number to keep.
  auto add = [&] {
    ctx.FINDS.clear();
    ctx.FIN.DATE = bench::kFirstDay + static_cast<std::int32_t>(rng() % bench::kDays);
    char loc[16];
    std::snprintf(loc, sizeof loc, "Site %05u", 1 + static_cast<unsigned>(rng() % kSites));
    ctx.FIN.LOCATION = loc;
    ctx.FIN.FIND = "Wheat Penny";
    ctx.FIN.DETECTOR = "Garrett Ace 250";
    ctx.FIN.DEPTH.set_scaled(1 + rng() % 20);
    ctx.FIN.VALUE.set_scaled(rng() % 10000);
    ctx.FIN.NOTES = "Found near the old oak";
    ctx.FINDS.add();
    if (ctx.store.errorcode()) std::exit(1);
    added.push_back(ctx.FINDS.pointer());
  };
  auto put = [&] {
    ctx.FINDS.get(1 + static_cast<long>(rng() % static_cast<unsigned long>(n)));
    // The number drawn may be a free slot, since the log skips about one in a thousand. That
    // repetition then writes nothing.
    if (ctx.store.errorcode()) return;
    ctx.FIN.VALUE.set_scaled(ctx.FIN.VALUE.scaled + 1);
    ctx.FINDS.put();
  };
  double add_with = 1e300, add_without = 1e300, put_with = 1e300, put_without = 1e300;
  auto with_tally = [&] {
    add_with = std::min(add_with, time_ns(20, add));
    put_with = std::min(put_with, time_ns(20, put));
  };
  // Triggers are part of the file's schema, so dropping them through the raw connection affects
  // the store's writes too. They are recreated before returning, so the next round starts with
  // them in place.
  auto without_tally = [&] {
    for (const auto& t : triggers) bench::exec(db, "DROP TRIGGER \"" + t.first + "\"");
    add_without = std::min(add_without, time_ns(20, add));
    put_without = std::min(put_without, time_ns(20, put));
    for (const auto& t : triggers) bench::exec(db, t.second);
  };
  for (int round = 0; round < 4; ++round) {  // in turn, each first every other round
    if (round % 2) {
      without_tally();
      with_tally();
    } else {
      with_tally();
      without_tally();
    }
  }
  // The triggers' own work, without the commit's sync: 1000 adds and 1000 changes in one
  // transaction that is rolled back, with and without them.
  auto batch = [&] {
    bench::exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO \"FIN\"(recno, \"DATE\", \"LOCATION\", \"FIND\", \"DETECTOR\", \"DEPTH\", \"VALUE\") "
              "VALUES(?1, ?2, ?3, 'Wheat Penny         ', 'Garrett Ace 250     ', ?4, ?5)",
              -1, &ins, nullptr),
          db, "insert");
    sqlite3_stmt* upd = nullptr;
    check(sqlite3_prepare_v2(db, "UPDATE \"FIN\" SET \"VALUE\" = \"VALUE\" + 1 WHERE recno = ?1", -1, &upd, nullptr),
          db, "update");
    const auto t0 = Clock::now();
    for (int i = 0; i < 1000; ++i) {
      char loc[16];
      std::snprintf(loc, sizeof loc, "Site %05u", 1 + static_cast<unsigned>(rng() % kSites));
      std::string l = loc;
      // The bind below takes exactly 15 bytes, so the 10-character name is padded to full width,
      // as the two literal texts are to 20.
      l.resize(15, ' ');
      // Starts far above the record numbers of the default sizes, so the inserts don't collide
      // with existing finds.
      sqlite3_bind_int64(ins, 1, 50000000 + i);
      sqlite3_bind_int64(ins, 2, bench::kFirstDay + static_cast<std::int32_t>(rng() % bench::kDays));
      sqlite3_bind_text(ins, 3, l.data(), 15, SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins, 4, 1 + rng() % 20);
      sqlite3_bind_int64(ins, 5, rng() % 10000);
      check(sqlite3_step(ins), db, "insert");
      sqlite3_reset(ins);
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < 1000; ++i) {
      // A free slot matches no row, and the UPDATE still completes without changing anything.
      sqlite3_bind_int64(upd, 1, 1 + static_cast<long>(rng() % static_cast<unsigned long>(n)));
      check(sqlite3_step(upd), db, "update");
      sqlite3_reset(upd);
    }
    const auto t2 = Clock::now();
    sqlite3_finalize(ins);
    sqlite3_finalize(upd);
    bench::exec(db, "ROLLBACK");
    // Nanoseconds per statement: 2,500,000 ns for the 1000 inserts gives 2,500. Preparing,
    // finalizing and the rollback fall outside both intervals.
    return std::pair{std::chrono::duration<double, std::nano>(t1 - t0).count() / 1000,
                     std::chrono::duration<double, std::nano>(t2 - t1).count() / 1000};
  };
  double ins_with = 1e300, ins_without = 1e300, upd_with = 1e300, upd_without = 1e300;
  for (int round = 0; round < 3; ++round) {
    auto [i1, u1] = batch();
    ins_with = std::min(ins_with, i1);
    upd_with = std::min(upd_with, u1);
    // The drop and the recreation stay outside batch(), whose ROLLBACK would undo them. Because
    // both batches are rolled back, this loop leaves the tally figures unchanged.
    for (const auto& t : triggers) bench::exec(db, "DROP TRIGGER \"" + t.first + "\"");
    auto [i2, u2] = batch();
    ins_without = std::min(ins_without, i2);
    upd_without = std::min(upd_without, u2);
    for (const auto& t : triggers) bench::exec(db, t.second);
  }
  std::printf("in one transaction: insert %s with the tally's triggers, %s without (+%s); update %s, %s (+%s)\n",
              show_ns(ins_with, 1).c_str(), show_ns(ins_without, 1).c_str(), show_ns(ins_with - ins_without, 1).c_str(),
              show_ns(upd_with, 1).c_str(), show_ns(upd_without, 1).c_str(),
              show_ns(upd_with - upd_without, 1).c_str());
  // Removes the finds from all rounds, reading each first so that it is the current record when
  // deleted.
  for (long r : added) {
    ctx.FINDS.get(r);
    ctx.FINDS.del();
  }
  sqlite3_close(db);
  std::printf("ADD %s with the tally, %s without: %.2fx\n", show_ns(add_with, 0).c_str(),
              show_ns(add_without, 0).c_str(), add_with / add_without);
  std::printf("PUT %s with the tally, %s without: %.2fx\n", show_ns(put_with, 0).c_str(),
              show_ns(put_without, 0).c_str(), put_with / put_without);
  // Deletes and PUTs on rows without the triggers left the table behind: build it again.
  ctx.FINDS.close();
  ctx.FINDS.open();
  ctx.FINDS.build();
  // A failed build is reported, but the remaining sizes still run.
  if (ctx.store.errorcode()) std::fprintf(stderr, "build: %s\n", ctx.store.error().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const auto root = bench::cache_root(argc, argv);
  for (long n : bench::sizes_from(argc, argv, {10000, 100000, 1000000})) run_size(root, n);
  bench::print_growth("tally open, largest size over smallest", g_open, 16);
  // Integer division drops the fraction of a megabyte.
  std::printf("peak RSS %ld MB\n", bench::peak_kb() / 1024);
  return 0;
}
