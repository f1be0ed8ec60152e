/*
 * Redraws a one-line text bar in place by returning to the start of the line; whether to draw is
 * decided once, in the constructor.
 */
#include "cli/progress.h"

#include <unistd.h>

namespace dt::cli {
namespace {
constexpr int kWidth = 30;
}

Progress::Progress(std::FILE* err, std::string label, long long total, long long large_from)
    : err_(err), label_(std::move(label)), total_(total), shown_(total >= large_from && isatty(fileno(err)) != 0) {
  update(0);
}

Progress::~Progress() {
  if (!shown_) return;
  // Past the label and the bar come 8 characters, such as " [", "] " and "100%", so 10 blanks
  // cover them.
  std::fprintf(err_, "\r%*s\r", static_cast<int>(label_.size()) + kWidth + 10, "");
  std::fflush(err_);
}

void Progress::update(long long done) {
  if (!shown_ || total_ <= 0) return;
  if (done > total_) done = total_;
  const int mille = static_cast<int>(done * 1000 / total_);
  // Output happens only when the per mille figure moves; drawn_ starts at -1, so 0 is drawn too.
  if (mille == drawn_) return;
  drawn_ = mille;
  // At 455 per mille: 13 marks, 17 blanks, 45%.
  const int filled = mille * kWidth / 1000;
  std::fprintf(err_, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled, "##############################", kWidth - filled,
               "", mille / 10);
  std::fflush(err_);
}

}  // namespace dt::cli
