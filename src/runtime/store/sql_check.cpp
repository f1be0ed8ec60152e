// Check and repair of a file, written once for both SQL engines: every derived part compared
// with what the records make of it, each comparison one streaming query the engine runs.
#include <string>
#include <vector>

#include "runtime/store/sql_core.h"

namespace dt {
namespace {

std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The groups whose kept row is missing, extra or not what the records make: `fill` the
// records' rows, `kept` the kept ones, both (tally, num, txt, n, sums...).
std::string differing_groups(const std::string& fill, const std::string& kept, std::size_t sums) {
  std::string cols = "tally, num, txt, n";
  for (std::size_t i = 0; i < sums; ++i) cols += ", s" + std::to_string(i);
  return "WITH f(" + cols + ") AS (" + fill + "), k(" + cols + ") AS (" + kept +
         "), d1 AS (SELECT * FROM f EXCEPT SELECT * FROM k), d2 AS (SELECT * FROM k EXCEPT SELECT * FROM f) "
         "SELECT count(*) FROM (SELECT num, txt FROM d1 UNION SELECT num, txt FROM d2) g";
}

}  // namespace

StoreCode SqlFile::count_of(const std::string& sql, std::int64_t& n, std::int64_t* second) {
  Totals t;
  const StoreCode code = totals_row(sql, second ? 1 : 0, t, nullptr);
  if (code != kOk) return code;
  n = t.count;
  if (second) *second = t.sums.empty() ? 0 : t.sums[0];
  return kOk;
}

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

StoreCode SqlFile::check(CheckReport& out) {
  out = CheckReport{};
  if (const StoreCode code = ready(); code != kOk) return code;
  end_stream();
  const SqlDialect& d = core_.dialect();
  const FileDef& def = core_.def();
  const std::string t = d.table();
  auto fault = [&](std::string text, bool derived) { out.faults.push_back({std::move(text), derived}); };

  std::vector<std::string> lines;
  StoreCode code = page_check(lines, out.pages_checked);
  if (code != kOk) return code;
  for (std::string& l : lines) {
    // An index is made from the records again; a page of the records themselves is lost.
    const bool in_index = l.find(" index ") != std::string::npos;
    fault("damaged: " + l, in_index);
  }
  const bool damaged = !lines.empty();
  if ((code = count_of("SELECT count(*) FROM " + t, out.records)) != kOk) {
    if (!damaged) return code;
    fault("the records cannot all be read: " + store_error_text(code), false);
  }
  out.stations = stations_open();

  std::vector<std::string> wrong;
  if ((code = schema_faults(wrong)) != kOk) return code;
  for (const std::string& w : wrong) fault(w + " is missing or not as the program makes it", true);
  // A comparison over a part that is gone, or a page that cannot be read, says nothing more.
  auto compare = [&](const std::string& what, const std::string& sql, std::int64_t& n, std::int64_t* second) {
    const StoreCode c = count_of(sql, n, second);
    if (c != kOk && wrong.empty() && !damaged) fault("cannot compare " + what + ": " + store_error_text(c), false);
    return c == kOk;
  };

  std::int64_t n = 0, m = 0;
  if (core_.keeps_totals()) {
    const std::span<const int> sums = def.kept_sums;
    Totals kept, real;
    if (compare("the kept totals", core_.kept_rows_sql(), n, nullptr) && n != 1) {
      fault("the kept totals have " + plural(n, "row", "rows") + " instead of one", true);
    } else if (n == 1 && totals_row(core_.totals_sql(sums, true), sums.size(), kept, nullptr) == kOk &&
               totals_row(core_.totals_sql(sums, false), sums.size(), real, nullptr) == kOk) {
      if (kept.count != real.count)
        fault("the kept count is " + std::to_string(kept.count) + " but the file holds " + std::to_string(real.count),
              true);
      for (std::size_t i = 0; i < sums.size(); ++i)
        if (kept.sums[i] != real.sums[i])
          fault(std::string("the kept total of ") + def.fields[static_cast<std::size_t>(sums[i])].label + " is " +
                    std::to_string(kept.sums[i]) + " but the records add up to " + std::to_string(real.sums[i]),
                true);
    }
  }

  const TallySql tallies = core_.tallies();
  const std::vector<std::string> fills = tallies.fill();
  const std::string tally_table = d.object_ref(tallies.table_name());
  for (std::size_t i = 0; i < fills.size(); ++i) {
    const std::string from_records = fills[i].substr(fills[i].find(" SELECT ") + 1);
    const std::string kept = "SELECT * FROM " + tally_table + " WHERE tally = " + std::to_string(i);
    if (compare("the tally", differing_groups(from_records, kept, def.kept_sums.size()), n, nullptr) && n)
      fault(std::string("the kept tally by ") + def.tallies[i].name + " differs from the records in " +
                plural(n, "group", "groups"),
            true);
  }

  if (core_.has_text()) {
    lines.clear();
    const StoreCode c = text_check(lines);
    if (c == kFileDamaged) lines.emplace_back("the text index does not match the words of the records");
    else if (c != kOk && wrong.empty() && !damaged) fault("cannot check the text index: " + store_error_text(c), false);
    for (std::string& l : lines) fault(std::move(l), true);
  }

  const std::string free = d.free_table(), holds = d.holds_table();
  if (compare("the free slots",
              "SELECT count(*) FROM " + free + " f WHERE EXISTS (SELECT 1 FROM " + t + " t WHERE t.recno = f.recno)", n,
              nullptr) &&
      n)
    fault(plural(n, "free slot names a record", "free slots name records") + " in use", true);

  std::vector<TallyRow> marks;
  if (tally_rows("SELECT station, count(*) FROM " + holds + " GROUP BY station", false, 0, 0, marks) == kOk)
    for (const TallyRow& r : marks) {
      bool alive = true;
      if (station_alive(r.group.num, alive) == kOk && !alive)
        fault(plural(r.count, "record is", "records are") + " marked held by station " + std::to_string(r.group.num) +
                  ", which is gone",
              true);
    }

  const std::string h = d.history_table();
  const std::string b = SqlCore::quote(std::string("b_") + def.fields[0].label);
  const std::string a = SqlCore::quote(std::string("a_") + def.fields[0].label);
  const std::string bad_row = "SELECT count(*) FROM " + h + " WHERE at IS NULL OR at = '' OR station IS NULL OR " +
                              "recno < 1 OR NOT (op = 'add' AND " + b + " IS NULL AND " + a + " IS NOT NULL OR " +
                              "op = 'change' AND " + b + " IS NOT NULL AND " + a + " IS NOT NULL OR " +
                              "op = 'delete' AND " + b + " IS NOT NULL AND " + a + " IS NULL)";
  if (compare("the history", bad_row, n, nullptr) && n)
    fault(plural(n, "history row is", "history rows are") + " not an add, change or delete as written", false);
  if (compare("the history", "SELECT count(*), coalesce(max(id) - min(id) + 1, 0) FROM " + h, n, &m) && n != m)
    fault("the history ids have " + plural(m - n, "gap", "gaps") + " in their run", false);
  return kOk;
}

StoreCode SqlFile::repair() {
  if (const StoreCode code = ready(); code != kOk) return code;
  end_stream();
  core_.set_remake_derived(true);
  StoreCode code = build();
  core_.set_remake_derived(false);
  if (code != kOk) return code;
  const SqlDialect& d = core_.dialect();
  if ((code = begin()) != kOk) return code;
  code = run_sql("DELETE FROM " + d.free_table() + " WHERE recno IN (SELECT recno FROM " + d.table() + ")");
  return finish(code);
}

}  // namespace dt
