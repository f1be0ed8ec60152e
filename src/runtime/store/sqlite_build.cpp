// BUILD on a SQLite file: what is missing or damaged made again in one transaction, with
// progress told as it runs.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/store/busy_wait.h"
#include "runtime/store/sqlite_codes.h"
#include "runtime/store/sqlite_file.h"
#include "runtime/store/stored_text.h"

namespace dt {

StoreCode SqliteFile::build() {
  if (!db_) return kFileNotOpen;
  if (gone_) return kFileReplaced;
  finalize_all();
  // Only what is missing or damaged: the rest (the text index above all) holds its rows.
  StoreCode code = check_schema();
  if (code != kOk && code != kKeyFileRebuild) return code;
  const std::vector<BuildStep> steps = build_steps(redo_);
  // In the WAL every page the keys fill is written twice, the log growing to most of the
  // file's size again before it shrinks; under the rollback journal only pages that existed
  // are kept. Leaving WAL needs the file alone; when another handle has it, build in WAL.
  std::string mode;
  const bool journal = pragma("PRAGMA journal_mode=DELETE", mode) == kOk && mode == "delete";
  code = build_helped(steps);
  if (journal) {
    const StoreCode back = pragma("PRAGMA journal_mode=WAL", mode);
    if (code == kOk) code = back != kOk ? back : mode != "wal" ? kIoError : kOk;
  }
  return code == kOk ? check_schema() : code;
}

std::vector<SqliteFile::BuildStep> SqliteFile::build_steps(const std::vector<bool>& redo) const {
  std::vector<BuildStep> steps;
  for (std::string& sql : core_.parts_sql(&redo, [](const SchemaObject&, auto&) {}))
    steps.push_back(step_of(std::move(sql)));
  // The text index filled from the records it was made over.
  if (core_.has_text() && core_.remakes(&redo, SqlPart::Text)) {
    for (std::string& sql : dialect_.text_fill_settings(true)) steps.push_back({std::move(sql)});
    steps.push_back({dialect_.text_fill_sql(), kTextSteps, kTextCost});
    for (std::string& sql : dialect_.text_fill_settings(false)) steps.push_back({std::move(sql)});
  }
  return steps;
}

StoreCode SqliteFile::build_helped(const std::vector<BuildStep>& steps) {
  std::string threads;
  const unsigned cores = std::thread::hardware_concurrency();
  const bool helped = pragma("PRAGMA threads", threads) == kOk && cores > 1 &&
                      exec(("PRAGMA threads=" + std::to_string(std::min(4U, cores - 1))).c_str()) == kOk;
  const StoreCode code = build_parts(steps);
  if (helped) (void)exec(("PRAGMA threads=" + threads).c_str());
  return code;
}

SqliteFile::BuildStep SqliteFile::step_of(std::string sql) const {
  BuildStep st{std::move(sql)};
  for (std::size_t k = 0; k < def_.keys.size(); ++k)
    if (st.sql.rfind("CREATE INDEX " + SqlCore::quote(dialect_.object_name(SqlPart::Key, k)) + " ", 0) == 0)
      st.steps = st.cost = static_cast<double>(def_.keys[k]->components.size() + 10), st.key = true;
  if (st.sql.rfind("INSERT INTO " + SqlCore::quote(dialect_.object_name(SqlPart::Tally, 0)) + " SELECT ", 0) == 0)
    st.steps = st.cost = 22;  // a tally's GROUP BY pass
  if (core_.keeps_totals() && st.sql == core_.kept_fill_sql()) st.steps = st.cost = 6;
  return st;
}

StoreCode SqliteFile::build_parts(const std::vector<BuildStep>& steps) {
  struct Progress {
    const BuildProgress& tell;
    double done = 0, total = 1;  // in units of a key's step
    double per_call = 0;         // what one call of the handler moves on
    double late_call = 0;        // the same once `calls` passes `early_calls`
    double calls = 0, early_calls = 0;
    double part_end = 0;  // where the statement running ends
    int shown = -1;
    void show() {
      const int percent = static_cast<int>(std::min(99.0, 100.0 * done / total));
      if (percent != shown && tell) tell(shown = percent);
    }
  } pg{build_progress_};
  constexpr int kStepsPerCall = 1000;
  double rows = 0;
  if (build_progress_) {
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT coalesce(max(recno), 0) FROM " + dialect_.table();
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      rows = static_cast<double>(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
  }
  for (const BuildStep& st : steps) pg.total += rows * st.cost;
  if (build_progress_) {
    pg.show();
    sqlite3_progress_handler(
        db_, kStepsPerCall,
        [](void* v) {
          auto& p = *static_cast<Progress*>(v);
          p.done = std::min(p.done + (++p.calls > p.early_calls ? p.late_call : p.per_call), p.part_end);
          p.show();
          return 0;
        },
        &pg);
  }
  StoreCode code = exec("BEGIN IMMEDIATE");
  for (const BuildStep& st : steps) {
    if (code != kOk) break;
    pg.part_end = pg.done + rows * st.cost;
    pg.per_call = pg.late_call = st.steps > 0 ? kStepsPerCall * st.cost / st.steps : 0;
    pg.calls = 0;
    pg.early_calls = rows * st.steps / kStepsPerCall;
    if (st.key) {
      // Measured: a key's first 70% of steps (reading and sorting, the sort on helper
      // threads) take about 42% of its time; writing the index out the rest.
      constexpr double kReadSteps = 0.7, kReadTime = 0.42;
      pg.early_calls *= kReadSteps;
      pg.late_call = pg.per_call * (1 - kReadTime) / (1 - kReadSteps);
      pg.per_call *= kReadTime / kReadSteps;
    }
    code = exec(st.sql.c_str());
    pg.done = pg.part_end;
    pg.show();
  }
  if (code == kOk) code = exec("COMMIT");
  if (code != kOk) rollback();
  if (build_progress_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  return code;
}

}  // namespace dt
