#include "finds/where_place.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include "data/app_context.h"

namespace dt {

namespace {

// As the location key orders them: letters in either case are the same.
bool same_location(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); });
}

}  // namespace

WherePoint stored_point(const FinRecord& f) {
  return {static_cast<double>(f.LATITUDE.scaled) / static_cast<double>(f.LATITUDE.kScale),
          static_cast<double>(f.LONGITUDE.scaled) / static_cast<double>(f.LONGITUDE.kScale)};
}

std::optional<PlacedFind> last_position_at(AppContext& ctx, const std::string& location) {
  if (location.empty()) return std::nullopt;
  const FinRecord kept = ctx.FIN;
  const long self = ctx.ACTION_CODE == Action::Add ? 0 : ctx.FINDS.pointer();
  std::optional<PlacedFind> found;
  bool unknown = false;
  // Backwards from the location's end, in date order: the first with a position is the last.
  ctx.FIN = FinRecord{};
  ctx.FIN.LOCATION = kept.LOCATION;
  ctx.FIN.DATE = std::numeric_limits<std::int32_t>::max();
  // A browse page steps without the memo, and the position comes with it.
  const bool memo_was = ctx.FINDS.reads_memo();
  ctx.FINDS.read_memo(true);
  ctx.FINDS.set_at(FIN_BY_LOCATION);
  // A field of thousands of finds without positions is not read whole for one line: after
  // that many the window shows no distance rather than keep the user waiting.
  constexpr int kMostRead = 2000;
  int read = 0;
  for (ctx.FINDS.previous(); ctx.store.errorcode() == 0; ctx.FINDS.previous()) {
    if (!same_location(ctx.FIN.LOCATION.trimmed(), location)) break;
    if (++read > kMostRead) {
      unknown = true;
      break;
    }
    const long at = ctx.FINDS.pointer();
    if (at == self || !has_position(ctx.FIN)) continue;
    found = PlacedFind{at, stored_point(ctx.FIN)};
    break;
  }
  ctx.FINDS.end_pass();
  ctx.FINDS.read_memo(memo_was);
  if (self > 0) ctx.FINDS.get(self);  // the file's current record is the form's again
  ctx.store.set_error(kOk);
  ctx.FIN = kept;
  if (unknown) return PlacedFind{};
  return found;
}

}  // namespace dt
