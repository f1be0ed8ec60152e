#include "engine/tally.h"

#include <algorithm>
#include <cstring>

#include "runtime/store/record_file.h"
#include "runtime/store/store.h"
#include "runtime/value/cp437.h"
#include "runtime/value/date.h"
#include "runtime/value/decimal.h"
#include "runtime/value/format.h"
#include "runtime/value/trim.h"

namespace dt {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kBands[] = {"$0-0.99", "$1-9.99", "$10-99.99", "$100-999.99", "$1,000 and more"};

// Ignores case for ASCII letters only; other bytes must match exactly. Lengths must agree too, so
// trailing spaces count.
bool same_text(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::int64_t value_of(const TallyLine& l) { return l.sums.size() > 1 ? l.sums[1] : 0; }
std::int64_t inches_of(const TallyLine& l) { return l.sums.empty() ? 0 : l.sums[0]; }

// A kept month as a month or as its year; false for a month of another year than `year`.
bool describe_date(const TallyRow& r, const TallySpec& spec, std::optional<int> year, TallyLine& l) {
  const int y = static_cast<int>(r.group.num / 100), m = static_cast<int>(r.group.num % 100);
  if (year && y != *year) return false;
  const bool known = m >= 1 && m <= 12;
  l.year = y;
  if (spec.show == TallyShow::Month) {
    l.number = m;
    l.first.num = known ? day_number(y, m, 1) : 0;
    l.group = known ? std::string(kMonths[m - 1]) + " " + std::to_string(y) : "(no date)";
  } else {
    l.number = y;
    l.first.num = known ? day_number(y, 1, 1) : 0;
    l.group = known ? std::to_string(y) : "(no date)";
  }
  return true;
}

void describe_band(const TallyRow& r, const FieldDef& field, TallyLine& l) {
  const auto b = static_cast<std::size_t>(std::clamp<std::int64_t>(r.group.num, 0, 4));
  l.group = kBands[b];
  std::int64_t low = 1;
  for (int p = 0; p < field.places; ++p) low *= 10;
  for (std::size_t i = 1; i < b; ++i) low *= 10;
  l.first.num = b == 0 ? field.min_value() : low;
  l.number = b == 0 ? 0 : low / 100;
}

// What one kept group shows and where its records start; false when it is left out.
bool describe(const TallyRow& r, const TallySpec& spec, const FieldDef& field, std::optional<int> year, TallyLine& l) {
  switch (spec.show) {
    case TallyShow::Year:
    case TallyShow::Month: return describe_date(r, spec, year, l);
    case TallyShow::Band: describe_band(r, field, l); break;
    case TallyShow::Number:
      l.group = std::to_string(r.group.num);
      l.first.num = r.group.num;
      l.number = r.group.num;
      break;
    case TallyShow::Text:
      l.first.text = r.group.text;
      l.group = trim_right(r.group.text);
      break;
  }
  return true;
}

std::size_t locate_text(const std::vector<TallyLine>& lines, const std::string& typed) {
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
  };
  const std::string t = lower(typed);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lower(lines[i].group) >= t) return i;
  return lines.empty() ? 0 : lines.size() - 1;
}

}  // namespace

void tally_label(Store& store, RecordFile& file, void* buffer, const TallySpec& spec, TallyLine& l) {
  if (!l.label_pending) return;
  l.label_pending = false;
  const FileDef& def = file.def();
  const auto field = static_cast<std::size_t>(def.field_index(spec.field));
  file.clear(ClearMode::Lowest);
  Row probe = row_from_buffer(def, buffer);
  probe[field].text = l.first.text;
  row_to_buffer(def, probe, buffer);
  file.set_at(*spec.key);
  file.next();
  if (store.errorcode() == 0) {
    const Row found = row_from_buffer(def, buffer);
    if (same_text(found[field].text, l.first.text)) {
      l.first.text = found[field].text;
      l.group = trim_right(l.first.text);
    }
  }
  file.clear();
}

TallyTable read_tally(Store& store, RecordFile& file, void* buffer, const TallySpec& spec, std::optional<int> year,
                      bool with_labels) {
  const FileDef& def = file.def();
  const std::vector<TallyRow> rows = file.tally(spec.tally);
  if (store.errorcode() != 0) {
    TallyTable out;
    out.code = store.errorcode();
    return out;
  }
  std::vector<const char*> labels;
  for (int k : def.kept_sums) labels.push_back(def.fields[static_cast<std::size_t>(k)].label);
  const Totals whole = file.totals(std::span<const char* const>(labels));
  if (store.errorcode() != 0) {
    TallyTable out;
    out.code = store.errorcode();
    return out;
  }
  return tally_from_rows(store, file, buffer, spec, rows, whole, year, with_labels);
}

TallyTable tally_from_rows(Store& store, RecordFile& file, void* buffer, const TallySpec& spec,
                           const std::vector<TallyRow>& rows, const Totals& whole, std::optional<int> year,
                           bool with_labels) {
  TallyTable out;
  const FileDef& def = file.def();
  const FieldDef& field = def.fields[static_cast<std::size_t>(def.field_index(spec.field))];
  out.whole.group = "Whole log";
  out.whole.count = whole.count;
  out.whole.sums = whole.sums;
  for (const TallyRow& r : rows) {
    TallyLine l;
    l.count = r.count;
    l.sums = r.sums;
    if (!describe(r, spec, field, year, l)) continue;
    // A year is kept as its months: they come in order, one line for them all.
    if (spec.show == TallyShow::Year && !out.lines.empty() && out.lines.back().year == l.year &&
        out.lines.back().group == l.group) {
      tally_add(out.lines.back(), l);
      continue;
    }
    if (spec.show == TallyShow::Text) {
      l.label_pending = true;
      if (with_labels) tally_label(store, file, buffer, spec, l);
    }
    out.lines.push_back(std::move(l));
  }
  file.end_pass();
  file.clear();
  return out;
}

std::size_t tally_locate(const std::vector<TallyLine>& lines, const TallySpec& spec, const std::string& typed) {
  const std::string t(trim_right(typed));
  if (spec.show == TallyShow::Text) return locate_text(lines, t);
  const std::int64_t n = parse_number(t, 2, 12).value_or(0) / 100;  // whole units
  if (spec.show == TallyShow::Band) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].number <= n) at = i;
    return at;
  }
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].number >= n) return i;
  return lines.empty() ? 0 : lines.size() - 1;
}

// Value and Count sort from largest to smallest, and the stable sort leaves ties in group order.
std::vector<std::size_t> tally_order(const std::vector<TallyLine>& lines, TallyOrder order) {
  std::vector<std::size_t> idx(lines.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  if (order == TallyOrder::Value)
    std::stable_sort(idx.begin(), idx.end(),
                     [&](std::size_t a, std::size_t b) { return value_of(lines[a]) > value_of(lines[b]); });
  else if (order == TallyOrder::Count)
    std::stable_sort(idx.begin(), idx.end(),
                     [&](std::size_t a, std::size_t b) { return lines[a].count > lines[b].count; });
  return idx;
}

// Group leaves the lines as they are, so it cannot bring group order back after another sort;
// tally_order() avoids that by sorting positions only.
void order_tally(std::vector<TallyLine>& lines, TallyOrder order) {
  // Stable: equal figures keep group order.
  if (order == TallyOrder::Value)
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TallyLine& a, const TallyLine& b) { return value_of(a) > value_of(b); });
  else if (order == TallyOrder::Count)
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TallyLine& a, const TallyLine& b) { return a.count > b.count; });
}

// Starts from 0, so an empty list or one with no positive value gives 0, which tally_bar_halves()
// takes as no bar.
std::int64_t tally_largest(const std::vector<TallyLine>& lines) {
  std::int64_t m = 0;
  for (const TallyLine& l : lines) m = std::max(m, value_of(l));
  return m;
}

// Rounds to the nearest half cell: 100 of 300 over 10 cells is (2000 + 150) / 300, or 7 halves. A
// positive value gets at least one half, however small. cells must be at least 1, or the clamp
// bounds would cross.
int tally_bar_halves(const TallyLine& line, std::int64_t largest, int cells) {
  const std::int64_t v = value_of(line);
  if (largest <= 0 || v <= 0) return 0;
  const std::int64_t halves = 2 * static_cast<std::int64_t>(cells);
  return static_cast<int>(std::clamp<std::int64_t>((v * halves + largest / 2) / largest, 1, halves));
}

void tally_add(TallyLine& to, const TallyLine& from) {
  to.count += from.count;
  if (to.sums.size() < from.sums.size()) to.sums.resize(from.sums.size(), 0);
  for (std::size_t i = 0; i < from.sums.size(); ++i) to.sums[i] += from.sums[i];
}

std::int64_t tally_average(const TallyLine& line) { return divide_rounded(value_of(line), line.count); }

std::string tally_share(const TallyLine& line, const TallyLine& whole) {
  const std::int64_t tenths = divide_rounded(value_of(line) * 1000, value_of(whole));
  return (tenths < 0 ? "-" : "") + std::to_string(std::abs(tenths) / 10) + "." + std::to_string(std::abs(tenths) % 10);
}

void band_signs(TallyTable& table, const TallySpec& spec, char money_sign) {
  if (spec.show != TallyShow::Band || money_sign == '$') return;
  for (TallyLine& l : table.lines)
    for (std::size_t at = 0; (at = l.group.find('$', at)) != std::string::npos;) {
      if (money_sign != 0) l.group[at++] = money_sign;
      else l.group.erase(at, 1);
    }
}

std::int64_t tally_inches(const TallyLine& line) { return inches_of(line); }
std::int64_t tally_value(const TallyLine& line) { return value_of(line); }

}  // namespace dt
