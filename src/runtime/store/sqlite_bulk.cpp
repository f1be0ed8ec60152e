// Many adds in one run on a SQLite file. Row by row, each find with a note costs three
// writes of the text index (the record, then its memo: insert, delete, insert), six tally
// upserts and a totals update; here their triggers are dropped for the run and the parts
// made again once, each in one pass, just before the commit. All in the run's transaction:
// a run that does not commit, or a killed process, leaves the file as it was.
#include <string>
#include <vector>

#include "runtime/store/sqlite_file.h"

namespace dt {
namespace {

bool derived(SqlPart p) { return p == SqlPart::Text || p == SqlPart::Tally || p == SqlPart::Kept; }

// The indexes of a large file outgrow SQLite's default 2 MiB of pages many times over; most
// of a large import's time went to reading and writing them again. In KiB.
constexpr const char* kRunCache = "PRAGMA cache_size=-131072";

}  // namespace

StoreCode SqliteFile::begin_bulk() {
  if (const StoreCode c = usable(); c != kOk) return c;
  if (!writes_run_) return kRecordNotAvailable;
  if (bulk_) return kOk;
  end_stream();
  finalize_all();  // no statement may still read a table the run drops
  StoreCode code = pragma("PRAGMA cache_size", run_cache_);
  if (code == kOk) code = exec(kRunCache);
  for (const SchemaObject& o : core_.objects())
    if (code == kOk && derived(o.part) && o.kind == SchemaObject::Trigger) code = exec(dialect_.drop_sql(o).c_str());
  // Set at once: a failure above leaves the run to end without commit, and the rollback
  // brings the triggers back; the cache is put back whatever happens.
  bulk_ = true;
  return code;
}

StoreCode SqliteFile::end_run_writes(bool commit) {
  if (!bulk_) return SqlFile::end_run_writes(commit);
  bulk_ = false;
  StoreCode code = commit ? remake_derived() : kOk;
  if (commit && code == kOk) code = finish(kOk);
  else rollback();
  if (!run_cache_.empty()) (void)exec(("PRAGMA cache_size=" + run_cache_).c_str());
  run_cache_.clear();
  return commit ? code : kOk;
}

// As BUILD makes them: dropped, made again from the records, filled in one pass each.
StoreCode SqliteFile::remake_derived() {
  finalize_all();
  const std::vector<SchemaObject> objs = core_.objects();
  std::vector<bool> redo(objs.size());
  for (std::size_t i = 0; i < objs.size(); ++i) redo[i] = derived(objs[i].part);
  StoreCode code = kOk;
  for (const BuildStep& st : build_steps(redo))
    if (code == kOk) code = exec(st.sql.c_str());
  return code;
}

}  // namespace dt
