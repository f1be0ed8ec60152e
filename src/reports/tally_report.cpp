/*
 * Lays out a tally as a printed page and hands it to print_report together with the rows.
 * tally_report turns a TallySpec into heading, detail, closing and footer texts, while TallyCursor
 * formats TallyLines into the strings those fields ask for by column number. Columns 0 to 5 are
 * the current group and 10 to 15 the whole-log line, so both sides must keep the same numbering.
 * The cursor holds references to the lines and the whole, which must outlive the print run.
 */
#include "reports/tally_report.h"

#include <string>

#include "data/app_context.h"
#include "engine/report_run.h"
#include "procedures.h"
#include "runtime/value/format.h"

namespace dt {
namespace {

constexpr const char* kProduct = "D I G T A L L Y";
const std::string kRule(80, '-');

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

}  // namespace

ReportDef tally_report(const TallySpec& spec) {
  ReportDef def{
      .name = "PRINT_TALLY", .file = &AppContext::FINDS, .key = spec.key, .verify = VERIFY_PRINT, .body_length = 53};
  int row[6], whole[6];
  for (int c = 0; c < 6; ++c) {
    row[c] = def.value(cursor_column(c));
    whole[c] = def.value(cursor_column(TallyCursor::kWhole + c));
  }
  const std::string title = std::string("Treasures Tallied By ") + spec.heading;
  def.title = title;
  // The title is centred by its length: a 26-character title starts at 41 - 13 = 28.
  def.heading = SectionBuilder()
                    .text(33, kProduct)
                    .end("\n\r")
                    .text(static_cast<int>(41 - title.size() / 2), title)
                    .end("\n\n\r")
                    .text(1, upper(spec.heading))
                    .text(25, "FINDS")
                    .text(35, "INCHES")
                    .text(46, "TOTAL VALUE")
                    .text(62, "AVERAGE")
                    .text(72, "SHARE")
                    .end("\n\r")
                    .text(1, kRule)
                    .end("\r\n\r")
                    .build();
  // Detail and closing share this layout so their columns line up. One blank column parts
  // neighbouring fields (1-20, 22-29, up to 70-76), and the widths match those used in
  // TallyCursor::format.
  auto line = [](SectionBuilder& b, const int* f) -> SectionBuilder& {
    return b.width(76)
        .field(1, 20, f[0])
        .field(22, 8, f[1])
        .field(31, 10, f[2])
        .field(42, 15, f[3])
        .field(58, 11, f[4])
        .field(70, 7, f[5]);
  };
  SectionBuilder detail;
  def.detail = line(detail, row).end("\r\n\r").build();
  SectionBuilder closing;
  closing.text(1, kRule).end("\n\r");
  def.closing = line(closing, whole).end("\r\n\r").build();
  const int page = def.value(page_number(pic_number(3)));
  def.footer = SectionBuilder().text(37, "PAGE").field(42, 3, page).end("\r\n\r\f\r").build();
  return def;
}

RecordCursor::Read TallyCursor::next(std::string&) {
  if (next_ >= lines_.size()) return Read::End;
  format(lines_[next_++], row_);
  return Read::Record;
}

std::string_view TallyCursor::column(int column) {
  if (column >= kWhole) {
    // Formatted at the first request and then kept; an empty first cell means not done yet.
    if (whole_row_[0].empty()) format(whole_, whole_row_);
    return whole_row_[static_cast<std::size_t>(column - kWhole) % 6];
  }
  return row_[static_cast<std::size_t>(column) % 6];
}

void TallyCursor::format(const TallyLine& l, std::string* out) const {
  // A line with fewer than two sums prints zeros for those it lacks.
  const std::int64_t inches = l.sums.empty() ? 0 : l.sums[0], value = l.sums.size() > 1 ? l.sums[1] : 0;
  out[0] = l.group;
  out[1] = format_grouped(l.count, 8, 8);
  out[2] = format_grouped(inches, 10, 9);
  out[3] = format_money(value, 15, 9, true, sign_);
  out[4] = format_money(tally_average(l), 11, 6, true, sign_);
  const std::string s = tally_share(l, whole_) + "%";
  // Pads on the left to seven characters; the size test keeps the unsigned subtraction from
  // wrapping on longer text.
  out[5] = std::string(s.size() < 7 ? 7 - s.size() : 0, ' ') + s;
}

void PRINT_TALLY(AppContext& ctx, const TallySpec& spec, const std::vector<TallyLine>& lines, const TallyLine& whole) {
  TallyCursor rows(lines, whole, ctx.style.money_sign);
  print_report(ctx, tally_report(spec), rows);
}

}  // namespace dt
