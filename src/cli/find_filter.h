#pragma once
// --since, --until and --location of export, search and tally: which finds a pass visits. The
// pass seeks through the key that orders what it wants (the date key from the first day, the
// location key at the location), so nothing is read whole and a narrow range reads little.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "data/app_context.h"

namespace CLI {
class App;
}

namespace dt::cli {

struct FindRange {  // as typed
  std::string since, until, location;
};

// Declares the three options on a command.
void add_find_range(CLI::App& sub, FindRange& range);

struct FindFilter {
  std::int32_t since = 0, until = 0;  // day numbers; 0: open
  std::string location;               // code page 437, trailing blanks off; empty: any
  bool any() const { return since || until || !location.empty(); }
  bool matches(const FinRecord& r) const;
};

// The range read (dates in ISO or the form's order, the location as UTF-8); nullopt after
// naming what is wrong on err for `command`.
std::optional<FindFilter> read_find_range(const FindRange& range, const char* command, std::FILE* err);

// A pass over the finds the filter keeps, in `key` order (the file open): next() reads the
// next one into the buffer until it returns false; then code() is the store's error, or 0 at
// the end.
class FindPass {
 public:
  FindPass(Store& store, RecordFile& file, FinRecord& buffer, const FindFilter& filter, const KeyDef& key);
  bool next();
  int code() const { return code_; }

 private:
  bool past_end() const;  // the seek's range is over

  Store& store_;
  RecordFile& file_;
  FinRecord& buf_;
  const FindFilter& filter_;
  const KeyDef* seek_ = nullptr;  // the key positioned on (null: a whole pass, filtered)
  bool date_ordered_ = false;     // what the pass reads comes in date order
  int code_ = 0;
};

}  // namespace dt::cli
