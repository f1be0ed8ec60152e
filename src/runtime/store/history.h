#pragma once
// The history of a record file: every add, change and delete leaves one row, written in the
// same transaction as the record itself, so a crash keeps both or neither. A row holds the
// time (UTC), the station and its program run, the operation, the record number and the
// whole record (memo included) before and after the write, one column per field and side
// ("b_DATE", "a_DATE"), so the plain database shell can read it. The statements are the SQL
// core's (sql_core.h).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/store/layout.h"

namespace dt {

enum class HistoryOp { Add = 1, Change = 2, Delete = 3 };
const char* history_op_name(HistoryOp op);  // "add", "change", "delete": as stored
std::optional<HistoryOp> history_op_from(const std::string& name);

struct HistoryRow {
  std::int64_t id = 0;  // ascending with every write of the file
  std::string at;       // UTC, "YYYY-MM-DD HH:MM:SS"
  std::string station;  // DIGTALLY_STATION, else user@host
  std::string run;      // this run of the program: two runs of one user are two stations
  HistoryOp op = HistoryOp::Add;
  std::int64_t recno = 0;
  std::optional<Row> before;  // change, delete
  std::optional<Row> after;   // add, change
};

// What a station writes into the history, and how much history a file keeps. Rows older
// than keep_days or beyond the newest keep_rows are pruned a few at a time by the writes.
struct HistoryConfig {
  std::string station;
  std::string run;
  int keep_days = 365;
  std::int64_t keep_rows = 100000;
  std::function<std::int64_t()> now;  // seconds since 1970 (UTC); empty: the system clock
};

// Station name, run id and limits from the environment (DIGTALLY_STATION,
// DIGTALLY_HISTORY_DAYS); every call makes a new run id.
HistoryConfig history_config_from_env();

// "YYYY-MM-DD HH:MM:SS" of seconds since 1970, UTC.
std::string history_time(std::int64_t unix_seconds);
std::int64_t history_now(const HistoryConfig& config);

// Rows a write prunes at most: a few, so no write waits for a big prune.
inline constexpr int kHistoryPruneStep = 4;

struct HistoryQuery {
  std::string since;           // rows at or after this time text ("2026-12-01"); empty: all
  std::string station;         // this station name only ("name" or "name/run"); empty: all
  std::int64_t before_id = 0;  // rows with a smaller id only; 0: from the newest
  int limit = 200;
};

// The changed fields of a row, label with old and new value, for the history listing.
struct FieldChange {
  int field;
  const FieldValue* before;  // null for an add
  const FieldValue* after;   // null for a delete
};
// Every field that differs (a change), or every non-empty field (an add or delete).
std::vector<FieldChange> history_changes(const FileDef& def, const HistoryRow& row);

}  // namespace dt
