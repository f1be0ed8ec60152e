/*
 * Generates the SQL text that keeps grouped counts and sums in step with a record table; it runs
 * none of it. objects() gives the tally table and its triggers, whose bodies are chained from
 * sub_sql() and add_sql(). fill() computes the same rows from records already there, and select()
 * reads one tally back. Triggers and fill() both take a row's group from group_pair(), so a record
 * is subtracted from the very group it was added to. SQLite triggers work row by row, PostgreSQL
 * ones on a statement's transition tables.
 */
#include "runtime/store/tally_sql.h"

#include <utility>

namespace dt {
namespace {

// Day numbers of 1 January of year 1 and 31 December 9999, the span both engines' date
// functions reach.
constexpr const char* kFirstDay = "-657432";
constexpr const char* kLastDay = "2994626";
// Same order as the events in objects(): insert, delete, update.
constexpr const char* kTriggers[] = {"_add", "_del", "_put"};

}  // namespace

// def is kept by reference, so the FileDef must outlive this object.
TallySql::TallySql(TallyDialect dialect, const FileDef& def, std::string name, std::string table,
                   std::function<std::string(const std::string&)> ref)
    : dialect_(dialect), def_(def), name_(std::move(name)), table_(std::move(table)), ref_(std::move(ref)) {}

std::string TallySql::table_name() const { return name_; }

std::string TallySql::col(int f) const {
  return std::string("\"") + def_.fields[static_cast<std::size_t>(f)].label + "\"";
}

// SQLite needs no lower() in the triggers: txt is declared COLLATE NOCASE, so the key itself takes
// "Mill" and "MILL" as one group.
std::string TallySql::group(std::size_t t, const std::string& qual) const {
  const TallyDef& d = def_.tallies[t];
  const FieldDef& f = def_.fields[static_cast<std::size_t>(d.field)];
  const std::string c = qual + col(d.field);
  const bool pg = dialect_ == TallyDialect::Postgres;
  switch (d.group) {
    case TallyGroup::Field:
      // PostgreSQL keeps strings in "C" order: the keys compare lower(), and so do the groups.
      return f.type == FieldType::String && pg ? "lower(" + c + ")" : c;
    case TallyGroup::Month: {
      // A day outside the span, or a null, goes to group 0 and never reaches the date functions.
      const std::string in = "CASE WHEN " + c + " BETWEEN " + kFirstDay + " AND " + kLastDay + " THEN ";
      // Day 0 is 1800-12-28, whose midnight is Julian day 2378857.5. Day 4 is therefore 1 January
      // 1801 and gives 180101; the PostgreSQL branch gets the same number from year * 100 + month.
      if (!pg) return in + "CAST(strftime('%Y%m', " + c + " + 2378857.5) AS INTEGER) ELSE 0 END";
      const std::string day = "DATE '1800-12-28' + CAST(" + c + " AS integer)";
      return in + "CAST(extract(year FROM " + day + ") * 100 + extract(month FROM " + day + ") AS bigint) ELSE 0 END";
    }
    case TallyGroup::Band: {
      std::string s = "CASE";
      // unit is 1 followed by `places` zeros and grows tenfold per band. With places = 2 the
      // limits are 100, 1000, 10000 and 100000, so 2550 falls in band 2. The first true WHEN wins,
      // which puts negative values in band 0; a null matches none and gets 4.
      std::string unit = "1";
      for (int p = 0; p < f.places; ++p) unit += "0";
      for (int b = 0; b < 4; ++b) {
        s += " WHEN " + c + " < " + unit + " THEN " + std::to_string(b);
        unit += "0";
      }
      return s + " ELSE 4 END";
    }
  }
  return c;
}

// One table holds every tally (a write then changes a page or two, not one per tally):
// (tally, number group, text group) is the primary key; a group is a number or a text.
std::vector<TallyObject> TallySql::objects() const {
  std::vector<TallyObject> v;
  if (def_.tallies.empty()) return v;
  const bool pg = dialect_ == TallyDialect::Postgres;
  const char* num = pg ? " bigint NOT NULL" : " INTEGER NOT NULL";
  // add_sql() and fill() insert without a column list, so their values must follow this order:
  // tally, num, txt, n, then the sums in kept_sums order.
  std::string s = "CREATE TABLE " + rel() + "(tally" + num + ", num" + num + ", txt " +
                  (pg ? "text COLLATE \"C\" NOT NULL" : "TEXT NOT NULL COLLATE NOCASE") + ", n" + num;
  for (int k : def_.kept_sums) s += ", " + col(k) + num;
  s += ", PRIMARY KEY(tally, num, txt))";
  // The rows then live in the primary key's own tree, with no second index to update.
  if (!pg) s += " WITHOUT ROWID";
  v.push_back({table_name(), true, s});
  const char* when[] = {"INSERT", "DELETE", "UPDATE"};
  for (int w = 0; w < 3; ++w) {
    std::string body;
    // An update subtracts the old values before it adds the new ones. If a group's only record is
    // changed but stays in the group, n goes 1, 0, 1: SQLite deletes the row and inserts it again,
    // while PostgreSQL, deleting last, keeps it.
    for (std::size_t t = 0; t < def_.tallies.size(); ++t) {
      if (w != 0) body += sub_sql(t, pg ? "old_rows" : "OLD.");
      if (w != 1) body += add_sql(t, pg ? "new_rows" : "NEW.");
      // A group is gone with its last find; on PostgreSQL after the statement's additions.
      if (w != 0 && pg)
        body += "DELETE FROM " + rel() + " t WHERE t.tally = " + std::to_string(t) +
                " AND t.n = 0 AND (t.num, t.txt) IN (SELECT " + group_pair(t, "") + " FROM old_rows); ";
    }
    const std::string name = name_ + kTriggers[w];
    if (pg) {
      // PostgreSQL allows an insert trigger only the new table and a delete trigger only the old
      // one; the names are those the bodies select from.
      const char* refs[] = {"NEW TABLE AS new_rows", "OLD TABLE AS old_rows",
                            "OLD TABLE AS old_rows NEW TABLE AS new_rows"};
      v.push_back({name, false,
                   "CREATE FUNCTION " + ref_(name) + "() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN " + body +
                       "RETURN NULL; END $body$; CREATE TRIGGER \"" + name + "\" AFTER " + when[w] + " ON " + table_ +
                       " REFERENCING " + refs[w] + " FOR EACH STATEMENT EXECUTE FUNCTION " + ref_(name) + "()"});
    } else {
      v.push_back({name, false,
                   "CREATE TRIGGER " + ref_(name) + " AFTER " + when[w] + " ON " + table_ + " BEGIN " + body + "END"});
    }
  }
  return v;
}

bool TallySql::text_group(std::size_t t) const {
  const TallyDef& d = def_.tallies[t];
  return d.group == TallyGroup::Field && def_.fields[static_cast<std::size_t>(d.field)].type == FieldType::String;
}

// The (number, text) pair of a row's group: the unused half is 0 or ''.
std::string TallySql::group_pair(std::size_t t, const std::string& qual) const {
  // The pair is two select-list items that GROUP BY names by position (2, 3 in add_sql() and
  // fill(), 1, 2 in sub_sql()), so a column put before it would shift those numbers.
  return text_group(t) ? "0, " + group(t, qual) : group(t, qual) + ", ''";
}

// Adds the rows (SQLite: the one row qualified by `rows`; PostgreSQL: a transition table).
std::string TallySql::add_sql(std::size_t t, const char* rows) const {
  const std::string id = std::to_string(t);
  if (dialect_ == TallyDialect::Sqlite) {
    // The first record of a group inserts a row with n = 1; later ones hit the primary key and add
    // to it, `excluded` being the values this insert brought.
    std::string vals = id + ", " + group_pair(t, rows) + ", 1", set = "n = n + 1";
    for (int k : def_.kept_sums) {
      vals += ", " + std::string(rows) + col(k);
      set += ", " + col(k) + " = " + col(k) + " + excluded." + col(k);
    }
    return "INSERT INTO " + rel() + " VALUES(" + vals + ") ON CONFLICT(tally, num, txt) DO UPDATE SET " + set + "; ";
  }
  // Grouping first leaves one row per group, which is required: PostgreSQL refuses an ON CONFLICT
  // update that meets the same row twice. coalesce() is there because sum() over nothing but nulls
  // is null and the column is NOT NULL.
  std::string sel = id + ", " + group_pair(t, "") + ", count(*)", set = "n = t.n + excluded.n";
  for (int k : def_.kept_sums) {
    sel += ", coalesce(sum(" + col(k) + "), 0)";
    set += ", " + col(k) + " = t." + col(k) + " + excluded." + col(k);
  }
  return "INSERT INTO " + rel() + " AS t SELECT " + sel + " FROM " + rows +
         " GROUP BY 2, 3 ON CONFLICT (tally, num, txt) DO UPDATE SET " + set + "; ";
}

std::string TallySql::sub_sql(std::size_t t, const char* rows) const {
  const std::string id = std::to_string(t);
  if (dialect_ == TallyDialect::Sqlite) {
    std::string set = "n = n - 1";
    for (int k : def_.kept_sums) set += ", " + col(k) + " = " + col(k) + " - " + rows + col(k);
    // Shared by both statements, so the delete looks only at the group just reduced.
    const std::string where = " WHERE tally = " + id + " AND (num, txt) = (" + group_pair(t, rows) + ")";
    return "UPDATE " + rel() + " SET " + set + where + "; DELETE FROM " + rel() + where + " AND n = 0; ";
  }
  std::string sel = group_pair(t, "") + ", count(*) AS n", set = "n = t.n - d.n";
  for (int k : def_.kept_sums) {
    sel += ", coalesce(sum(" + col(k) + "), 0) AS " + col(k);
    set += ", " + col(k) + " = t." + col(k) + " - d." + col(k);
  }
  // d(num, txt) renames just the first two columns; n and the sums keep their AS names. A group
  // that reaches 0 stays until the DELETE that objects() appends.
  return "UPDATE " + rel() + " t SET " + set + " FROM (SELECT " + sel + " FROM " + rows +
         " GROUP BY 1, 2) d(num, txt) WHERE t.tally = " + id + " AND t.num = d.num AND t.txt = d.txt; ";
}

std::vector<std::string> TallySql::fill() const {
  std::vector<std::string> v;
  for (std::size_t t = 0; t < def_.tallies.size(); ++t) {
    // A plain insert with no conflict clause: a group already in the tally table makes it fail on
    // the primary key.
    std::string s = "INSERT INTO " + rel() + " SELECT " + std::to_string(t) + ", " + group_pair(t, "") + ", count(*)";
    for (int k : def_.kept_sums) s += ", coalesce(sum(" + col(k) + "), 0)";
    v.push_back(s + " FROM " + table_ + " GROUP BY 2, 3");
  }
  return v;
}

std::string TallySql::select(std::size_t t) const {
  std::string s = std::string("SELECT ") + (text_group(t) ? "txt" : "num") + ", n";
  for (int k : def_.kept_sums) s += ", " + col(k);
  // Within one tally either num or txt is constant, so this sorts by the half in use.
  return s + " FROM " + rel() + " WHERE tally = " + std::to_string(t) + " ORDER BY num, txt";
}

}  // namespace dt
