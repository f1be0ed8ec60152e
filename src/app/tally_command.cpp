/*
 * Opens FINDS shared, builds its keys first when the open asks for that, then reads the tally and
 * prints it to out; a failure at one of these steps gives exit status 3.
 */
#include "app/tally_command.h"

#include "data/app_context.h"
#include "finds/tallies.h"
#include "runtime/store/errors.h"
#include "runtime/value/shown_text.h"

namespace dt {

int run_tally(const TallySpec& by, bool csv, std::FILE* out, std::FILE* err) {
  AppContext ctx;
  ctx.store.set_backend(make_backend_from_env());
  ctx.FINDS.share();
  if (ctx.store.errorcode() == kKeyFileRebuild) {
    // A file from before the tallies (or with damaged keys) gets them as at start-up.
    ctx.FINDS.close();
    ctx.FINDS.open();
    // open() may report the rebuild code again, and that is the state build() is for; another
    // failure skips it and reaches the message below.
    if (ctx.store.errorcode() == kOk || ctx.store.errorcode() == kKeyFileRebuild) ctx.FINDS.build();
    if (ctx.store.errorcode() == kOk) {
      ctx.FINDS.close();
      ctx.FINDS.share();
    }
  }
  if (ctx.store.errorcode() != kOk) {
    print_messagef(err, "digtally tally: Cannot Share FINDS.DAT - Error: %s", ctx.store.error_for_named_file().c_str());
    return 3;
  }
  const TallyTable table = read_tally(ctx.store, ctx.FINDS, &ctx.FIN, by);
  if (table.code != 0) {
    print_messagef(err, "digtally tally: Cannot Read FINDS.DAT - Error: %s", ctx.store.error_for_named_file().c_str());
    return 3;
  }
  print_tally(out, by, table, csv);
  // Buffered output may fail only when it is flushed, so a full disk can first show here.
  return std::fflush(out) == 0 ? 0 : 3;
}

}  // namespace dt
