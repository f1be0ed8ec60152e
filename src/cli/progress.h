#pragma once
// A progress bar on standard error, drawn only when it is a terminal and the work is large
// enough to wait for; otherwise nothing at all, so scripts and logs stay clean.
#include <cstdio>
#include <string>

namespace dt::cli {

class Progress {
 public:
  // `total` in whatever unit update() counts (records, bytes); below `large_from` no bar.
  Progress(std::FILE* err, std::string label, long long total, long long large_from);
  ~Progress();  // wipes the bar
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void update(long long done);
  bool shown() const { return shown_; }

 private:
  std::FILE* err_;
  std::string label_;
  long long total_;
  bool shown_;
  int drawn_ = -1;  // per mille last drawn
};

}  // namespace dt::cli
