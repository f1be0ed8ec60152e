#pragma once
// A made-up find log that looks like a real user's: thirty years of finds entered mostly in
// date order, some entered late, some in slots freed by deletions; a few hundred locations,
// items and detectors picked with a few favourites far ahead of the rest; a note on about
// 30% of the finds, one to four lines of the 4 by 25 text box. A fixed seed, so every run
// and every engine gets the same log, find by find, without holding it in memory.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/records.h"

namespace bench {

// 1 January 1995 .. 31 December 2024 (1 January 1990 is day 69035).
inline constexpr std::int32_t kFirstDay = 70861;
inline constexpr std::int32_t kDays = 10958;
// Bump when the log changes, so cached files are built again.
inline constexpr int kLogVersion = 1;

inline std::vector<std::string> combine(std::initializer_list<const char*> a, std::initializer_list<const char*> b,
                                        std::size_t width) {
  std::vector<std::string> out;
  for (const char* x : a)
    for (const char* y : b) {
      std::string s = std::string(x) + " " + y;
      if (s.size() <= width) out.push_back(s);
    }
  return out;
}

inline const std::vector<std::string>& locations() {
  static const std::vector<std::string> v =
      combine({"Old", "North", "South", "East", "West", "Upper", "Lower", "Big",  "Little", "New", "Mill",
               "Red", "Oak",   "Cedar", "Pine", "Elm",  "Fox",   "Deer",  "Bear", "Shady",  "Dry"},
              {"Mill", "Creek", "Beach", "Park", "Farm", "Field", "Church", "School", "Grove", "Ford", "Orchard",
               "Bridge", "Pond", "Hill", "Fairground"},
              15);
  return v;
}
inline const std::vector<std::string>& items() {
  static const std::vector<std::string> v = combine(
      {"Wheat",  "Indian Head", "Silver", "Gold", "Brass", "Copper", "Lead", "Iron", "Pewter",    "Steel",
       "Bronze", "Zinc",        "Nickel", "Old",  "Tiny",  "Bent",   "1943", "1909", "Civil War", "Victorian"},
      {"Penny",       "Dime",    "Ring",  "Button", "Buckle", "Token",   "Quarter", "Relic", "Pull Tab", "Key",
       "Musket Ball", "Thimble", "Medal", "Spoon",  "Coin",   "Earring", "Cross",   "Bell",  "Toy",      "Half Dime"},
      20);
  return v;
}
inline const std::vector<std::string>& detectors() {
  static const std::vector<std::string> v = combine(
      {"Hilltop", "Ridge Runner", "Creek", "Prospector", "Summit", "Delta", "Apex", "Falcon", "Coyote", "Badger"},
      {"Scout 2", "X5",     "Pro",   "250",   "Ace",     "Max", "Deep 8",  "Edge", "Quest",  "Pulse",
       "Gold",    "Ranger", "Eagle", "Sport", "Classic", "Sea", "Mark II", "Plus", "Hunter", "Mini"},
      20);
  return v;
}

// Depths the user keeps in DEPTH.DAT.
inline constexpr int kMaxDepth = 36;

class UserLog {
 public:
  // sites > 0: that many locations ("Site 00001" ...) in place of the few hundred.
  explicit UserLog(long n, std::size_t sites = 0) : n_(n), rng_(20260101) {
    for (std::size_t i = 0; i < sites; ++i) {
      std::string name = std::to_string(i + 1);
      sites_.push_back("Site " + std::string(name.size() < 5 ? 5 - name.size() : 0, '0') + name);
    }
    zipf(loc_cdf_, sites_.empty() ? locations().size() : sites_.size());
    zipf(item_cdf_, items().size());
    zipf(det_cdf_, detectors().size());
  }

  // The next find in record-number order; false after the last. Record numbers skip the
  // slots of deletions not yet reused (about one in a thousand): they are free slots.
  bool next(std::int64_t& recno, dt::FinRecord& f) {
    if (entry_ >= n_) return false;
    ++entry_;
    if (uniform() < 0.001) ++recno_;  // a deleted find whose slot is still free
    recno = ++recno_;
    const double u = uniform();
    std::int32_t day;
    if (u < 0.03) {
      // a slot freed by a deletion and taken by a find entered any time later
      day = base_day(entry_ + static_cast<long>(uniform() * static_cast<double>(n_ - entry_)));
    } else if (u < 0.11) {
      // entered late: a find from up to two years back
      day = base_day(entry_) - static_cast<std::int32_t>(uniform() * 730);
      if (day < kFirstDay) day = base_day(entry_) + static_cast<std::int32_t>(uniform() * 5);
    } else {
      day = base_day(entry_) + static_cast<std::int32_t>(uniform() * 5);
    }
    f.DATE = std::clamp(day, kFirstDay, kFirstDay + kDays - 1);
    f.LOCATION = (sites_.empty() ? locations() : sites_)[pick(loc_cdf_)];
    f.FIND = items()[pick(item_cdf_)];
    f.DETECTOR = detectors()[pick(det_cdf_)];
    const double d = uniform();
    f.DEPTH.set_scaled(d < 0.85 ? 1 + static_cast<long>(uniform() * 10) : 1 + static_cast<long>(uniform() * kMaxDepth));
    const double v = uniform();
    long cents;
    if (v < 0.55) cents = static_cast<long>(uniform() * 100);
    else if (v < 0.90) cents = 100 + static_cast<long>(uniform() * 4900);
    else if (v < 0.99) cents = 5000 + static_cast<long>(uniform() * 45000);
    else cents = 50000 + static_cast<long>(uniform() * 450000);
    f.VALUE.set_scaled(cents);
    note(f);
    return true;
  }

  const std::vector<std::string>& location_list() const { return sites_.empty() ? locations() : sites_; }

  // Free slots left behind: every record number below the last one that next() skipped.
  std::int64_t last_recno() const { return recno_; }

 private:
  std::int32_t base_day(long entry) const {
    return kFirstDay + static_cast<std::int32_t>(static_cast<double>(entry - 1) * kDays / static_cast<double>(n_));
  }
  double uniform() { return static_cast<double>(rng_()) / 4294967296.0; }
  static void zipf(std::vector<double>& cdf, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) cdf.push_back(sum += 1.0 / std::pow(static_cast<double>(i + 1), 0.9));
    for (double& c : cdf) c /= sum;
  }
  std::size_t pick(const std::vector<double>& cdf) {
    const double u = uniform();
    const auto it = std::upper_bound(cdf.begin(), cdf.end(), u);
    return std::min(static_cast<std::size_t>(it - cdf.begin()), cdf.size() - 1);
  }
  // The memo as the form's text box stores it: lines at 25-character steps, each but the
  // last padded with spaces, the trailing blanks of the whole dropped.
  void note(dt::FinRecord& f) {
    static const char* words[] = {"found", "near",  "the",   "old",  "oak",    "fence", "line",     "by",
                                  "path",  "after", "rain",  "deep", "signal", "iffy",  "tone",     "dug",
                                  "with",  "Bill",  "plug",  "clay", "rocky",  "soil",  "corroded", "cleaned",
                                  "up",    "nice",  "dated", "worn", "edge",   "under", "roots",    "two",
                                  "feet",  "from",  "stump", "gate", "post",   "in",    "creek"};
    char box[101];
    std::memset(box, ' ', 100);
    box[100] = 0;
    if (uniform() < 0.30) {
      const double u = uniform();
      const int lines = u < 0.4 ? 1 : u < 0.7 ? 2 : u < 0.9 ? 3 : 4;
      for (int l = 0; l < lines; ++l) {
        const std::size_t want = 8 + static_cast<std::size_t>(uniform() * 18);  // 8..25 characters
        std::string line;
        while (true) {
          const std::string w = words[rng_() % std::size(words)];
          if (line.size() + (line.empty() ? 0 : 1) + w.size() > std::min<std::size_t>(want, 25)) break;
          line += (line.empty() ? "" : " ") + w;
        }
        if (line.empty()) line = "found";
        if (l == 0) line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        std::memcpy(box + 25 * l, line.data(), line.size());
      }
    }
    f.NOTES = box;
  }

  long n_;
  long entry_ = 0;
  std::int64_t recno_ = 0;
  std::mt19937 rng_;
  std::vector<double> loc_cdf_, item_cdf_, det_cdf_;
  std::vector<std::string> sites_;
};

}  // namespace bench
