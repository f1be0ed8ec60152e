#include "cli/tally_command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "data/app_context.h"
#include "finds/tallies.h"
#include "runtime/store/errors.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {

int run_tally(const TallySpec& by, bool csv, std::FILE* out, std::FILE* err, const LocalStyle& style) {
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
    print_messagef(err, "digtally tally: Cannot Share FINDS.DAT - Error: %s", ctx.store.error_for_named_file().c_str());
    return 3;
  }
  TallyTable table = read_tally(ctx.store, ctx.FINDS, &ctx.FIN, by);
  band_signs(table, by, style.money_sign);
  if (table.code != 0) {
    print_messagef(err, "digtally tally: Cannot Read FINDS.DAT - Error: %s", ctx.store.error_for_named_file().c_str());
    return 3;
  }
  print_tally(out, by, table, csv, style);
  return std::fflush(out) == 0 ? 0 : 3;
}

Action define_tally(CLI::App& sub, const Streams& io) {
  struct Args {
    std::string by;
    bool csv = false;
  };
  auto a = std::make_shared<Args>();
  std::vector<std::string> groups;
  for (const TallySpec* t : all_tallies()) groups.emplace_back(t->name);
  sub.add_option("--by", a->by, "the field to group by (the date by year or by month)")
      ->required()
      ->check(CLI::IsMember(groups))
      ->type_name("FIELD");
  sub.add_flag("--csv", a->csv, "CSV instead of aligned text");
  return [a, io] { return run_tally(*tally_by_name(a->by), a->csv, io.out, io.err, io.style); };
}

}  // namespace dt::cli
