#pragma once
// The browse engine: one implementation of the page table, the page operations, the
// locator with its type-ahead wait, the running totals, select mode and the key table.
// Every browse and pick-list of the program is a BrowseDef constant run by run_browse():
//
//   constexpr BrowseColumn kCols[] = {{"DATE", 2, pic_date()}, {"LOCATION", 11, pic_text(15)}};
//   const BrowseDef SHO_DATE_DEF{.file = &AppContext::FINDS, .key = &FIN_BY_DATE, .screen = &kScreen,
//                                .columns = kCols, .locator = {LocatorKind::Date, 4, 52, 8},
//                                .totals = kTotals, .form = &UPD_FINDS};
//   void SHO_DATE(AppContext& ctx) { run_browse(ctx, SHO_DATE_DEF); }
//
// The screen gives the frame, the texts, the two zero-width guards (fields 1 and 2) and the
// point bar (the table field); the engine draws the rows, the locator text and the totals
// itself from the columns and positions below, so the screen opens with no variables.
// Rows per page and the scrolling rectangle are the point bar's occurrences and width.
#include <span>
#include <vector>

#include "engine/tally.h"
#include "runtime/screen/screen_def.h"

namespace dt {

struct AppContext;
class RecordFile;
struct KeyDef;

// One column of the table: a field of the record, shown at `col` of every row.
struct BrowseColumn {
  const char* field;  // label of the record field
  int col;            // window column
  Picture pic;        // Text, Date, Number, Money or Phone
};

// How the typed locator text becomes the value of the key's first component.
enum class LocatorKind {
  None,    // no locator: keys go straight to the key table
  Text,    // the text without trailing blanks
  Date,    // read as a date in the date display format
  Number,  // the text read as a number (scaled to the field's decimals)
};

struct BrowseLocator {
  LocatorKind kind = LocatorKind::None;
  int row = 0, col = 0;  // window position of the locator field
  int width = 0;         // characters typed at most; also the field's width
};

// A running total over the whole file shown at (row, col): the count of records when
// `field` is null, else the sum of that number field.
struct BrowseTotal {
  const char* field;
  int row, col;
  Picture pic;  // ZeroFilled, Grouped or Money
};

// The tally (Ctrl+T, F3): the log grouped by the browse's first key component, shown as more
// rows of the same table on a screen of its own; Enter puts the browse on a group's first
// entry. The screen gives the frame, headings and hints, one guard and the point bar; the
// engine draws the title, the rows, the whole-file row (row 23) and the locator (row 4).
struct BrowseTally {
  const TallySpec* spec = nullptr;  // none: Ctrl+T does nothing
  const ScreenDef* screen = nullptr;
  const ScreenDef* drill_screen = nullptr;  // a tally whose Enter opens another (years); none: screen
  // Ctrl+P: prints the rows as shown (in their order) and the whole-file row.
  void (*print)(AppContext&, const TallySpec&, const std::vector<TallyLine>&, const TallyLine& whole) = nullptr;
};

struct BrowseDef {
  RecordFile AppContext::*file;  // read into the file's own record buffer
  const KeyDef* key;
  const ScreenDef* screen;
  std::span<const BrowseColumn> columns;
  BrowseLocator locator = {};
  std::span<const BrowseTotal> totals = {};  // empty: no totals pass
  void (*form)(AppContext&) = nullptr;       // called with ACTION_CODE Add, Change, Delete
  void (*print)(AppContext&) = nullptr;      // Ctrl+P, when set
  // Select mode: what an add form starts with (the value the caller looked up), after the
  // buffer is cleared.
  void (*prefill)(AppContext&) = nullptr;
  // Ctrl+F (F4), when set: the text search, called with ACTION_CODE 4; when it returns 0 the
  // browse goes to the record it left current.
  void (*search)(AppContext&) = nullptr;
  // A list of search results: its totals are counted after the first page shows, and again
  // after every write (a written record may no longer match); a list that runs empty closes
  // instead of asking for a record.
  bool results = false;
  BrowseTally tally = {};
  // F5, when set: the map, called with the highlighted record in the buffer (none: cleared).
  void (*map)(AppContext&) = nullptr;
  // F7, when set: the photos of the highlighted record, called with it in the buffer.
  void (*photos)(AppContext&) = nullptr;
};

// Runs the browse until the user leaves it. ACTION_CODE Lookup on entry is select mode: Enter on
// a row returns with ACTION_CODE Done and that record in the file's buffer. Otherwise
// ACTION_CODE is returned as it came.
void run_browse(AppContext& ctx, const BrowseDef& def);

}  // namespace dt
