/*
 * Builds the SQL text for the kept tallies and runs none of it. objects() gives the table and its
 * triggers, fill() counts the rows already there, and select() reads one tally back. A tally is
 * known in the table by its position in def_.tallies, so a changed order gives stored rows another
 * meaning. The subclass supplies the month expression and the trigger text.
 */
#include "runtime/store/tally_sql.h"

#include "runtime/store/sql_core.h"

namespace dt {
namespace {

// Day numbers of 1 January of year 1 and 31 December 9999, the span both engines' date
// functions reach.
constexpr const char* kFirstDay = "-657432";
constexpr const char* kLastDay = "2994626";
// Indexed by When, so the order must stay Insert, Delete, Update.
constexpr const char* kTriggers[] = {"_add", "_del", "_put"};

}  // namespace

std::string TallySql::table_name() const { return d_.object_name(SqlPart::Tally); }
std::string TallySql::rel() const { return d_.object_ref(table_name()); }

std::string TallySql::col(int f) const {
  return std::string("\"") + def_.fields[static_cast<std::size_t>(f)].label + "\"";
}

std::string TallySql::group(std::size_t t, const std::string& qual) const {
  const TallyDef& d = def_.tallies[t];
  const FieldDef& f = def_.fields[static_cast<std::size_t>(d.field)];
  const std::string c = qual + col(d.field);
  switch (d.group) {
    case TallyGroup::Field:
      // Strings group as the keys compare them.
      return d_.key_term(c, f.type == FieldType::String);
    case TallyGroup::Month:
      // A day outside the range, or a NULL one, falls to group 0 and never reaches the engine's
      // date functions.
      return "CASE WHEN " + c + " BETWEEN " + kFirstDay + " AND " + kLastDay + " THEN " + month(c) + " ELSE 0 END";
    case TallyGroup::Band: {
      // The limits are 1, 10, 100 and 1000 in whole units, scaled by the field's decimal places.
      // With two places they read 100, 1000, 10000 and 100000, so 2550 lands in band 2. Negative
      // values fall in band 0, NULL in band 4.
      std::string s = "CASE";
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
  // Without tallies there is neither a table nor a trigger.
  if (def_.tallies.empty()) return v;
  const std::string num = " " + d_.column_type(FieldType::Long, false);
  std::string s = "CREATE TABLE " + rel() + "(tally" + num + ", num" + num + ", txt " +
                  d_.column_type(FieldType::String, false) + ", n" + num;
  for (int k : def_.kept_sums) s += ", " + col(k) + num;
  v.push_back({table_name(), true, s + ", PRIMARY KEY(tally, num, txt))" + d_.table_options()});
  for (const When w : {Insert, Delete, Update}) {
    // One trigger per kind of write carries the changes for all tallies.
    std::string body;
    for (std::size_t t = 0; t < def_.tallies.size(); ++t) body += change_sql(t, w);
    const std::string name = table_name() + kTriggers[w];
    v.push_back({name, false, trigger_sql(name, w, body)});
  }
  return v;
}

bool TallySql::text_group(std::size_t t) const {
  const TallyDef& d = def_.tallies[t];
  return d.group == TallyGroup::Field && def_.fields[static_cast<std::size_t>(d.field)].type == FieldType::String;
}

// The constant half keeps (tally, num, txt) unique by the half in use.
std::string TallySql::group_pair(std::size_t t, const std::string& qual) const {
  return text_group(t) ? "0, " + group(t, qual) : group(t, qual) + ", ''";
}

std::vector<std::string> TallySql::fill() const {
  std::vector<std::string> v;
  for (std::size_t t = 0; t < def_.tallies.size(); ++t) {
    // The INSERT names no columns, so the values must follow the order of CREATE TABLE in
    // objects(): tally, num, txt, n, then the sums.
    std::string s = "INSERT INTO " + rel() + " SELECT " + std::to_string(t) + ", " + group_pair(t, "") + ", count(*)";
    // sum() over nothing but NULLs is NULL; the table gets 0 instead.
    for (int k : def_.kept_sums) s += ", coalesce(sum(" + col(k) + "), 0)";
    // 2 and 3 are positions in the SELECT list, the two halves of the group pair.
    v.push_back(s + " FROM " + d_.table() + " GROUP BY 2, 3");
  }
  return v;
}

std::string TallySql::select(std::size_t t) const {
  std::string s = std::string("SELECT ") + (text_group(t) ? "txt" : "num") + ", n";
  for (int k : def_.kept_sums) s += ", " + col(k);
  // The unused half is constant within a tally, so this sorts by the half that is selected.
  return s + " FROM " + rel() + " WHERE tally = " + std::to_string(t) + " ORDER BY num, txt";
}

}  // namespace dt
