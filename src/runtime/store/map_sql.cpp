/*
 * Writes the SQL that keeps a count of positions per map cell at several zooms, and the SQL that
 * reads cells back. The fill, the recount and the triggers on the companion table all place a
 * position through cell_x, cell_y and drawn, so a count is taken from the same cell it was added
 * to. The two engine classes supply the number casts and the triggers. Reads either sum the kept
 * cells or compute cells from the positions. The objects must exist before the fill runs, as it
 * inserts into their table.
 */
#include "runtime/store/map_sql.h"

#include <algorithm>

#include "runtime/store/sql_core.h"

namespace dt {
namespace {

// The Web Mercator square ends at this latitude; nearer the poles the row would fall outside the
// grid.
constexpr const char* kMercatorLimit = "8505112878";  // 85.05112878 degrees, scaled
// In the order of kWhen in both triggers() methods: insert, delete, update.
constexpr const char* kTriggers[] = {"_add", "_del", "_put"};

}  // namespace

int MapSql::kept_zoom(int zoom) {
  // Takes the first entry fine enough, so kKept has to ascend for it to be the nearest one. On 0,
  // map_counts reads the positions themselves.
  for (int k : kKept)
    if (k >= zoom) return k;
  return 0;
}

std::string MapSql::table_name() const { return d_.object_name(SqlPart::Map); }
std::string MapSql::rel() const { return d_.object_ref(table_name()); }
std::string MapSql::positions() const { return d_.own_table(def_.companion); }
std::string MapSql::col(const char* label) const { return SqlCore::quote(label); }

// The text field decides, not the coordinates, because 0, 0 is a real place. `q` is a row prefix
// with its dot, such as "p." or "NEW.", or empty.
std::string MapSql::placed(const std::string& q) const { return "trim(" + q + col(def_.map->fixed_by) + ") <> ''"; }

std::string MapSql::drawn(const std::string& q) const {
  return placed(q) + " AND " + q + col(def_.map->latitude) + " BETWEEN -" + kMercatorLimit + " AND " + kMercatorLimit;
}

// Integer arithmetic across: exact, and the same on both engines.
std::string MapSql::cell_x(const std::string& q, const std::string& xm) const {
  // `xm` is the number of columns, 2^zoom: longitude 0 at zoom 2 gives 18000000000 * 4 /
  // 36000000000 = 2. The product comes before the division and must fit 64 bits: at zoom 27 it
  // reaches about 4.8e18, and one zoom more would overflow.
  return "((" + q + col(def_.map->longitude) + " + 18000000000) * " + xm + " / 36000000000)";
}

// The Mercator row: asinh(tan(lat)) written as ln(tan + sec), which both engines have.
std::string MapSql::cell_y(const std::string& q, const std::string& ym) const {
  // `ym` is 2^(zoom - 2), a quarter of the columns, and the bracket runs from 0 in the north to 2
  // in the south. The grid therefore has half as many rows as columns: at zoom 2, 4 columns and 2
  // rows, with the equator at the top of row 1.
  const std::string r = "radians(" + real(q + col(def_.map->latitude)) + " / 100000000)";
  return integer("(1 - ln(tan(" + r + ") + 1 / cos(" + r + ")) / pi()) * " + ym);
}

std::string MapSql::levels() {
  // One row per kept zoom: the zoom, its `xm` and its `ym`. A k of 10 gives (10, 1024, 256). Both
  // engines name the columns of VALUES column1, column2 and column3.
  std::string s = "(VALUES ";
  for (int k : kKept) {
    if (k != kKept[0]) s += ", ";
    s += '(';
    s += std::to_string(k);
    s += ", ";
    s += std::to_string(std::int64_t{1} << k);
    s += ", ";
    s += std::to_string(std::int64_t{1} << (k - 2));
    s += ')';
  }
  return s + ") z";
}

std::string MapSql::counted(const std::string& from, const std::string& q) const {
  // The cross join counts each position once at every kept zoom. The inserts name no columns, so
  // the order zoom, x, y, count must stay that of the table.
  return "SELECT z.column1, " + cell_x(q, "z.column2") + ", " + cell_y(q, "z.column3") + ", count(*) FROM " + from +
         " CROSS JOIN " + levels() + " WHERE " + drawn(q) + " GROUP BY 1, 2, 3";
}

std::vector<SchemaObject> MapSql::objects() const {
  if (!enabled()) return {};
  const std::string num = " " + d_.column_type(FieldType::Long, false);
  const std::string at = d_.own_name(std::string(def_.companion) + "_at");
  // The primary key starts with zoom and y to suit kept_sql, and the upserts name it as their
  // conflict target. The index is partial: direct_sql and records_sql repeat its placed("")
  // condition so that the engine can use it.
  std::vector<SchemaObject> v{{SqlPart::Map, SchemaObject::Table, table_name(),
                               "CREATE TABLE " + rel() + "(zoom" + num + ", x" + num + ", y" + num + ", n" + num +
                                   ", PRIMARY KEY(zoom, y, x))" + d_.table_options(),
                               kKeyFileRebuild},
                              {SqlPart::Map, SchemaObject::Index, at,
                               "CREATE INDEX " + SqlCore::quote(at) + " ON " + positions() + "(" +
                                   col(def_.map->latitude) + ", " + col(def_.map->longitude) + ") WHERE " + placed(""),
                               kKeyFileRebuild}};
  for (SchemaObject& t : triggers()) v.push_back(std::move(t));
  return v;
}

std::vector<std::string> MapSql::fill() const {
  if (!enabled()) return {};
  // A plain insert without conflict handling: the table must be empty, or existing cells break the
  // primary key.
  return {"INSERT INTO " + rel() + " " + recount_sql()};
}

std::string MapSql::recount_sql() const { return counted(positions() + " p", "p."); }

std::string MapSql::kept_sql() const {
  // Parameters: the kept zoom, the factor between the zooms, then the first and last column and
  // row in kept cells. Zoom 8 read from a kept zoom 10 has factor 4: column 5 is the sum of kept
  // columns 20 to 23, each of which divides to 5.
  const std::string f = d_.param(2);
  return "SELECT x / " + f + ", y / " + f + ", sum(n) FROM " + rel() + " WHERE zoom = " + d_.param(1) +
         " AND y BETWEEN " + d_.param(5) + " AND " + d_.param(6) + " AND x BETWEEN " + d_.param(3) + " AND " +
         d_.param(4) + " GROUP BY 1, 2";
}

std::string MapSql::direct_sql() const {
  // Parameters 1 to 4 are the scaled latitude and longitude bounds, 5 and 6 the `xm` and `ym` of
  // the zoom. The bounds are slightly wide, so neighbouring cells can come back; map_counts drops
  // them by cell number.
  return "SELECT " + cell_x("", d_.param(5)) + ", " + cell_y("", d_.param(6)) + ", count(*) FROM " + positions() +
         " WHERE " + col(def_.map->latitude) + " BETWEEN " + d_.param(1) + " AND " + d_.param(2) + " AND " +
         col(def_.map->longitude) + " BETWEEN " + d_.param(3) + " AND " + d_.param(4) + " AND " + placed("") +
         " GROUP BY 1, 2";
}

std::string MapSql::records_sql() const {
  // The inner query names the computed cell so that the outer one can compare it with parameters 7
  // and 8, which removes the positions read only because of the widened bounds.
  return "SELECT recno FROM (SELECT recno, " + cell_x("", d_.param(5)) + " AS x, " + cell_y("", d_.param(6)) +
         " AS y FROM " + positions() + " WHERE " + col(def_.map->latitude) + " BETWEEN " + d_.param(1) + " AND " +
         d_.param(2) + " AND " + col(def_.map->longitude) + " BETWEEN " + d_.param(3) + " AND " + d_.param(4) +
         " AND " + placed("") + ") c WHERE x = " + d_.param(7) + " AND y = " + d_.param(8) + " ORDER BY recno";
}

namespace {

// Row triggers: each position written moves its cells by one.
class SqliteMapSql final : public MapSql {
 public:
  using MapSql::MapSql;

 private:
  // Without the cast the division by 100000000 would be between integers, and 51.5 degrees would
  // become 51.
  std::string real(const std::string& e) const override { return "CAST(" + e + " AS REAL)"; }
  std::string integer(const std::string& e) const override { return "CAST(floor(" + e + ") AS INTEGER)"; }

  std::string add(const std::string& q) const {
    // "(SELECT 1)" is a one-row source, as the values come from the trigger's row. SQLite needs
    // the WHERE that counted() writes, or it could read ON CONFLICT as a join condition.
    return "INSERT INTO " + rel() + " " + counted("(SELECT 1)", q) +
           " ON CONFLICT(zoom, y, x) DO UPDATE SET n = n + excluded.n; ";
  }
  std::string sub(const std::string& q) const {
    std::string s;
    for (int k : kKept) {
      // Finds the cell by the expressions that add() used, and matches nothing for a position that
      // was not drawn and so never counted.
      const std::string where = " WHERE zoom = " + std::to_string(k) +
                                " AND y = " + cell_y(q, std::to_string(std::int64_t{1} << (k - 2))) +
                                " AND x = " + cell_x(q, std::to_string(std::int64_t{1} << k)) + " AND " + drawn(q);
      s += "UPDATE " + rel() + " SET n = n - 1" + where + "; DELETE FROM " + rel() + where + " AND n = 0; ";
    }
    return s;
  }
  std::vector<SchemaObject> triggers() const override {
    static constexpr const char* kWhen[] = {"INSERT", "DELETE", "UPDATE"};
    // An update takes the old position out before adding the new one. If it was alone and stays in
    // its cell, the row is deleted and inserted again with 1.
    const std::string bodies[] = {add("NEW."), sub("OLD."), sub("OLD.") + add("NEW.")};
    std::vector<SchemaObject> v;
    for (int w = 0; w < 3; ++w) {
      const std::string name = table_name() + kTriggers[w];
      v.push_back({SqlPart::Map, SchemaObject::Trigger, name,
                   "CREATE TRIGGER " + d_.object_ref(name) + " AFTER " + kWhen[w] + " ON " + positions() + " BEGIN " +
                       bodies[w] + "END",
                   kKeyFileRebuild});
    }
    return v;
  }
};

// Statement triggers over the transition tables: a batch of writes moves each cell once.
class PgMapSql final : public MapSql {
 public:
  using MapSql::MapSql;

 private:
  std::string real(const std::string& e) const override { return "CAST(" + e + " AS double precision)"; }
  // PostgreSQL rounds when it casts to bigint, so without floor 2.7 would land in cell 3.
  std::string integer(const std::string& e) const override { return "CAST(floor(" + e + ") AS bigint)"; }

  std::string add() const {
    // The grouping yields each cell once, which ON CONFLICT requires: it refuses to update a row
    // twice in one statement. The alias tells the stored n from the new one.
    return "INSERT INTO " + rel() + " AS m " + counted("new_rows p", "p.") +
           " ON CONFLICT (zoom, y, x) DO UPDATE SET n = m.n + excluded.n; ";
  }
  std::string sub() const {
    return "UPDATE " + rel() + " m SET n = m.n - d.n FROM (" + counted("old_rows p", "p.") +
           ") d(zoom, x, y, n) WHERE m.zoom = d.zoom AND m.x = d.x AND m.y = d.y; ";
  }
  // A cell is gone with its last position, after the statement's additions.
  std::string drop_empty() const {
    // Looks only at the cells the old rows were in, as no other count can have fallen to 0.
    return "DELETE FROM " + rel() + " m WHERE m.n = 0 AND (m.zoom, m.x, m.y) IN (SELECT d.zoom, d.x, d.y FROM (" +
           counted("old_rows p", "p.") + ") d(zoom, x, y, n)); ";
  }
  std::vector<SchemaObject> triggers() const override {
    static constexpr const char* kWhen[] = {"INSERT", "DELETE", "UPDATE"};
    // A trigger may name only the transition tables its event has, and one that uses them may
    // serve only one event, hence three triggers.
    static constexpr const char* kRefs[] = {"NEW TABLE AS new_rows", "OLD TABLE AS old_rows",
                                            "OLD TABLE AS old_rows NEW TABLE AS new_rows"};
    // Empty cells are dropped last: a cell of 3 that loses 3 and gains 2 passes through 0 and must
    // keep its row.
    const std::string bodies[] = {add(), sub() + drop_empty(), sub() + add() + drop_empty()};
    std::vector<SchemaObject> v;
    for (int w = 0; w < 3; ++w) {
      const std::string name = table_name() + kTriggers[w];
      const std::string fn = d_.object_ref(name);
      // The function comes first because the trigger refers to it. The trigger's own name carries
      // no schema, which PostgreSQL does not allow there; the result of an AFTER trigger is
      // ignored, so it returns NULL.
      v.push_back({SqlPart::Map, SchemaObject::Trigger, name,
                   "CREATE FUNCTION " + fn + "() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN " + bodies[w] +
                       "RETURN NULL; END $body$; CREATE TRIGGER \"" + name + "\" AFTER " + kWhen[w] + " ON " +
                       positions() + " REFERENCING " + kRefs[w] + " FOR EACH STATEMENT EXECUTE FUNCTION " + fn + "()",
                   kKeyFileRebuild});
    }
    return v;
  }
};

}  // namespace

std::unique_ptr<MapSql> sqlite_map_sql(const SqlDialect& dialect, const FileDef& def) {
  return std::make_unique<SqliteMapSql>(dialect, def);
}
std::unique_ptr<MapSql> pg_map_sql(const SqlDialect& dialect, const FileDef& def) {
  return std::make_unique<PgMapSql>(dialect, def);
}

}  // namespace dt
