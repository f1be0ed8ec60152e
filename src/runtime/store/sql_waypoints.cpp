// The waypoints of GPS files, written once for both SQL engines: their table, a batch added
// in one transaction, the listing of a day nearest a time first, the count, a file's taken out.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "runtime/store/sql_file.h"
#include "runtime/store/waypoints.h"

namespace dt {
namespace {

// The order here is a contract: the inserts bind their values in it and the listing reads columns
// 0 to 8 by position, so a changed column must change in all of them, and kWaypointColumns must
// equal the number of names.
constexpr const char* kColumns = "id, name, time, latitude, longitude, elevation, comment, kind, source";
// A batch of 1200 goes out as statements of 500, 500 and 200 rows.
constexpr std::size_t kRowsPerStatement = 500;

}  // namespace

// Only elevation takes the nullable type: a missing height is stored as NULL, a missing time as
// empty text.
std::vector<SchemaObject> SqlCore::waypoint_objects() const {
  if (!def_.waypoints) return {};
  const std::string i = d_.column_type(FieldType::Long, true), t = d_.column_type(FieldType::String, true);
  const std::string cols = "(id " + i + " PRIMARY KEY, name " + t + ", time " + t + ", latitude " + i + ", longitude " +
                           i + ", elevation " + d_.nullable_type(FieldType::Long) + ", comment " + t + ", kind " + t +
                           ", source " + t + ")";
  const std::string name = d_.object_name(SqlPart::Waypoints), index = name + "_time";
  return {{SqlPart::Waypoints, SchemaObject::Table, name, "CREATE TABLE " + waypoint_table() + cols, kKeyFileRebuild,
           "CREATE TABLE IF NOT EXISTS " + waypoint_table() + cols},
          {SqlPart::Waypoints, SchemaObject::Index, index,
           "CREATE INDEX " + quote(index) + " ON " + waypoint_table() + "(time)", kKeyFileRebuild}};
}

// Parameters are numbered on across rows: with nine columns the first row takes 1 to 9, the second
// 10 to 18. n must be at least 1, or VALUES is left without a row.
std::string SqlCore::waypoint_rows_sql(std::size_t n) const {
  std::string s = "INSERT INTO " + waypoint_table() + "(" + kColumns + ") VALUES";
  int k = 1;
  for (std::size_t r = 0; r < n; ++r) {
    s += r ? ", (" : " (";
    for (int c = 0; c < kWaypointColumns; ++c) s += (c ? ", " : "") + d_.param(k++);
    s += ")";
  }
  return s;
}

// An empty bound switches its test off. The range is half open and compared as text: from
// 2024-05-01 to 2024-05-02 takes the first day only. A row without a time fails any non-empty
// lower bound; where such rows pass, time = '' sorts them last.
std::string SqlCore::waypoint_select_sql() const {
  const std::string p1 = d_.param(1), p2 = d_.param(2);
  return std::string("SELECT ") + kColumns + " FROM " + waypoint_table() + " WHERE (" + p1 + " = '' OR time >= " + p1 +
         ") AND (" + p2 + " = '' OR time < " + p2 + ") ORDER BY time = '', time, id";
}

// RETURNING answers one row for each waypoint removed, which is how delete_waypoints counts them.
std::string SqlCore::waypoint_delete_sql() const {
  return "DELETE FROM " + waypoint_table() + " WHERE source = " + d_.param(1) + " RETURNING id";
}

// The whole batch is checked before the transaction starts, so one bad waypoint refuses all of it.
// Once start() has succeeded, every path must reach end(), which gets the first failure or kOk.
StoreCode SqlFile::add_waypoints(std::span<const Waypoint> batch, bool keep_ids) {
  if (!core_.def().waypoints) return kAccessDenied;
  for (const Waypoint& w : batch)
    if (waypoint_problem(w)) return kAccessDenied;
  if (batch.empty()) return kOk;
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  StoreCode code = start();
  if (code != kOk) return code;
  code = lock_writes("waypoint");
  std::int64_t next = 0;
  // Read inside the transaction, after lock_writes, so the new ids follow on from the highest
  // stored: after 41 comes 42, and an empty table starts at 1.
  if (code == kOk && !keep_ids)
    code = call(
        "wpt_last", [&] { return "SELECT coalesce(max(id), 0) FROM " + core_.waypoint_table(); }, {},
        [&](const SqlRow& r) {
          next = r.num(0);
          return false;
        },
        nullptr, false);
  // The text values are pointers into the batch, not copies, so the batch must stay unchanged
  // until each call returns.
  std::vector<SqlValue> values;
  std::deque<std::string> elevations;
  for (std::size_t from = 0; code == kOk && from < batch.size(); from += kRowsPerStatement) {
    const std::size_t n = std::min(kRowsPerStatement, batch.size() - from);
    values.clear();
    for (std::size_t i = from; i < from + n; ++i) {
      const Waypoint& w = batch[i];
      values.push_back({keep_ids ? w.id : ++next});
      for (const std::string* t : {&w.name, &w.time}) values.push_back({0, t, true});
      values.push_back({w.lat});
      values.push_back({w.lon});
      // An unknown elevation is bound as NULL, keeping it distinct from a real height of 0.
      values.push_back(w.elevation_cm ? SqlValue{*w.elevation_cm} : SqlValue{0, nullptr, false, true});
      for (const std::string* t : {&w.comment, &w.kind, &w.source}) values.push_back({0, t, true});
    }
    // The row count is part of the statement's name because the SQL text differs with it.
    code = call(
        "wpt_ins_" + std::to_string(n), [&] { return core_.waypoint_rows_sql(n); }, values,
        [](const SqlRow&) { return true; }, nullptr, true);
  }
  return end(code);
}

StoreCode SqlFile::waypoints(const WaypointQuery& q, std::vector<Waypoint>& out) {
  out.clear();
  if (!core_.def().waypoints) return kAccessDenied;
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  const SqlValue values[] = {{0, &q.from, true}, {0, &q.to, true}};
  const StoreCode code = call(
      "wpt_sel", [&] { return core_.waypoint_select_sql(); }, values,
      [&](const SqlRow& r) {
        Waypoint& w = out.emplace_back();
        w.id = r.num(0);
        w.name = r.text(1);
        w.time = r.text(2);
        w.lat = r.num(3);
        w.lon = r.num(4);
        if (!r.null(5)) w.elevation_cm = r.num(5);
        w.comment = r.text(6);
        w.kind = r.text(7);
        w.source = r.text(8);
        return true;
      },
      nullptr, false);
  // Rows may have been added before the failure; the caller never gets a partial list.
  if (code != kOk) {
    out.clear();
    return code;
  }
  if (!q.near.empty()) {
    // Nearest in time first; those without a time (only in a listing of all) last.
    const std::int64_t near = utc_seconds(q.near);
    auto gap = [&](const Waypoint& w) {
      return w.time.empty() ? INT64_MAX : std::llabs(static_cast<long long>(utc_seconds(w.time) - near));
    };
    // Stable, so equal gaps keep the query's order by time and id: near 12:00, 11:50 comes before
    // 12:10.
    std::stable_sort(out.begin(), out.end(), [&](const Waypoint& a, const Waypoint& b) { return gap(a) < gap(b); });
  }
  // Cut only after sorting, as the nearest waypoint may be anywhere in the range; a limit of 0
  // means no limit.
  if (q.limit && out.size() > q.limit) out.resize(q.limit);
  return kOk;
}

StoreCode SqlFile::count_waypoints(std::int64_t& n) {
  n = 0;
  if (!core_.def().waypoints) return kAccessDenied;
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  return count_of("SELECT count(*) FROM " + core_.waypoint_table(), n);
}

StoreCode SqlFile::delete_waypoints(const std::string& source, std::int64_t& n) {
  n = 0;
  if (!core_.def().waypoints) return kAccessDenied;
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  StoreCode code = start();
  if (code != kOk) return code;
  code = lock_writes("waypoint");
  const SqlValue value{0, &source, true};
  std::int64_t taken = 0;
  if (code == kOk)
    code = call(
        "wpt_del", [&] { return core_.waypoint_delete_sql(); }, {&value, 1},
        [&](const SqlRow&) {
          ++taken;
          return true;
        },
        nullptr, true);
  code = end(code);
  // Told only once the transaction has ended well; after a failure n stays 0, whatever was
  // counted.
  if (code == kOk) n = taken;
  return code;
}

}  // namespace dt
