// Check and repair of a file, written once for both SQL engines: every derived part compared
// with what the records make of it, each comparison one streaming query the engine runs.
#include <string>
#include <vector>

#include "runtime/store/sql_file.h"

namespace dt {
namespace {

std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The groups whose kept row is missing, extra or not what the records make: `fill` the
// records' rows, `kept` the kept ones, both (tally, num, txt, n, sums...).
std::string differing_groups(const std::string& fill, const std::string& kept, std::size_t sums) {
  // The WITH lists name the columns, so the two queries need only agree in number and order of
  // columns, not in their names. With sums = 2 the list reads tally, num, txt, n, s0, s1.
  std::string cols = "tally, num, txt, n";
  for (std::size_t i = 0; i < sums; ++i) cols += ", s" + std::to_string(i);
  // EXCEPT is taken both ways, since each direction sees only the rows its own side has. A group
  // with a wrong count is in both d1 and d2, and the UNION on (num, txt) folds the two into one:
  // kept n = 3 against 4 from the records counts as 1. The tally number is not part of that union,
  // so one call may compare only one tally.
  return "WITH f(" + cols + ") AS (" + fill + "), k(" + cols + ") AS (" + kept +
         "), d1 AS (SELECT * FROM f EXCEPT SELECT * FROM k), d2 AS (SELECT * FROM k EXCEPT SELECT * FROM f) "
         "SELECT count(*) FROM (SELECT num, txt FROM d1 UNION SELECT num, txt FROM d2) g";
}

}  // namespace

// Runs a one-row query through totals_row: the first column is the count, and with `second` given
// the next one is read as a single sum. On failure neither output is written, so callers set them
// to zero beforehand.
StoreCode SqlFile::count_of(const std::string& sql, std::int64_t& n, std::int64_t* second) {
  Totals t;
  const StoreCode code = totals_row(sql, second ? 1 : 0, t, nullptr);
  if (code != kOk) return code;
  n = t.count;
  if (second) *second = t.sums.empty() ? 0 : t.sums[0];
  return kOk;
}

// Compares record numbers only, once in each direction, because a missing entry and a dead one
// cannot be found from the same side. A failed query returns its code with `faults` left as it
// was.
StoreCode SqlFile::text_check(std::vector<std::string>& faults) {
  const SqlDialect& d = core_.dialect();
  const std::string t = d.table(), x = d.object_ref(d.object_name(SqlPart::Text));
  std::int64_t missing = 0, dead = 0;
  StoreCode code = count_of(
      "SELECT count(*) FROM " + t + " t WHERE NOT EXISTS (SELECT 1 FROM " + x + " x WHERE x.recno = t.recno)", missing);
  if (code == kOk)
    code = count_of(
        "SELECT count(*) FROM " + x + " x WHERE NOT EXISTS (SELECT 1 FROM " + t + " t WHERE t.recno = x.recno)", dead);
  if (code != kOk) return code;
  if (missing) faults.push_back("the text index leaves out the words of " + plural(missing, "record", "records"));
  if (dead) faults.push_back("the text index holds the words of " + plural(dead, "record", "records") + " deleted");
  return kOk;
}

// One check's findings so far, and whether a failed comparison still says anything.
struct SqlFile::CheckRun {
  CheckReport& out;
  std::vector<std::string> wrong;  // schema objects missing or changed
  bool damaged = false;            // pages that cannot be read
  // `derived` is true for what can be made again or taken out without losing records, and false
  // for faults in the records, history or waypoints themselves.
  void fault(std::string text, bool derived) { out.faults.push_back({std::move(text), derived}); }
  // A comparison over a part that is gone, or a page that cannot be read, says nothing more.
  bool compared(StoreCode c, const std::string& what) {
    // The result is false on every failure, even when no fault is added, so a caller must not use
    // its counts then. The failure is reported only if no wrong schema object or damaged page
    // already explains it.
    if (c != kOk && wrong.empty() && !damaged) fault("cannot compare " + what + ": " + store_error_text(c), false);
    return c == kOk;
  }
};

// Returns kOk even when faults were found; another code means the check itself could not be
// carried out. Pages come first and the schema second, because CheckRun::compared uses both
// findings to decide whether a later failure is worth reporting.
StoreCode SqlFile::check(CheckReport& out) {
  out = CheckReport{};
  if (const StoreCode code = ready(); code != kOk) return code;
  end_stream();
  CheckRun run{out, {}, false};
  std::vector<std::string> lines;
  StoreCode code = page_check(lines, out.pages_checked);
  if (code != kOk) return code;
  // An index is made from the records again; a page of the records themselves is lost.
  for (std::string& l : lines) run.fault("damaged: " + l, l.find(" index ") != std::string::npos);
  // Set before the first query on the records, so that a failure there can be told apart from one
  // on a file whose pages can all be read.
  run.damaged = !lines.empty();
  // With damaged pages a failed count is one more fault and the check goes on; without them it
  // ends the check.
  if ((code = count_of("SELECT count(*) FROM " + core_.dialect().table(), out.records)) != kOk) {
    if (!run.damaged) return code;
    run.fault("the records cannot all be read: " + store_error_text(code), false);
  }
  out.stations = stations_open();
  // Has to run before the comparisons: they stay silent about a failure once run.wrong has an
  // entry.
  if ((code = schema_faults(run.wrong)) != kOk) return code;
  for (const std::string& w : run.wrong) run.fault(w + " is missing or not as the program makes it", true);
  if (core_.keeps_totals()) check_kept(run);
  check_tallies(run);
  if (core_.has_text()) {
    // The page faults in `lines` were reported above, so the vector is emptied before it is used
    // for the text index.
    lines.clear();
    // A separate code keeps a failure of the text index from ending the check. kFileDamaged is
    // taken as an index that disagrees with the records, which is a derived fault, and not as a
    // lost page.
    const StoreCode c = text_check(lines);
    if (c == kFileDamaged) lines.emplace_back("the text index does not match the words of the records");
    else if (c != kOk && run.wrong.empty() && !run.damaged)
      run.fault("cannot check the text index: " + store_error_text(c), false);
    for (std::string& l : lines) run.fault(std::move(l), true);
  }
  check_slots(run);
  check_history(run);
  if (core_.has_companion()) check_companion(run);
  if (core_.def().waypoints) check_waypoints(run);
  check_map(run);
  return kOk;
}

// Waypoints are as the GPS files gave them: only one the store would refuse is a fault.
void SqlFile::check_waypoints(CheckRun& run) {
  const std::string w = core_.waypoint_table();
  std::int64_t bad = 0;
  // One row carries both numbers: all waypoints go to the report and the refused ones to `bad`,
  // through count_of's second output. An empty table gives 0 for both.
  if (!run.compared(count_of("SELECT count(*), (SELECT count(*) FROM " + w +
                                 " WHERE latitude NOT BETWEEN -9000000000 AND 9000000000 OR longitude NOT BETWEEN "
                                 "-18000000000 AND 18000000000 OR kind NOT IN ('wpt', 'trk')) FROM " +
                                 w,
                             run.out.waypoints, &bad),
                    "the waypoints"))
    return;
  // Not derived: no other part of the file holds the waypoints, so they cannot be made again.
  if (bad) run.fault(plural(bad, "waypoint has", "waypoints have") + " a position off the globe or no kind", false);
}

// The map's kept counts against what the positions make: the cells whose count differs.
void SqlFile::check_map(CheckRun& run) {
  const auto maps = core_.maps();
  if (!maps->enabled()) return;
  const std::string kept = "SELECT zoom, x, y, n FROM " + core_.dialect().object_ref(maps->table_name());
  // The same two-way comparison as differing_groups, but a cell is known by zoom, x and y. A cell
  // with the wrong count is in both d1 and d2 and still counts once.
  const std::string sql =
      "WITH f(zoom, x, y, n) AS (" + maps->recount_sql() + "), k(zoom, x, y, n) AS (" + kept +
      "), d1 AS (SELECT * FROM f EXCEPT SELECT * FROM k), d2 AS (SELECT * FROM k EXCEPT SELECT * FROM f) "
      "SELECT count(*) FROM (SELECT zoom, x, y FROM d1 UNION SELECT zoom, x, y FROM d2) g";
  std::int64_t n = 0;
  if (run.compared(count_of(sql, n), "the map's counts") && n)
    run.fault("the map's kept counts differ from the positions in " + plural(n, "cell", "cells"), true);
}

// A companion row of no record (or history row of none) is a fault the repair takes out.
void SqlFile::check_companion(CheckRun& run) {
  // companion_orphans_sql gives one row with two counts: companion rows without a record, then
  // companion history rows without a history row.
  std::int64_t rows = 0, hist = 0;
  const std::string what = std::string("the ") + core_.def().companion + " table";
  if (!run.compared(count_of(core_.companion_orphans_sql(), rows, &hist), what)) return;
  const std::string of = " of " + what;
  // The c_str() pointers belong to temporary strings that live until the end of the whole
  // statement, long enough for plural to copy the words.
  if (rows)
    run.fault(plural(rows, ("row" + of + " names").c_str(), ("rows" + of + " name").c_str()) + " no record", true);
  if (hist)
    run.fault(plural(hist, ("history row" + of + " names").c_str(), ("history rows" + of + " name").c_str()) +
                  " no history row",
              true);
  (void)count_of("SELECT count(*) FROM " + core_.companion_table(), run.out.companion_rows);
}

void SqlFile::check_kept(CheckRun& run) {
  const FileDef& def = core_.def();
  const std::span<const int> sums = def.kept_sums;
  std::int64_t n = 0;
  if (!run.compared(count_of(core_.kept_rows_sql(), n), "the kept totals")) return;
  // The totals below are read as a single row, so a table with no row or several has to be
  // reported and left here.
  if (n != 1) return run.fault("the kept totals have " + plural(n, "row", "rows") + " instead of one", true);
  Totals kept, real;
  // Both calls get the same `sums` in the same order, so entry i of `kept` and of `real` belongs
  // to the same field. The recount is skipped when the kept row cannot be read.
  StoreCode c = totals_row(core_.totals_sql(sums, true), sums.size(), kept, nullptr);
  if (c == kOk) c = totals_row(core_.totals_sql(sums, false), sums.size(), real, nullptr);
  if (!run.compared(c, "the kept totals")) return;
  if (kept.count != real.count)
    run.fault("the kept count is " + std::to_string(kept.count) + " but the file holds " + std::to_string(real.count),
              true);
  for (std::size_t i = 0; i < sums.size(); ++i)
    if (kept.sums[i] != real.sums[i])
      run.fault(std::string("the kept total of ") + def.fields[static_cast<std::size_t>(sums[i])].label + " is " +
                    std::to_string(kept.sums[i]) + " but the records add up to " + std::to_string(real.sums[i]),
                true);
}

void SqlFile::check_tallies(CheckRun& run) {
  const FileDef& def = core_.def();
  const auto tallies = core_.tallies();
  const std::vector<std::string> fills = tallies->fill();
  const std::string table = core_.dialect().object_ref(tallies->table_name());
  for (std::size_t i = 0; i < fills.size(); ++i) {
    // A fill statement is an INSERT followed by its SELECT. Cutting after the blank of the first "
    // SELECT " leaves the query alone: "INSERT INTO t SELECT 0, ..." becomes "SELECT 0, ...".
    const std::string from_records = fills[i].substr(fills[i].find(" SELECT ") + 1);
    // The position in fill() is also the number in the tally column and the index in def.tallies,
    // so the three must keep the same order. SELECT * relies on the table's columns standing as
    // differing_groups names them.
    const std::string kept = "SELECT * FROM " + table + " WHERE tally = " + std::to_string(i);
    std::int64_t n = 0;
    if (run.compared(count_of(differing_groups(from_records, kept, def.kept_sums.size()), n), "the tally") && n)
      run.fault(std::string("the kept tally by ") + def.tallies[i].name + " differs from the records in " +
                    plural(n, "group", "groups"),
                true);
  }
}

void SqlFile::check_slots(CheckRun& run) {
  const SqlDialect& d = core_.dialect();
  std::int64_t n = 0;
  // A free slot is handed to the next new record, so one that names a live record would give the
  // same number out twice.
  const std::string live = "SELECT count(*) FROM " + d.free_table() + " f WHERE EXISTS (SELECT 1 FROM " + d.table() +
                           " t WHERE t.recno = f.recno)";
  if (run.compared(count_of(live, n), "the free slots") && n)
    run.fault(plural(n, "free slot names a record", "free slots name records") + " in use", true);
  std::vector<TallyRow> marks;
  // If the marks cannot be read this part of the check ends without a fault.
  if (tally_rows("SELECT station, count(*) FROM " + d.holds_table() + " GROUP BY station", false, 0, 0, marks) != kOk)
    return;
  for (const TallyRow& r : marks) {
    bool alive = true;
    // A station is reported only when the lookup worked and says it is gone; one whose state
    // cannot be read is passed over.
    if (station_alive(r.group.num, alive) == kOk && !alive)
      run.fault(plural(r.count, "record is", "records are") + " marked held by station " + std::to_string(r.group.num) +
                    ", which is gone",
                true);
  }
}

void SqlFile::check_history(CheckRun& run) {
  const FileDef& def = core_.def();
  const std::string h = core_.dialect().history_table();
  const std::string b = SqlCore::quote(std::string("b_") + def.fields[0].label);
  const std::string a = SqlCore::quote(std::string("a_") + def.fields[0].label);
  // The first field's b_ and a_ columns stand for the whole before and after sides. An add has
  // only the after side, a delete only the before side and a change both, so a 'change' with a
  // NULL b_ value is counted as bad.
  const std::string bad_row = "SELECT count(*) FROM " + h + " WHERE at IS NULL OR at = '' OR station IS NULL OR " +
                              "recno < 1 OR NOT (op = 'add' AND " + b + " IS NULL AND " + a + " IS NOT NULL OR " +
                              "op = 'change' AND " + b + " IS NOT NULL AND " + a + " IS NOT NULL OR " +
                              "op = 'delete' AND " + b + " IS NOT NULL AND " + a + " IS NULL)";
  std::int64_t n = 0, m = 0;
  if (run.compared(count_of(bad_row, n), "the history") && n)
    run.fault(plural(n, "history row is", "history rows are") + " not an add, change or delete as written", false);
  // An unbroken run has max - min + 1 equal to its row count. Ids 5, 6 and 9 give n = 3 and m = 5,
  // reported as 2 gaps, one for each missing id. An empty history gives 0 for both.
  if (run.compared(count_of("SELECT count(*), coalesce(max(id) - min(id) + 1, 0) FROM " + h, n, &m), "the history") &&
      n != m)
    run.fault("the history ids have " + plural(m - n, "gap", "gaps") + " in their run", false);
}

// Works in two steps: build() makes the derived objects again, then statements take stray rows out
// of the tables that are kept because they have an if_missing form.
StoreCode SqlFile::repair() {
  if (const StoreCode code = ready(); code != kOk) return code;
  end_stream();
  // rebuild_plan reads this flag. It is cleared before the result of build() is looked at, so a
  // failed build does not leave it set for a later one.
  core_.set_remake_derived(true);
  StoreCode code = build();
  core_.set_remake_derived(false);
  if (code != kOk) return code;
  const SqlDialect& d = core_.dialect();
  // The deletes run between begin and finish. After the first failure the remaining ones are
  // skipped, and finish gets that code.
  if ((code = begin()) != kOk) return code;
  code = run_sql("DELETE FROM " + d.free_table() + " WHERE recno IN (SELECT recno FROM " + d.table() + ")");
  if (core_.has_companion())
    for (const std::string& sql : core_.companion_repair_sql())
      if (code == kOk) code = run_sql(sql);
  return finish(code);
}

}  // namespace dt
