/*
 * Writes the PostgreSQL wording of the schema's triggers, text index and key terms; it returns
 * strings and schema objects and runs nothing itself. The tallies and the kept totals follow one
 * pattern: a trigger fires once a statement, adds what new_rows holds and subtracts what old_rows
 * holds, and an update does both. PostgreSQL wants a function behind each trigger, so each trigger
 * string creates the two together. The text index has no trigger here: its rows are put by a
 * statement with parameters and found by another.
 */
#include "runtime/store/pg_dialect.h"

#include <string>
#include <vector>

namespace dt {
namespace {

// Statement triggers over transition tables: each kind of write adds what the statement
// changed, so a bulk COPY costs one pass of each tally, not one per record.
class PgTallies final : public TallySql {
 public:
  using TallySql::TallySql;

 private:
  // Days count from 1800-12-28, and the month comes out as year times 100 plus month: day 4 is
  // 1801-01-01 and gives 180101.
  std::string month(const std::string& day) const override {
    const std::string d = "DATE '1800-12-28' + CAST(" + day + " AS integer)";
    return "CAST(extract(year FROM " + d + ") * 100 + extract(month FROM " + d + ") AS bigint)";
  }
  // An update subtracts before it adds, and empty groups go last. A group whose one record is
  // changed but stays in it runs from 1 to 0 and back to 1, so its row must not be deleted in
  // between. Just the groups named in old_rows can have become empty.
  std::string change_sql(std::size_t t, When when) const override {
    std::string s;
    if (when != Insert) s += sub_sql(t);
    if (when != Delete) s += add_sql(t);
    // A group is gone with its last find, after the statement's additions.
    if (when != Insert)
      s += "DELETE FROM " + rel() + " t WHERE t.tally = " + std::to_string(t) +
           " AND t.n = 0 AND (t.num, t.txt) IN (SELECT " + group_pair(t, "") + " FROM old_rows); ";
    return s;
  }
  // Both arrays are indexed by `when`, so their order must be that of the When values. An insert
  // has no old rows and a delete no new ones, and PostgreSQL refuses a trigger that names the
  // wrong table.
  std::string trigger_sql(const std::string& name, When when, const std::string& body) const override {
    static constexpr const char* kWhen[] = {"INSERT", "DELETE", "UPDATE"};
    static constexpr const char* kRefs[] = {"NEW TABLE AS new_rows", "OLD TABLE AS old_rows",
                                            "OLD TABLE AS old_rows NEW TABLE AS new_rows"};
    const std::string fn = d_.object_ref(name);
    return "CREATE FUNCTION " + fn + "() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN " + body +
           "RETURN NULL; END $body$; CREATE TRIGGER \"" + name + "\" AFTER " + kWhen[when] + " ON " + d_.table() +
           " REFERENCING " + kRefs[when] + " FOR EACH STATEMENT EXECUTE FUNCTION " + fn + "()";
  }
  // GROUP BY 2, 3 is the group pair, after the tally's number. Grouping gives each key one row,
  // which ON CONFLICT needs, as it may not change a row twice in one statement. Three new records
  // in a group of 5 make it 8.
  std::string add_sql(std::size_t t) const {
    std::string sel = std::to_string(t) + ", " + group_pair(t, "") + ", count(*)", set = "n = t.n + excluded.n";
    for (int k : def_.kept_sums) {
      sel += ", coalesce(sum(" + col(k) + "), 0)";
      set += ", " + col(k) + " = t." + col(k) + " + excluded." + col(k);
    }
    return "INSERT INTO " + rel() + " AS t SELECT " + sel +
           " FROM new_rows GROUP BY 2, 3 ON CONFLICT (tally, num, txt) DO UPDATE SET " + set + "; ";
  }
  // Grouped before the join, because UPDATE ... FROM applies one joined row to each target: two
  // deleted records of a group would otherwise take off just one. The alias d(num, txt) names the
  // first two columns; the others keep their own names.
  std::string sub_sql(std::size_t t) const {
    std::string sel = group_pair(t, "") + ", count(*) AS n", set = "n = t.n - d.n";
    for (int k : def_.kept_sums) {
      sel += ", coalesce(sum(" + col(k) + "), 0) AS " + col(k);
      set += ", " + col(k) + " = t." + col(k) + " - d." + col(k);
    }
    return "UPDATE " + rel() + " t SET " + set + " FROM (SELECT " + sel +
           " FROM old_rows GROUP BY 1, 2) d(num, txt) WHERE t.tally = " + std::to_string(t) +
           " AND t.num = d.num AND t.txt = d.txt; ";
  }
};

}  // namespace

std::unique_ptr<TallySql> PgDialect::tallies() const { return std::make_unique<PgTallies>(*this, def_); }
std::unique_ptr<MapSql> PgDialect::maps() const { return pg_map_sql(*this, def_); }

std::string PgDialect::column_type(FieldType type, bool) const {
  // text, not char(n), which would drop the trailing spaces the keys compare
  return type == FieldType::String ? "text COLLATE \"C\" NOT NULL" : "bigint NOT NULL";
}

// `column` must have the same name in both tables, as it is read from old_rows and matched in the
// target. A delete of many rows costs one pass.
std::string PgDialect::cascade_sql(const std::string& name, const std::string& table, const std::string& target,
                                   const std::string& column) const {
  const std::string fn = qualified(name);
  return "CREATE FUNCTION " + fn + "() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN DELETE FROM " + target +
         " WHERE " + column + " IN (SELECT " + column + " FROM old_rows); RETURN NULL; END $body$; CREATE TRIGGER " +
         SqlCore::quote(name) + " AFTER DELETE ON " + table +
         " REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION " + fn + "()";
}

// The column's "C" collation makes lower() fold A to Z and nothing else.
std::string PgDialect::key_term(const std::string& column, bool string) const {
  return string ? "lower(" + column + ")" : column;
}

// A bare parameter would fold by the database's own collation, perhaps turning an accented capital
// to small where the column keeps it, and the key would not be found. So it must name "C" too.
std::string PgDialect::probe_term(const std::string& param, bool string) const {
  return string ? "lower(" + param + " COLLATE \"C\")" : param;
}

// The UPDATE has no WHERE, since the totals are a single row. A sum over no rows is NULL, and a
// statement that touches none still fires, so coalesce keeps the totals from turning NULL.
// Changing a value from 10 to 12 subtracts 10, adds 12 and leaves n as it was.
std::vector<SchemaObject> PgDialect::kept_triggers(const KeptTable& kept) const {
  auto delta = [&](const char* sign, const char* rows) {
    std::string set = "n = k.n " + std::string(sign) + " d.n", sel = "count(*) AS n";
    for (const std::string& c : kept.sums) {
      set += ", " + c + " = k." + c + " " + sign + " d." + c;
      sel += ", coalesce(sum(" + c + "), 0) AS " + c;
    }
    return "UPDATE " + kept.table + " k SET " + set + " FROM (SELECT " + sel + " FROM " + rows + ") d;";
  };
  auto trig = [&](const char* name, const std::string& body, const char* when, const char* refs) {
    const std::string fn = obj(name);
    return SchemaObject{SqlPart::Kept, SchemaObject::Trigger, base + name,
                        "CREATE FUNCTION " + fn + "() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN " + body +
                            " RETURN NULL; END $body$; CREATE TRIGGER " + SqlCore::quote(base + name) + " AFTER " +
                            when + " ON " + table() + " REFERENCING " + refs + " FOR EACH STATEMENT EXECUTE FUNCTION " +
                            fn + "()",
                        kKeyFileRebuild};
  };
  return {trig("_kept_add", delta("+", "new_rows"), "INSERT", "NEW TABLE AS new_rows"),
          trig("_kept_del", delta("-", "old_rows"), "DELETE", "OLD TABLE AS old_rows"),
          trig("_kept_put", delta("-", "old_rows") + " " + delta("+", "new_rows"), "UPDATE",
               "OLD TABLE AS old_rows NEW TABLE AS new_rows")};
}

// The table comes before the indexes made on it. The gin index serves the @@ search of
// text_recnos.
std::vector<SchemaObject> PgDialect::text_objects() const {
  const std::string x = obj("_text");
  std::vector<SchemaObject> v{
      {SqlPart::Text, SchemaObject::Table, base + "_text",
       "CREATE TABLE " + x + "(recno bigint PRIMARY KEY, sort bigint NOT NULL, words tsvector NOT NULL)",
       kKeyFileRebuild},
      {SqlPart::Text, SchemaObject::Index, base + "_text_words",
       "CREATE INDEX " + SqlCore::quote(base + "_text_words") + " ON " + x + " USING gin(words)", kKeyFileRebuild}};
  if (def_.text_order >= 0)
    v.push_back({SqlPart::Text, SchemaObject::Index, base + "_text_sort",
                 "CREATE INDEX " + SqlCore::quote(base + "_text_sort") + " ON " + x + "(sort)", kKeyFileRebuild});
  return v;
}

// The cast takes the words as already split and folded, with no dictionary run over them. A record
// that has a row gets it replaced.
std::string PgDialect::text_put_sql() const {
  return "INSERT INTO " + obj("_text") +
         "(recno, sort, words) VALUES($1, $2, $3::tsvector) ON CONFLICT (recno) DO UPDATE "
         "SET sort = EXCLUDED.sort, words = EXCLUDED.words";
}

// The cast to tsquery leaves the terms as written, matching how the words were stored.
std::string PgDialect::text_recnos(const std::string& param) const {
  return "SELECT recno FROM " + obj("_text") + " WHERE words @@ " + param + "::tsquery";
}

// An array literal, such as {3,7,12}; an empty list gives {}, which is a valid empty array.
std::string PgDialect::picked_list(const std::vector<std::int64_t>& recnos) const {
  std::string s = "{";
  for (std::size_t i = 0; i < recnos.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(recnos[i]);
  }
  return s + "}";
}

}  // namespace dt
