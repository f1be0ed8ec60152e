/*
 * Connects a command to the record files of an AppContext: finds the file and buffer of a layout,
 * opens the file shared with any create or key build that takes, and words a store code as a
 * message on err.
 */
#include "cli/station.h"

#include "runtime/store/errors.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {

BoundFile bound_file(AppContext& ctx, const FileDef& def) {
  // Layouts are told apart by address, not content, and the last return takes whatever matched
  // none of these.
  if (&def == &FINDS_DAT) return {ctx.FINDS, &ctx.FIN};
  if (&def == &NAME_DAT) return {ctx.NAME, &ctx.NAM};
  if (&def == &LOCATION_DAT) return {ctx.LOCATION, &ctx.LOC};
  if (&def == &ITEM_DAT) return {ctx.ITEM, &ctx.ITE};
  if (&def == &DETECTOR_DAT) return {ctx.DETECTOR, &ctx.DET};
  return {ctx.DEPTH, &ctx.DEP};
}

int open_shared(AppContext& ctx, RecordFile& file, bool create_missing) {
  Store& store = ctx.store;
  file.share();
  int code = store.errorcode();
  if (code == kFileNotFound && create_missing) {
    file.create();
    if ((code = store.errorcode()) != kOk) return code;
    file.share();
    code = store.errorcode();
  }
  // Also reached after a create, since code then holds the second share's result.
  if (code == kKeyFileRebuild) {
    file.close();
    file.build();
    if ((code = store.errorcode()) != kOk) return code;
    file.share();
    code = store.errorcode();
  }
  return code;
}

void report_store_error(std::FILE* err, const char* command, const RecordFile& file, int code) {
  print_messagef(err, "digtally %s: %s: %s", command, file.name().c_str(), store_error_text(code).c_str());
}

}  // namespace dt::cli
