#include "app/tally_command.h"

#include "data/app_context.h"
#include "finds/tallies.h"
#include "runtime/store/errors.h"

namespace dt {

int tally_command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const TallySpec* spec = nullptr;
  bool csv = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--csv") {
      csv = true;
    } else if (args[i] == "--by" && i + 1 < args.size()) {
      spec = tally_by_name(args[++i]);
      if (!spec) {
        std::fprintf(err, "digtally tally: no tally by '%s': location, item, detector, depth, value, year or month\n",
                     args[i].c_str());
        return 2;
      }
    } else if (args[i].rfind("--by=", 0) == 0) {
      spec = tally_by_name(args[i].substr(5));
      if (!spec) {
        std::fprintf(err, "digtally tally: no tally by '%s': location, item, detector, depth, value, year or month\n",
                     args[i].substr(5).c_str());
        return 2;
      }
    } else {
      std::fprintf(err,
                   "digtally tally: unexpected argument '%s'\nUsage: digtally tally --by "
                   "location|item|detector|depth|value|year|month [--csv]\n",
                   args[i].c_str());
      return 2;
    }
  }
  if (!spec) {
    std::fprintf(err, "Usage: digtally tally --by location|item|detector|depth|value|year|month [--csv]\n");
    return 2;
  }
  AppContext ctx;
  ctx.store.set_backend(make_backend_from_env());
  ctx.FINDS.share();
  if (ctx.store.errorcode() == kKeyFileRebuild) {
    // A file from before the tallies (or with damaged keys) gets them as at start-up.
    ctx.FINDS.close();
    ctx.FINDS.open();
    if (ctx.store.errorcode() == kOk || ctx.store.errorcode() == kKeyFileRebuild) ctx.FINDS.build();
    if (ctx.store.errorcode() == kOk) {
      ctx.FINDS.close();
      ctx.FINDS.share();
    }
  }
  if (ctx.store.errorcode() != kOk) {
    std::fprintf(err, "digtally tally: Cannot Share FINDS.DAT - Error: %s\n", ctx.store.error_for_named_file().c_str());
    return 1;
  }
  const TallyTable table = read_tally(ctx.store, ctx.FINDS, &ctx.FIN, *spec);
  if (table.code != 0) {
    std::fprintf(err, "digtally tally: Cannot Read FINDS.DAT - Error: %s\n", ctx.store.error_for_named_file().c_str());
    return 1;
  }
  print_tally(out, *spec, table, csv);
  return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace dt
