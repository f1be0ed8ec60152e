#pragma once
// PRINT_TALLY: a tally printed with the page rules of every report, through the printer
// check and the printer sink: heading, one line per group in the order shown, the whole-log
// line, page numbers in the footer.
#include <vector>

#include "engine/report.h"
#include "engine/tally.h"

namespace dt {

struct AppContext;

ReportDef tally_report(const TallySpec& spec);
// The rows of a tally as the report's cursor hands them out.
class TallyCursor final : public RecordCursor {
 public:
  TallyCursor(const std::vector<TallyLine>& lines, const TallyLine& whole, char money_sign = '$')
      : lines_(lines), whole_(whole), sign_(money_sign) {}
  std::int64_t current() override { return 0; }
  void rewind() override { next_ = 0; }
  Read next(std::string& error) override;
  void restore(std::int64_t) override {}
  std::string_view column(int column) override;

  // Columns: 0 group, 1 finds, 2 inches, 3 total value, 4 average, 5 share; the whole-log
  // line's are 10 to 15.
  static constexpr int kWhole = 10;

 private:
  void format(const TallyLine& l, std::string* out) const;
  const std::vector<TallyLine>& lines_;
  const TallyLine& whole_;
  char sign_;
  std::size_t next_ = 0;
  std::string row_[6], whole_row_[6];
};

void PRINT_TALLY(AppContext& ctx, const TallySpec& spec, const std::vector<TallyLine>& lines, const TallyLine& whole);

}  // namespace dt
