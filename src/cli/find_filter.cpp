/*
 * Turns the texts of --since, --until and --location into a FindFilter and walks the finds that
 * pass it. add_find_range binds the options to a FindRange, which must outlive the parse;
 * read_find_range then checks the stored texts. FindPass picks a key that lets it start at the
 * first possible find and stop after the last, and next() leaves each match in the record buffer
 * it was given.
 */
#include "cli/find_filter.h"

#include <CLI/CLI.hpp>

#include <cctype>

#include "cli/columns.h"
#include "data/layouts.h"
#include "runtime/store/errors.h"
#include "runtime/value/format.h"
#include "runtime/value/shown_text.h"
#include "runtime/value/trim.h"

namespace dt::cli {
namespace {

// The store's key order folds ASCII letters only.
bool same_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::optional<std::int32_t> day(const std::string& text, const char* option, const char* command, std::FILE* err) {
  // 0 means no bound, which is why a text that parses to day 0 is refused below; nullopt means the
  // error was already printed.
  if (text.empty()) return 0;
  const auto d = parse_date(text, today_day_number(), true);
  if (d && *d != 0) return *d;
  print_messagef(err, "digtally %s: %s %s is not a date (2026-12-01 or 12/01/26)", command, option, text.c_str());
  return std::nullopt;
}

}  // namespace

void add_find_range(CLI::App& sub, FindRange& range) {
  sub.add_option("--since", range.since, "finds from that day on (2026-12-01 or 12/01/26)")->type_name("DATE");
  sub.add_option("--until", range.until, "finds up to and with that day")->type_name("DATE");
  sub.add_option("--location", range.location, "the finds of one location (letter case aside)")->type_name("NAME");
}

std::optional<FindFilter> read_find_range(const FindRange& range, const char* command, std::FILE* err) {
  FindFilter f;
  // Both dates are read before either is tested, so two bad dates are both reported.
  const auto since = day(range.since, "--since", command, err);
  const auto until = day(range.until, "--until", command, err);
  if (!since || !until) return std::nullopt;
  f.since = *since;
  f.until = *until;
  if (f.since && f.until && f.since > f.until) {
    print_messagef(err, "digtally %s: --since %s is after --until %s", command, range.since.c_str(),
                   range.until.c_str());
    return std::nullopt;
  }
  if (auto why = import_text(range.location, f.location)) {
    print_messagef(err, "digtally %s: --location: %s", command, why->c_str());
    return std::nullopt;
  }
  // Stored locations are compared without trailing blanks, so the wanted one loses them too; one
  // of blanks only becomes empty and filters nothing.
  f.location = std::string(trim_right(f.location));
  return f;
}

bool FindFilter::matches(const FinRecord& r) const {
  // Without this, an undated find (day 0) would pass when only --until is given.
  if ((since || until) && r.DATE == 0) return false;
  if (since && r.DATE < since) return false;
  if (until && r.DATE > until) return false;
  return location.empty() || same_folded(trim_right(r.LOCATION.view()), location);
}

FindPass::FindPass(Store& store, RecordFile& file, FinRecord& buffer, const FindFilter& filter, const KeyDef& key)
    : store_(store), file_(file), buf_(buffer), filter_(filter) {
  // One location in date order is the location key's order from that day.
  const bool by_date = &key == &FIN_BY_DATE;
  // Keys are compared by address, so the caller has to pass the FIN_BY_DATE or FIN_BY_LOCATION
  // object itself. With another key the whole file is read and matches() does all the filtering.
  if (!filter.location.empty() && (by_date || &key == &FIN_BY_LOCATION)) seek_ = &FIN_BY_LOCATION;
  else if (filter.since && by_date) seek_ = &FIN_BY_DATE;
  date_ordered_ = seek_ || by_date;
  if (!seek_) {
    file_.set(key);
    return;
  }
  // The clear comes first so that fields not filled in below hold their lowest value: a location
  // without --since starts at its earliest find.
  file_.clear(ClearMode::Lowest);
  if (!filter.location.empty()) buf_.LOCATION = filter.location;
  if (filter.since) buf_.DATE = filter.since;
  file_.set_at(*seek_);
}

bool FindPass::past_end() const {
  // Tested before the date, since dates ascend only within one location under this key.
  if (seek_ == &FIN_BY_LOCATION && !same_folded(trim_right(buf_.LOCATION.view()), filter_.location)) return true;
  return date_ordered_ && filter_.until && buf_.DATE > filter_.until;
}

bool FindPass::next() {
  for (;;) {
    file_.next();
    if (const int code = store_.errorcode(); code != kOk) {
      // Running out of records is a normal end. Any other code is kept, so after false the caller
      // must look at code() to tell the two apart.
      code_ = code == kRecordNotAvailable ? kOk : code;
      return false;
    }
    if (past_end()) return false;
    if (filter_.matches(buf_)) return true;
  }
}

}  // namespace dt::cli
