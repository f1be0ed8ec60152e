// Many adds in one run on a PostgreSQL table. Row by row, each find costs its tally upserts
// and an update of the one kept-totals row (which every add then waits on and leaves dead
// versions of); here those triggers are dropped for the run and the parts made again once,
// each in one statement, just before the commit. The words of the text index are the
// program's own writes and stay as they are. All in the run's transaction: a run that does
// not commit, or a killed process, leaves the table as it was.
#include <string>
#include <vector>

#include "runtime/store/pg_file.h"

namespace dt {
namespace {

bool derived(SqlPart p) { return p == SqlPart::Tally || p == SqlPart::Kept; }

}  // namespace

StoreCode PgFile::begin_bulk() {
  if (const StoreCode c = usable(); c != kOk) return c;
  if (!writes_run_) return kRecordNotAvailable;
  if (bulk_) return kOk;
  end_stream();
  StoreCode code = kOk;
  for (const SchemaObject& o : core_.objects())
    if (code == kOk && derived(o.part) && o.kind == SchemaObject::Trigger) code = exec(dialect_.drop_sql(o));
  // Set at once: a failure above leaves the run to end without commit, and the rollback
  // brings the triggers back.
  bulk_ = true;
  return code;
}

StoreCode PgFile::end_run_writes(bool commit) {
  if (!bulk_) return finish_run(commit);
  bulk_ = false;
  const StoreCode code = commit ? remake_derived() : kOk;
  if (code != kOk) {
    (void)finish_run(false);
    return code;
  }
  return finish_run(commit);
}

// As BUILD makes them: dropped, made again from the records and filled, in the run.
StoreCode PgFile::remake_derived() {
  end_stream();
  const std::vector<SchemaObject> objs = core_.objects();
  std::vector<bool> redo(objs.size());
  for (std::size_t i = 0; i < objs.size(); ++i) redo[i] = derived(objs[i].part);
  StoreCode code = kOk;
  for (const std::string& sql : companion_sql(&redo))
    if (code == kOk) code = exec(sql);
  // Statements prepared over the tables dropped would be planned on what is gone.
  s_->prepared.clear();
  if (code == kOk) code = exec("DEALLOCATE ALL");
  return code;
}

}  // namespace dt
