#pragma once
// Tallies: a file's records grouped by the first key component of a browse, with count,
// sums, average and share, read from the per-group totals the store keeps with every write.
// The browse engine shows them as more rows of its table (Ctrl+T); `digtally tally` prints
// them.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/layout.h"

namespace dt {

class RecordFile;
class Store;

enum class TallyShow {
  Text,    // the text of the group's first record in key order
  Number,  // the number itself
  Year,    // the years of the kept months
  Month,   // a kept month as "Jan 1995"
  Band,    // the value bands
};

struct TallySpec {
  const char* name;   // the command line's name ("location")
  const char* tally;  // the layout's kept tally ("LOCATION", "MONTH")
  const char* field;  // the browse key's first component
  const KeyDef* key;  // that key: a group's first record, and where Enter lands
  TallyShow show;
  const char* heading;               // the group column's heading
  const TallySpec* drill = nullptr;  // Enter on a group opens this tally of it (years: months)
};

struct TallyLine {
  std::string group;           // as shown
  FieldValue first;            // the key value at which the group's records start
  int year = 0;                // a year's own number (to open its months)
  std::int64_t number = 0;     // what a typed number finds: year, month, depth, band's dollars
  bool label_pending = false;  // a text group still shows its kept text, not its first find's
  std::int64_t count = 0;
  std::vector<std::int64_t> sums;  // the kept sums (finds: inches, value in cents)
};

struct TallyTable {
  std::vector<TallyLine> lines;  // in group order
  TallyLine whole;               // the whole file: the browse's totals
  int code = 0;                  // the store's code when a read failed
};

// The groups of `spec`; `year` keeps only that year's months. Without labels a text group
// shows its kept text until tally_label() (one seek per group: the screen asks for the rows
// it shows). The file's record buffer is left cleared.
TallyTable read_tally(Store& store, RecordFile& file, void* buffer, const TallySpec& spec,
                      std::optional<int> year = std::nullopt, bool with_labels = true);
// The value bands ("$0-0.99", ...) with the user's money sign.
void band_signs(TallyTable& table, const TallySpec& spec, char money_sign);
// Gives a text group the text of its first record in key order.
void tally_label(Store& store, RecordFile& file, void* buffer, const TallySpec& spec, TallyLine& line);

enum class TallyOrder { Group, Value, Count };
void order_tally(std::vector<TallyLine>& lines, TallyOrder order);
// The same as positions into lines (group order: 0, 1, 2 ...), leaving the lines in place.
std::vector<std::size_t> tally_order(const std::vector<TallyLine>& lines, TallyOrder order);

// The group a typed locator text lands on, in group order: the first whose text (or number)
// is at or after it; a typed amount lands on the value band that holds it.
std::size_t tally_locate(const std::vector<TallyLine>& lines, const TallySpec& spec, const std::string& typed);

// Share of the largest group's value, in half cells of a bar `cells` wide.
int tally_bar_halves(const TallyLine& line, std::int64_t largest, int cells);
void tally_add(TallyLine& to, const TallyLine& from);  // count and sums
std::int64_t tally_largest(const std::vector<TallyLine>& lines);
std::int64_t tally_average(const TallyLine& line);  // cents per record, 0 for none
// The line's share of the whole's value in percent with one place ("12.5"), "0.0" for none.
std::string tally_share(const TallyLine& line, const TallyLine& whole);

// The same from groups read otherwise (a tally of some of the records): rows in group order,
// `whole` their totals.
TallyTable tally_from_rows(Store& store, RecordFile& file, void* buffer, const TallySpec& spec,
                           const std::vector<TallyRow>& rows, const Totals& whole,
                           std::optional<int> year = std::nullopt, bool with_labels = true);

// The sums a finds tally keeps: inches dug, and value in cents.
std::int64_t tally_inches(const TallyLine& line);
std::int64_t tally_value(const TallyLine& line);

}  // namespace dt
