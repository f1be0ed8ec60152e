/*
 * Groups the finds by one field and prints count, inches, value, average and share for each group,
 * then for the whole, as CSV or aligned text. run_tally shares the finds file, building its keys
 * first if the store asks for that, and gets a table from read_tally or, when a filter is set,
 * from filtered_tally, which walks the finds itself. Location spreads are read after the table and
 * passed to the printers as an optional pointer. Nothing goes to out until every read has
 * succeeded.
 */
#include "cli/tally_command.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/csv_io.h"
#include "cli/tally_positions.h"
#include "data/app_context.h"
#include "finds/tallies.h"
#include "runtime/store/errors.h"
#include "runtime/value/cp437.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/shown_text.h"
#include "runtime/value/trim.h"

namespace dt::cli {
namespace {

constexpr std::int32_t kFirstMonthDay = -657432, kLastMonthDay = 2994626;  // the kept tally's month range

std::string money(std::int64_t cents) {
  // The sign is written apart from the digits because -5 / 100 is 0 and would lose it: -5 gives
  // "-0.05", and -1234 gives "-12.34".
  const std::int64_t a = std::abs(cents);
  return std::string(cents < 0 ? "-" : "") + std::to_string(a / 100) + (a % 100 < 10 ? ".0" : ".") +
         std::to_string(a % 100);
}

// The position columns: the centre and the spread, or their headings.
std::string place_text(const PlaceSpread* p, bool line = false) {
  char b[96];
  // Without `line` this gives the headings and p is ignored; with it, a null p gives no text, so a
  // group without a position ends at its share. Both formats use the same widths to stay in line.
  if (!line) std::snprintf(b, sizeof b, "  %-22s %9s", "Centre", "Spread");
  else if (!p) return "";
  else std::snprintf(b, sizeof b, "  %-22s %9s", centre_text(*p).c_str(), spread_text(p->spread_m).c_str());
  return b;
}
std::string place_csv(const PlaceSpread& p) {
  // Starts with a comma because it is appended to a line that already ends in the share.
  char b[96];
  std::snprintf(b, sizeof b, ",%.7f,%.7f,%.1f", p.lat, p.lon, p.spread_m);
  return b;
}

void print_csv(std::FILE* out, const TallySpec& spec, const TallyTable& table, const LocationSpreads* places) {
  std::string heading = spec.name;
  for (char& c : heading) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::fprintf(out, "%s,FINDS,INCHES,VALUE,AVERAGE,SHARE%s\r\n", heading.c_str(),
               places ? ",LATITUDE,LONGITUDE,SPREAD_M" : "");
  auto line = [&](const TallyLine& l, const std::optional<PlaceSpread>& p) {
    std::string s;
    append_csv_field(s, cp437_to_utf8(trim_right(l.group)));
    s += "," + std::to_string(l.count) + "," + std::to_string(tally_inches(l)) + "," + money(tally_value(l)) + "," +
         money(tally_average(l)) + "," + tally_share(l, table.whole);
    // A line without a position still gets three empty fields, so each line has as many columns as
    // the heading.
    if (places) s += p ? place_csv(*p) : ",,,";
    std::fputs((s + "\r\n").c_str(), out);
  };
  for (const TallyLine& l : table.lines) line(l, places ? places->of(l.group) : std::nullopt);
  line(table.whole, places ? places->whole() : std::nullopt);
}

// Aligned in code page 437 characters, then written as UTF-8.
void print_text(std::FILE* out, const TallySpec& spec, const TallyTable& table, char sign,
                const LocationSpreads* places) {
  // The group column is as wide as the longest of the heading, the group names and the whole's
  // name. One byte is one character in code page 437, so size() is a width here; it would not be
  // after conversion to UTF-8.
  std::size_t w = std::strlen(spec.heading);
  for (const TallyLine& l : table.lines) w = std::max(w, l.group.size());
  w = std::max(w, table.whole.group.size());
  auto row = [&](const std::string& g, const std::string& n, const std::string& in, const std::string& v,
                 const std::string& a, const std::string& s, const std::string& where) {
    char b[160];
    std::snprintf(b, sizeof b, " %10s %12s %15s %10s %6s", n.c_str(), in.c_str(), v.c_str(), a.c_str(), s.c_str());
    std::string text = g;
    text.resize(w, ' ');
    // `where` is joined after the conversion, so it must already be UTF-8.
    std::string shown = cp437_to_utf8(text + b) + where;
    std::fprintf(out, "%s\n", std::string(trim_right(shown)).c_str());
  };
  row(spec.heading, "Finds", "Inches", "Total Value", "Average", "Share", places ? place_text(nullptr) : "");
  auto line = [&](const TallyLine& l, const std::optional<PlaceSpread>& p) {
    // The formatted numbers lose their left padding here and are aligned again by the widths in
    // `row`.
    row(l.group, std::string(trim_left(format_grouped(l.count, 10, 10))),
        std::string(trim_left(format_grouped(tally_inches(l), 12, 12))),
        std::string(trim_left(format_money(tally_value(l), 15, 12, true, sign))),
        std::string(trim_left(format_money(tally_average(l), 10, 7, true, sign))), tally_share(l, table.whole) + "%",
        places ? place_text(p ? &*p : nullptr, true) : "");
  };
  for (const TallyLine& l : table.lines) line(l, places ? places->of(l.group) : std::nullopt);
  line(table.whole, places ? places->whole() : std::nullopt);
}

// The group a find falls in, as the kept tally groups it.
FieldValue group_of(const TallyDef& d, const FieldValue& v) {
  // Whatever the cases below leave unset stays at the default, so a date outside the month range
  // falls in group 0.
  FieldValue g;
  switch (d.group) {
    case TallyGroup::Field: g = v; break;
    case TallyGroup::Month:
      if (v.num >= kFirstMonthDay && v.num <= kLastMonthDay) {
        const CivilDate c = civil_from_day(static_cast<std::int32_t>(v.num));
        // Year and month make one number that sorts by date: March 1987 is 198703.
        g.num = c.year * 100 + c.month;
      }
      break;
    case TallyGroup::Band: {
      // Bands run from 0 to 4. 2500 cents passes 100 and 1000 but not 10000, so it lands in band
      // 2; below 100 is band 0, and 100000 or more is band 4.
      std::int64_t unit = 100;  // cents: $1, $10, $100, $1,000
      while (g.num < 4 && v.num >= unit) ++g.num, unit *= 10;
      break;
    }
  }
  return g;
}

// The groups of the finds a filter keeps, in one pass through the key that serves it. Text
// groups compare as the store's keys do (UTF-8, ASCII letters folded).
TallyTable filtered_tally(AppContext& ctx, const TallySpec& spec, const FindFilter& filter) {
  const FileDef& def = FINDS_DAT;
  const TallyDef* kept = nullptr;
  // spec.tally must name one of the layout's tallies, since `kept` is dereferenced for each find.
  for (const TallyDef& d : def.tallies)
    if (std::strcmp(d.name, spec.tally) == 0) kept = &d;
  // Keyed by number, then folded text, so one map serves numeric and text groups and hands its
  // rows on in that order.
  std::map<std::pair<std::int64_t, std::string>, TallyRow> groups;
  Totals whole;
  whole.sums.assign(def.kept_sums.size(), 0);
  FindPass pass(ctx.store, ctx.FINDS, ctx.FIN, filter, FIN_BY_DATE);
  Row row;
  while (pass.next()) {
    row_from_buffer(def, &ctx.FIN, row);
    const FieldValue g = group_of(*kept, row[static_cast<std::size_t>(kept->field)]);
    std::string folded = cp437_to_utf8(trim_right(g.text));
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    TallyRow& t = groups[{g.num, folded}];
    // A count of 0 means the row was just made: it keeps the spelling of the first find met, and
    // its sums must be sized before the loop below adds to them.
    if (t.count == 0) t.group = g, t.sums.assign(def.kept_sums.size(), 0);
    ++t.count;
    ++whole.count;
    // sums[i] belongs to kept_sums[i]. Group and whole add the same value, so the groups always
    // sum to the whole.
    for (std::size_t i = 0; i < def.kept_sums.size(); ++i) {
      const std::int64_t v = row[static_cast<std::size_t>(def.kept_sums[i])].num;
      t.sums[i] += v;
      whole.sums[i] += v;
    }
  }
  // The pass is ended before its code is looked at, so this happens after a failure too.
  ctx.FINDS.end_pass();
  if (pass.code() != kOk) {
    TallyTable failed;
    failed.code = pass.code();
    return failed;
  }
  std::vector<TallyRow> rows;
  rows.reserve(groups.size());
  for (auto& [key, t] : groups) rows.push_back(std::move(t));
  return tally_from_rows(ctx.store, ctx.FINDS, &ctx.FIN, spec, rows, whole);
}

}  // namespace

// Returns 0 when finds were tallied, 1 when there were none, 3 on a store error.
int run_tally(const TallyRequest& req, std::FILE* out, std::FILE* err) {
  AppContext ctx;
  ctx.store.set_directory(req.dir);
  ctx.store.set_backend(make_backend_from_env());
  ctx.FINDS.share();
  if (ctx.store.errorcode() == kKeyFileRebuild) {
    // A file from before the tallies (or with damaged keys) gets them as at start-up.
    ctx.FINDS.close();
    ctx.FINDS.open();
    // The unshared open may itself report that keys need rebuilding, which is no reason to stop.
    // After another error the build is skipped and the code falls through to the check below.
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
  TallyTable table =
      req.filter.any() ? filtered_tally(ctx, *req.by, req.filter) : read_tally(ctx.store, ctx.FINDS, &ctx.FIN, *req.by);
  band_signs(table, *req.by, req.style.money_sign);
  if (table.code != 0) {
    print_messagef(err, "digtally tally: Cannot Read FINDS.DAT - Error: %s", ctx.store.error_for_named_file().c_str());
    return 3;
  }
  LocationSpreads spreads;
  if (req.positions && table.code == 0) {
    if (const int code = spreads.read(ctx, req.filter); code != kOk) {
      print_messagef(err, "digtally tally: Cannot Read FINDS.DAT - Error: %s",
                     ctx.store.error_for_named_file().c_str());
      return 3;
    }
  }
  // A null pointer tells both printers to leave the position columns out.
  const LocationSpreads* places = req.positions ? &spreads : nullptr;
  if (req.csv) print_csv(out, *req.by, table, places);
  else print_text(out, *req.by, table, req.style.money_sign, places);
  // Checked after printing, so an empty tally still shows its headings and the line for the whole.
  if (table.whole.count == 0) {
    print_message(err, "digtally tally: no finds to tally");
    return 1;
  }
  return 0;
}

// The options write into Args during parsing, after this function has returned; the callback and
// the action share ownership to keep it alive.
Action define_tally(CLI::App& sub, const Streams& io) {
  struct Args {
    std::string by;
    bool csv = false, positions = false;
    FindRange range;
  };
  auto a = std::make_shared<Args>();
  std::vector<std::string> groups;
  for (const TallySpec* t : all_tallies()) groups.emplace_back(t->name);
  sub.add_option("--by", a->by, "the field to group by (the date by year or by month)")
      ->required()
      ->check(CLI::IsMember(groups))
      ->type_name("FIELD");
  sub.add_flag("--csv", a->csv, "CSV as export writes it, instead of aligned text");
  add_find_range(sub, a->range);
  sub.add_flag("--positions", a->positions, "with --by location: each location's centre and spread (metres)");
  sub.callback([a] {
    // Depends on two options, so it is tested in the callback, once both have been parsed.
    if (a->positions && a->by != "location") throw CLI::ValidationError("--positions", "goes with --by location");
  });
  return [a, io] {
    const std::optional<FindFilter> filter = read_find_range(a->range, "tally", io.err, io.style.dates);
    if (!filter) return 2;
    // tally_by_name gets a name that IsMember has already checked against the same list of
    // tallies.
    TallyRequest req{tally_by_name(a->by), a->csv, *filter, io.data_dir(), io.style, a->positions};
    return run_tally(req, io.out, io.err);
  };
}

}  // namespace dt::cli
