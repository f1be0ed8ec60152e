#include "finds/where_place.h"

#include <algorithm>
#include <cctype>

#include "data/app_context.h"

namespace dt {

namespace {

// As the location key orders them: letters in either case are the same.
bool same_location(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); });
}

}  // namespace

std::optional<PlacedFind> last_position_at(AppContext& ctx, const std::string& location) {
  if (location.empty()) return std::nullopt;
  const FinRecord kept = ctx.FIN;
  const long self = ctx.ACTION_CODE == Action::Add ? 0 : ctx.FINDS.pointer();
  std::optional<PlacedFind> best;
  std::int32_t best_date = 0;
  {
    const WithoutMemo no_memo(ctx.FINDS);
    ctx.FINDS.set_at(FIN_BY_LOCATION);
    for (ctx.FINDS.next(); ctx.store.errorcode() == 0; ctx.FINDS.next()) {
      if (!same_location(ctx.FIN.LOCATION.trimmed(), location)) break;
      const long at = ctx.FINDS.pointer();
      if (at == self || !has_position(ctx.FIN)) continue;
      if (best && (ctx.FIN.DATE < best_date || (ctx.FIN.DATE == best_date && at < best->recno))) continue;
      best_date = ctx.FIN.DATE;
      best = PlacedFind{at, WherePoint{static_cast<double>(ctx.FIN.LATITUDE.scaled) / 1e8,
                                       static_cast<double>(ctx.FIN.LONGITUDE.scaled) / 1e8}};
    }
    ctx.FINDS.end_pass();
  }
  if (self > 0) ctx.FINDS.get(self);  // the file's current record is the form's again
  ctx.store.set_error(kOk);
  ctx.FIN = kept;
  return best;
}

}  // namespace dt
