// The record store on PostgreSQL against the server's own answers, over loopback: the keys a
// browse handles (each from a fresh read, as after a wait for the user), browse open, and
// the date report against psql printing the same lines (dates, depths and money formatted as
// the report prints them) in the same order.
//
//   digtally_pg_bench CONNINFO [SIZES...]   (default sizes 1000000; CONNINFO default: $DIGTALLY_DATABASE)
//
// Each size is the user's log of user_log.h in its own schema (bench::pg_schema) of that
// database, FINDS and the four lookup tables, built once through the store's bulk load and
// kept for later runs.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "data/app_context.h"
#include "data/layouts.h"
#include "engine/report.h"
#include "engine/report_run.h"
#include "reports/report_layouts.h"
#include "runtime/print/printer_sink.h"
#include "runtime/store/backend.h"
#include "runtime/store/pg_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// std::exit unwinds no stack, so open connections and the temporary listing files are left as they
// stand when a run stops here.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// Rebuilds the connection string so that every session opened with it finds unqualified table
// names in the given schema. Settings without a value are dropped, the rest are quoted again, and
// an existing "options" value is held back to be joined with the search path at the end:
// "dbname=x" becomes "dbname='x' options=' -csearch_path=S'" for schema S. The search path comes
// last because a later -c overrides an earlier one.
std::string with_schema(const std::string& conninfo, const std::string& schema) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) die("cannot read the connection string");
  std::string out, options;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (!o->val || !*o->val) continue;
    if (std::string(o->keyword) == "options") {
      options = o->val;
      continue;
    }
    std::string v;
    // Inside a quoted libpq value a backslash and a single quote each need a backslash before
    // them, so it's turns into it\'s.
    for (char c : std::string(o->val)) v += (c == '\\' || c == '\'') ? std::string("\\") + c : std::string(1, c);
    out += std::string(o->keyword) + "='" + v + "' ";
  }
  PQconninfoFree(opts);
  return out + "options='" + options + " -csearch_path=" + schema + "'";
}

// Owns one libpq session for its scope. A failed connection ends the program, so a constructed
// Conn starts out connected.
struct Conn {
  PGconn* c;
  explicit Conn(const std::string& info) : c(PQconnectdb(info.c_str())) {
    if (PQstatus(c) != CONNECTION_OK) die("cannot connect: " + std::string(PQerrorMessage(c)));
    // Drops server notices, such as the one CREATE SCHEMA IF NOT EXISTS raises for a schema
    // already there, which would otherwise land on stderr among the figures.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
  }
  ~Conn() { PQfinish(c); }
  // Runs one statement and returns the first column of its first row as text, or "" when there are
  // no rows. Statements that return no rows, such as CREATE SCHEMA, are accepted too; an error
  // ends the program.
  std::string one(const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK)
      die(sql + ": " + PQerrorMessage(c));
    // The text has to be copied out before PQclear, which frees the memory PQgetvalue points into.
    std::string v = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return v;
  }
};

// Fills a lookup table with one record per value, numbered from 1 in list order. The table is
// created through the record file, then loaded through a second handle from the same backend. The
// setter changes one field of buf, so the other fields go in with whatever the buffer already
// holds.
template <class Rec>
void load_lookup(dt::AppContext& ctx, dt::RecordFile& rf, const dt::FileDef& def, Rec& buf,
                 const std::vector<std::string>& values, const std::function<void(Rec&, const std::string&)>& set) {
  rf.create();
  if (ctx.store.errorcode()) die("create: " + ctx.store.error());
  auto file = ctx.store.backend().make_file(def, ".");
  if (file->open(true) != 0) die("open for loading");
  std::vector<std::pair<std::int64_t, dt::Row>> batch;
  for (std::size_t i = 0; i < values.size(); ++i) {
    set(buf, values[i]);
    batch.emplace_back(static_cast<std::int64_t>(i + 1), dt::row_from_buffer(def, &buf));
  }
  if (const int code = file->load(batch); code != 0) die("load: " + dt::store_error_text(code));
  if (const int code = file->build(); code != 0) die("keys: " + dt::store_error_text(code));
  file->close();
}

// Creates FINDS and the four lookup tables in the schema that info selects. Rows go in first and
// build() runs after the last batch. Any failure ends the program, and the row count and layout
// checks in run_size decide on the next run whether the tables can be kept.
void build(const std::string& info, long n) {
  dt::AppContext ctx;
  ctx.store.set_backend(dt::make_pg_backend(info));
  ctx.FINDS.create();
  if (ctx.store.errorcode()) die("create: " + ctx.store.error());
  auto file = ctx.store.backend().make_file(dt::FINDS_DAT, ".");
  if (file->open(true) != 0) die("open for loading");
  bench::UserLog log(n);
  std::vector<std::pair<std::int64_t, dt::Row>> batch;
  std::int64_t recno = 0;
  // Reads one record ahead, so the last record is known while it is being batched and a short
  // final batch is still flushed: 120000 finds load as 50000, 50000 and 20000, and 100000 as two
  // full batches with no empty third.
  for (bool more = log.next(recno, ctx.FIN); more;) {
    // The row must be taken from the buffer before the next call to log.next, which fills the same
    // buffer again.
    batch.emplace_back(recno, dt::row_from_buffer(dt::FINDS_DAT, &ctx.FIN));
    more = log.next(recno, ctx.FIN);
    if (batch.size() == 50000 || !more) {
      if (const int code = file->load(batch); code != 0) die("load: " + dt::store_error_text(code));
      batch.clear();
    }
  }
  if (const int code = file->build(); code != 0) die("keys: " + dt::store_error_text(code));
  file->close();
  load_lookup<dt::LocRecord>(ctx, ctx.LOCATION, dt::LOCATION_DAT, ctx.LOC, bench::locations(),
                             [](dt::LocRecord& r, const std::string& v) { r.LOCATION = v; });
  load_lookup<dt::IteRecord>(ctx, ctx.ITEM, dt::ITEM_DAT, ctx.ITE, bench::items(),
                             [](dt::IteRecord& r, const std::string& v) { r.FIND = v; });
  load_lookup<dt::DetRecord>(ctx, ctx.DETECTOR, dt::DETECTOR_DAT, ctx.DET, bench::detectors(),
                             [](dt::DetRecord& r, const std::string& v) { r.DETECTOR = v; });
  std::vector<std::string> depths;
  for (int d = 1; d <= bench::kMaxDepth; ++d) depths.push_back(std::to_string(d));
  load_lookup<dt::DepRecord>(ctx, ctx.DEPTH, dt::DEPTH_DAT, ctx.DEP, depths,
                             [](dt::DepRecord& r, const std::string& v) { r.DEPTH.set_scaled(std::atol(v.c_str())); });
}

// Milliseconds per call, best of a few rounds.
double time_ms(int reps, const std::function<void()>& op) {
  // Taking the lowest round keeps a pause elsewhere on the machine out of the figure. The
  // operation runs 5 * reps times in all and its effects carry over from call to call, so one that
  // moves the file position keeps moving it.
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i) op();
    best = std::min(best, seconds_since(t0) * 1000.0 / reps);
  }
  return best;
}

void run_size(const std::string& base, long n) {
  const std::string schema = bench::pg_schema(n);
  Conn admin(base);
  // Must come before the checks below: the rebuild drops the schema without IF EXISTS, which would
  // fail on the first run for a size.
  admin.one("CREATE SCHEMA IF NOT EXISTS " + schema);
  const std::string info = with_schema(base, schema);
  Conn raw(info);
  // The count runs only when the table exists, since selecting from a missing table would end the
  // program. A table with any other number of rows, such as one from an interrupted load, is built
  // again.
  bool have =
      raw.one("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename = 'FINDS'") == "1" &&
      raw.one("SELECT count(*) FROM \"FINDS\"") == std::to_string(n);
  if (have) {  // and still in this program's layout
    dt::AppContext probe;
    probe.store.set_backend(dt::make_pg_backend(info));
    probe.FINDS.share();
    have = probe.store.errorcode() == 0;
  }
  if (!have) {
    admin.one("DROP SCHEMA " + schema + " CASCADE");
    // The raw session stays usable across the drop, because a search path holds names that are
    // looked up again for later statements.
    admin.one("CREATE SCHEMA " + schema);
    const auto t0 = Clock::now();
    build(info, n);
    // Gives the planner statistics on the freshly loaded rows, so the timings don't depend on when
    // autovacuum gets to them.
    raw.one("ANALYZE");
    std::printf("built %ld finds (bulk load, keys, kept totals) in %.1f s\n", n, seconds_since(t0));
  }

  dt::AppContext ctx;
  ctx.store.set_backend(dt::make_pg_backend(info));
  ctx.FINDS.share();
  if (ctx.store.errorcode()) die("share: " + ctx.store.error());
  // A fixed seed makes the random positions the same from run to run, so figures can be compared.
  std::mt19937 rng(7);
  auto random_date = [&] { return bench::kFirstDay + static_cast<std::int32_t>(rng() % bench::kDays); };

  struct Line {
    std::string what;
    double ms;
  };
  std::vector<Line> keys;
  // A browse key: a page of 15 (or one step) from where the bar is, after the user's pause.
  for (const dt::KeyDef* key : {&dt::FIN_BY_DATE, &dt::FIN_BY_LOCATION, &dt::FIN_BY_VALUE}) {
    const std::string k = key->name;
    auto page = [&](bool forward) {
      for (int i = 0; i < 15; ++i) forward ? ctx.FINDS.next() : ctx.FINDS.previous();
    };
    // Puts the file at a random place in the key's order. Date, location and value are all filled,
    // so the same code serves each of the three keys; clearing to the lowest values first covers
    // the fields left unset. The final next() reads a record, so what follows starts from a row as
    // the bar does.
    auto at_random = [&] {
      ctx.FINDS.clear(dt::ClearMode::Lowest);
      ctx.FIN.DATE = random_date();
      ctx.FIN.LOCATION = bench::locations()[rng() % bench::locations().size()];
      ctx.FIN.VALUE.set_scaled(static_cast<long>(rng() % 500000));
      ctx.FINDS.set_at(*key);
      ctx.FINDS.next();
    };
    keys.push_back({k + " Ctrl+PgUp (first page)", time_ms(50, [&] {
                      // Ending the reads belongs inside the timed body, so that every repetition
                      // starts from a fresh read and not just the first.
                      ctx.store.end_reads();
                      ctx.FINDS.set(*key);
                      page(true);
                    })});
    keys.push_back({k + " Ctrl+PgDn (last page)", time_ms(50, [&] {
                      ctx.store.end_reads();
                      ctx.FINDS.set(*key);
                      page(false);
                    })});
    keys.push_back({k + " locate + page", time_ms(50, [&] {
                      ctx.store.end_reads();
                      // A new position is drawn on each call, so this figure covers 16 reads: one
                      // to land and 15 for the page.
                      at_random();
                      page(true);
                    })});
    // Positions once for the next four figures. They depend on their order: PgDn steps forward 5 *
    // 50 * 15 = 3750 times and PgUp steps back as often, then Down and Up do the same with 1000
    // steps each.
    at_random();
    keys.push_back({k + " PgDn", time_ms(50, [&] {
                      ctx.store.end_reads();
                      page(true);
                    })});
    keys.push_back({k + " PgUp", time_ms(50, [&] {
                      ctx.store.end_reads();
                      page(false);
                    })});
    keys.push_back({k + " Down", time_ms(200, [&] {
                      ctx.store.end_reads();
                      ctx.FINDS.next();
                    })});
    keys.push_back({k + " Up", time_ms(200, [&] {
                      ctx.store.end_reads();
                      ctx.FINDS.previous();
                    })});
    // Stepping back right after set() lands on the last record of the key, the starting point for
    // the next figure.
    ctx.FINDS.set(*key);
    ctx.FINDS.previous();
    keys.push_back({k + " Down at end", time_ms(200, [&] {
                      ctx.store.end_reads();
                      ctx.FINDS.next();
                      // Returns to the last record so the next repetition hits the end again. The
                      // figure therefore includes this reposition and read as well as the step
                      // past the end.
                      ctx.FINDS.set(*key);
                      ctx.FINDS.previous();
                    })});
  }

  // Browse open: the totals and the first page, against the server's own count and sums.
  const double open_kept = time_ms(20, [&] {
    ctx.store.end_reads();
    ctx.FINDS.totals({"DEPTH", "VALUE"});
    ctx.FINDS.set(dt::FIN_BY_DATE);
    for (int i = 0; i < 15; ++i) ctx.FINDS.next();
  });
  const double open_pass = time_ms(3, [&] {
    ctx.store.end_reads();
    ctx.FINDS.totals_pass({"DEPTH", "VALUE"});
    ctx.FINDS.set(dt::FIN_BY_DATE);
    for (int i = 0; i < 15; ++i) ctx.FINDS.next();
  });
  const double raw_sum = time_ms(3, [&] { raw.one("SELECT count(*), sum(\"DEPTH\"), sum(\"VALUE\") FROM \"FINDS\""); });

  // The date report through the real report procedure, against psql printing the same rows.
  const fs::path out = fs::temp_directory_path() / ("digtally-pg-bench-" + std::to_string(n) + ".prn");
  const fs::path listing = fs::temp_directory_path() / ("digtally-pg-bench-" + std::to_string(n) + ".txt");
  auto report = [&] {
    // Removes the previous round's output, so the check after the rounds can't match a line left
    // from an earlier report.
    fs::remove(out);
    dt::FileCursor records(ctx.FINDS, ctx.store, dt::FIN_BY_DATE,
                           dt::report_shows_memo(dt::report_layouts::RPT_DATE(), ctx.FINDS.def()));
    dt::ReportMonitor monitor;
    dt::PrinterSink printer(out.string());
    const auto t0 = Clock::now();
    if (dt::run_report(ctx, dt::report_layouts::RPT_DATE(), records, printer, monitor) != dt::ReportEnd::Completed)
      die("the report did not complete");
    return seconds_since(t0);
  };
  // The report's detail line, formatted by the server.
  const std::string query =
      "SELECT lpad(to_char(d, 'FMMM'), 2) || to_char(d, '/DD/YY') || ' ' || \"LOCATION\" || ' ' || \"FIND\" || ' ' || "
      "\"DETECTOR\" || ' ' || lpad(\"DEPTH\"::text, 2) || '  ' || "
      "lpad('$' || (\"VALUE\" / 100) || '.' || lpad((\"VALUE\" % 100)::text, 2, '0'), 8) "
      "FROM \"FINDS\", LATERAL (SELECT date '1800-12-28' + \"DATE\"::integer AS d) AS day WHERE "
      "(\"DATE\" <> 0 OR \"LOCATION\" <> '               ' OR \"FIND\" <> '                    ' OR "
      "\"DETECTOR\" <> '                    ' OR \"DEPTH\" <> 0 OR \"VALUE\" <> 0) "
      "ORDER BY \"DATE\", lower(\"LOCATION\"), lower(\"FIND\"), lower(\"DETECTOR\"), \"DEPTH\", \"VALUE\", recno";
  // The options make psql print bare rows: -X skips the startup file, -q drops messages, -A and -t
  // drop alignment, headers and the row count. PGOPTIONS sets the schema, as the query names FINDS
  // without one.
  const std::string psql = "PGOPTIONS='-csearch_path=" + schema + "' psql -X -q -At " + bench::shell_quoted(base) +
                           " -c " + bench::shell_quoted(query) + " > " + bench::shell_quoted(listing.string());
  auto listing_s = [&] {
    // The time includes starting the shell and psql, connecting and writing the listing to its
    // file.
    const auto t0 = Clock::now();
    if (std::system(psql.c_str()) != 0) die("psql failed");
    return seconds_since(t0);
  };
  // The records alone through the same cursor, to tell the store's share from the printing.
  auto reads = [&] {
    dt::FileCursor records(ctx.FINDS, ctx.store, dt::FIN_BY_DATE,
                           dt::report_shows_memo(dt::report_layouts::RPT_DATE(), ctx.FINDS.def()));
    std::string error;
    const auto t0 = Clock::now();
    records.rewind();
    while (records.next(error) == dt::RecordCursor::Read::Record) {
    }
    return seconds_since(t0);
  };
  // The server's share: the cursor's own batch statement, keyset from the last row, no parsing.
  auto raw_batches = [&] {
    std::string sql;
    // Picks the statement that reads forward in date order from a given row, with the batch size
    // as a parameter, by matching its text. A change in how the store words its SQL has to be
    // followed here.
    for (const auto& q : dt::pg_navigation_sql(dt::FINDS_DAT, schema))
      if (q.find("LIMIT $") != std::string::npos && q.find(") > (") != std::string::npos &&
          q.find("ORDER BY t.\"DATE\",") != std::string::npos)
        sql = q;
    // Prepared before the clock starts. The name lasts as long as the session, so in later rounds
    // the server refuses the duplicate and the statement from the first round keeps serving.
    PGresult* pr = PQprepare(raw.c, "rb", sql.c_str(), 0, nullptr);
    PQclear(pr);
    const auto t0 = Clock::now();
    // The first seven values are the row to continue after, starting low; the eighth is the batch
    // size. It must match the 4096 in the test that ends the loop.
    std::vector<std::string> pos = {"-2147483648", "", "", "", "-999", "-9999999", "0", "4096"};
    long total = 0;
    for (;;) {
      const char* vals[8];
      for (int i = 0; i < 8; ++i) vals[i] = pos[static_cast<std::size_t>(i)].c_str();
      PGresult* r = PQexecPrepared(raw.c, "rb", 8, vals, nullptr, nullptr, 0);
      const int rows = PQntuples(r);
      total += rows;
      if (rows > 0) {
        const int last = rows - 1;
        // position: DATE, LOCATION, FIND, DETECTOR, DEPTH, VALUE, recno
        const int cols[] = {1, 2, 3, 4, 5, 6, 0};
        // The result has recno first but the position wants it last, so pos[0] takes column 1 and
        // pos[6] takes column 0. The values are copied into strings because the result is cleared
        // before the next execution uses them.
        for (int i = 0; i < 7; ++i) pos[static_cast<std::size_t>(i)] = PQgetvalue(r, last, cols[i]);
      }
      PQclear(r);
      // A short batch marks the end: 1000000 finds take 244 full batches and one of 576. A count
      // that divides evenly costs one extra, empty batch.
      if (rows < 4096) break;
    }
    // Also catches a failed execution, whose result counts as zero rows and ends the loop early.
    if (total != n) die("raw batches read " + std::to_string(total));
    return seconds_since(t0);
  };
  // An untimed first pass, so the first measured round doesn't alone pay for reading the table
  // into the caches.
  listing_s();
  double rep = 1e300, lst = 1e300, rd = 1e300, rb = 1e300;
  // The four measurements take turns within each round, so a slow spell on the machine doesn't
  // fall on one of them alone; each keeps its own best time.
  for (int round = 0; round < 3; ++round) {
    rep = std::min(rep, report());
    rd = std::min(rd, reads());
    rb = std::min(rb, raw_batches());
    lst = std::min(lst, listing_s());
  }
  // The anchor must print what the report prints.
  report();
  const std::string line = bench::first_line(listing);
  // The width is the sum of the query's columns and gaps: date 8, location 15, find 20, detector
  // 20, depth 2 and value 8 make 73, plus four single spaces and one double. Only the first line
  // is compared, and on a mismatch both files stay on disk to look at.
  if (line.size() != 79 || !bench::file_holds(out, line)) die("psql's first line is not the report's:\n[" + line + "]");
  fs::remove(out);
  fs::remove(listing);

  std::printf("\n== %ld finds on PostgreSQL (loopback), schema %s ==\n", n, schema.c_str());
  std::printf("  first line: [%s]\n", line.c_str());
  double worst = 0;
  for (const auto& l : keys) {
    std::printf("%-44s %9.3f ms\n", l.what.c_str(), l.ms);
    worst = std::max(worst, l.ms);
  }
  // The targets are printed for the reader; missing one doesn't change the exit status.
  std::printf("%-44s %9.3f ms   (target <= 10 ms)\n", "worst browse key", worst);
  std::printf("%-44s %9.3f ms\n", "server count+sum over the table", raw_sum);
  std::printf("%-44s %9.3f ms   %.2fx (target <= 1.5x)\n", "browse open, kept totals + first page", open_kept,
              open_kept / raw_sum);
  std::printf("%-44s %9.3f ms   %.2fx\n", "browse open, totals pass + first page", open_pass, open_pass / raw_sum);
  std::printf("%-44s %9.3f s\n", "psql printing the date report's lines", lst);
  // Ratios are time over the psql listing's time, so below 1 is faster: 2.0 s against 2.5 s prints
  // 0.80x.
  std::printf("%-44s %9.3f s    %.2fx (target <= 0.8x)\n", "date report through the store", rep, rep / lst);
  std::printf("%-44s %9.3f s    %.2fx\n", "its records alone, NEXT by NEXT", rd, rd / lst);
  std::printf("%-44s %9.3f s    %.2fx\n", "the cursor's batch statement alone (libpq)", rb, rb / lst);
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering makes each figure appear as it is printed even when the output goes to a pipe
  // or file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* env = std::getenv("DIGTALLY_DATABASE");
  // The argument wins over the environment, and sizes can follow only after a connection string,
  // since the first argument is taken as one.
  const std::string base = argc > 1 ? argv[1] : (env ? env : "");
  if (base.empty()) die("usage: digtally_pg_bench CONNINFO [SIZES...]");
  for (long n : bench::sizes_from(argc, argv, {1000000})) run_size(base, n);
  std::printf("\npeak memory (max RSS): %.1f MiB\n", static_cast<double>(bench::peak_kb()) / 1024.0);
}
