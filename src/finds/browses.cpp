// The six finds browses: the same engine over the six keys of FINDS.DAT, differing only in
// their screens, columns, locators and totals.
#include "finds/browses.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "data/app_context.h"
#include "data/layouts.h"
#include "engine/map_screen.h"
#include "engine/photo_window.h"
#include "engine/search.h"
#include "finds/tallies.h"
#include "procedures.h"
#include "reports/tally_report.h"
#include "runtime/geo/position.h"

namespace dt {
namespace {

// Text attributes as on a PC screen: the high hex digit is the background, the low one the
// foreground. 0x1B is light cyan on the same blue as the windows' own 0x1F, so cyan words change
// only the colour of the letters.
constexpr int kCyan = 0x1B;
// Black on light grey, for the area behind the rows.
constexpr int kGrey = 0x70;

// --- SHO_DATE: the count box and a single line above the hints ------------------------------

constexpr Element kDateEls[] = {
    box(1, 1, 25, 80),
    box(1, 60, 4, 21),
    text(1, 60, "\xCB"),  // the count box joins the frame
    text(4, 80, "\xB9"),
    hline(6, 1, 80, Line::Double),
    hline(22, 1, 80, Line::Single),
    text(22, 42, "\xC2"),
    text(23, 42, "\xB3"),
    text(24, 42, "\xB3"),
    text(25, 42, "\xCF"),
    fill(6, 2, 17, 78, kGrey),
    fill(4, 22, 1, 38, kCyan),
    text(2, 27, "Show Treasures Found By Date"),
    text(2, 62, "Number of Entries"),
    text(4, 22, "Search for Item by Date Found", kCyan),
    text(4, 51, ":", kCyan),
    text(5, 2, "Date"),
    text(5, 11, "Location"),
    text(5, 27, "Item"),
    text(5, 48, "Detector"),
    text(5, 67, "Depth"),
    text(5, 75, "Value"),
    text(23, 3, "INS").for_key(key::Ins),
    text(23, 6, " to Add", kCyan).for_key(key::Ins),
    text(23, 24, "ENTER").for_key(key::Enter),
    text(23, 29, " to Change", kCyan).for_key(key::Enter),
    text(23, 47, "Total Inches Dug"),
    text(24, 3, "DEL").for_key(key::Del),
    text(24, 6, " to Delete", kCyan).for_key(key::Del),
    text(24, 20, "ESC").for_key(key::Esc),
    text(24, 24, "to EXIT or Go Back", kCyan).for_key(key::Esc),
    text(24, 47, "Total Value"),
    guard(24, 79),
    guard(24, 79),
    point_bar(7, 2, 78, 15),
};
// The window takes the full 25 by 80 screen. The 15 rows of the point bar run from 7 to 21,
// between the rules on 6 and 22, which leaves 23 and 24 for the hints and totals.
constexpr ScreenDef kDateScreen = window(25, 80, 0x1F, kDateEls).at(1, 1).with_help("MASTER");

// --- the results of a search: the browse by date's look, its own texts -----------------------

// The texts of a list of some of the finds: a search's results, a map cell's finds.
struct ListTexts {
  // A view, not a copy: give it a string literal, since the screens built from it are constants
  // that last for the whole run.
  std::string_view title;
  // Centres the title by a figure worked out beforehand: the 22 letters of the search's title from
  // column 30 end at 51, with 29 columns free on both sides. A title must also clear the
  // Ctrl+Enter hint, which ends at 22, and the count box, which starts at 60.
  int title_col;
  // These follow directly on the key names, so they begin with a blank of their own: ENTER fills
  // columns 16 to 20 and its words start at 21.
  std::string_view enter, esc;
};

// Keep the 37 in step with the entries below. One entry too many does not compile, but one too few
// can be filled up silently with a default element.
constexpr std::array<Element, 37> list_els(ListTexts t) {
  return {{box(1, 1, 25, 80),
           box(1, 60, 4, 21),
           text(1, 60, "\xCB"),
           text(4, 80, "\xB9"),
           hline(6, 1, 80, Line::Double),
           hline(22, 1, 80, Line::Single),
           text(22, 42, "\xC2"),
           text(23, 42, "\xB3"),
           text(24, 42, "\xB3"),
           text(25, 42, "\xCF"),
           fill(6, 2, 17, 78, kGrey),
           fill(4, 22, 1, 38, kCyan),
           text(2, 3, "CTRL ENTER").for_key(key::CtrlEnter),
           text(2, 13, " to Change", kCyan).for_key(key::CtrlEnter),
           text(2, t.title_col, t.title),
           text(2, 64, "Number Found"),
           text(4, 30, "Go to Date Found", kCyan),
           text(4, 51, ":", kCyan),
           text(5, 2, "Date"),
           text(5, 11, "Location"),
           text(5, 27, "Item"),
           text(5, 48, "Detector"),
           text(5, 67, "Depth"),
           text(5, 75, "Value"),
           text(23, 3, "INS").for_key(key::Ins),
           text(23, 6, " to Add", kCyan).for_key(key::Ins),
           text(23, 16, "ENTER").for_key(key::Enter),
           text(23, 21, t.enter, kCyan).for_key(key::Enter),
           text(23, 47, "Total Inches Dug"),
           text(24, 3, "DEL").for_key(key::Del),
           text(24, 6, " to Delete", kCyan).for_key(key::Del),
           text(24, 18, "ESC").for_key(key::Esc),
           text(24, 21, t.esc, kCyan).for_key(key::Esc),
           text(24, 47, "Total Value"),
           guard(24, 79),
           guard(24, 79),
           point_bar(7, 2, 78, 15)}};
}
// In this list Enter takes the find back to the browse, so changing it is left to Ctrl+Enter,
// whose hint stands at the top left.
constexpr auto kResultEls = list_els({"Search Results By Date", 30, " to Show in Browse", " to Change the Words"});
constexpr ScreenDef kResultScreen = window(25, 80, 0x1F, kResultEls).at(1, 1).with_help("SEARCH");
// The 27 letters of this title from column 27 end at 53, which centres it to within one column.
constexpr auto kCellEls = list_els({"The Finds of the Map's Cell", 27, " to Change", " to Go Back to the Map"});
constexpr ScreenDef kCellScreen = window(25, 80, 0x1F, kCellEls).at(1, 1).with_help("MAP");

// --- the five variants: one layout with their own texts and columns --------------------------

// Window columns of the six fields: the headings of a variant, the columns of a table.
struct FieldColumns {
  // Headings and columns are kept apart because a heading need not start where its figures do.
  // "Depth" at 67 to 71 stands over a two-digit number at 69, and "Value" at 75 ends at 79
  // together with an amount that starts at 72.
  int date, location, find, detector, depth, value;
};

// The figures depend on one another and on the lengths of the texts, and nothing checks them.
// Change a text and the columns after it must be worked out again.
struct Variant {
  std::string_view title;
  int title_col;
  std::string_view prompt;
  // The field starts right after the colon, at colon_col + 1. Its column and width are repeated in
  // the locator of the matching browse, and the two must agree, or typing would land outside the
  // cyan strip.
  int prompt_col, colon_col, field_col, field_width;
  FieldColumns heading;
  // change_col is enter_col + 5, the length of ENTER, as its words bring their own blank. exit_col
  // is esc_col + 4, because exit_text has none and the gap must come from the column.
  int enter_col, change_col, esc_col, exit_col;
  std::string_view exit_text;
  // Both total labels start here. The longer one, "Total Inches Dug", takes 16 columns, so the
  // amounts in the matching totals stand at label_col + 17.
  int label_col;
  // The upright line between hints and totals. In the five variants it comes right after
  // exit_text: 18 letters from column 23 end at 40, and the line is at 41. A longer text would run
  // into it.
  int divider_col;
  int grey_width;  // from column 2
};

// Only texts and columns vary; the rows are fixed here, so the five screens keep the same frame,
// bar and hint lines. The 31 must match the number of entries, as in list_els.
constexpr std::array<Element, 31> variant_elements(const Variant& v) {
  return {
      box(1, 1, 25, 80),
      hline(6, 1, 80, Line::Double),
      hline(22, 1, 80, Line::Double),
      text(22, v.divider_col, "\xCB"),
      text(23, v.divider_col, "\xBA"),
      text(24, v.divider_col, "\xBA"),
      text(25, v.divider_col, "\xCA"),
      fill(6, 2, 17, v.grey_width, kGrey),
      text(2, v.title_col, v.title),
      text(4, v.prompt_col, v.prompt, kCyan),
      text(4, v.colon_col, ":", kCyan),
      fill(4, v.field_col, 1, v.field_width, kCyan),
      text(5, v.heading.date, "Date"),
      text(5, v.heading.location, "Location"),
      text(5, v.heading.find, "Item"),
      text(5, v.heading.detector, "Detector"),
      text(5, v.heading.depth, "Depth"),
      text(5, v.heading.value, "Value"),
      text(23, 3, "INS").for_key(key::Ins),
      text(23, 6, " to Add").for_key(key::Ins),
      text(23, v.enter_col, "ENTER").for_key(key::Enter),
      text(23, v.change_col, " to Change").for_key(key::Enter),
      text(23, v.label_col, "Total Inches Dug"),
      text(24, 3, "DEL").for_key(key::Del),
      text(24, 6, " to Delete").for_key(key::Del),
      text(24, v.esc_col, "ESC").for_key(key::Esc),
      text(24, v.exit_col, v.exit_text, kCyan).for_key(key::Esc),
      text(24, v.label_col, "Total Value"),
      guard(24, 79),
      guard(24, 79),
      point_bar(7, 2, 78, 15),
  };
}

// The initializers must follow the order of the fields in Variant, or this does not compile. A
// figure left out would become 0, which is no column of the window.
constexpr auto kLocationEls =
    variant_elements({.title = "Show Treasures Found By Location",
                      .title_col = 25,
                      .prompt = "Search for LOCATION",
                      .prompt_col = 24,
                      .colon_col = 43,
                      .field_col = 44,
                      .field_width = 15,
                      .heading = {.date = 18, .location = 2, .find = 27, .detector = 48, .depth = 67, .value = 75},
                      .enter_col = 24,
                      .change_col = 29,
                      .esc_col = 19,
                      .exit_col = 23,
                      .exit_text = "to EXIT or Go Back",
                      .label_col = 44,
                      .divider_col = 41,
                      .grey_width = 78});
// "Item" is the screen's word for the FIND field, here moved to the front. The prompt's 15 letters
// from column 23 end at 37, the colon is at 38 and the field at 39.
constexpr auto kFindEls =
    variant_elements({.title = "Show Treasures Found By Item",
                      .title_col = 27,
                      .prompt = "Search for ITEM",
                      .prompt_col = 23,
                      .colon_col = 38,
                      .field_col = 39,
                      .field_width = 20,
                      .heading = {.date = 23, .location = 32, .find = 2, .detector = 48, .depth = 67, .value = 75},
                      .enter_col = 23,
                      .change_col = 28,
                      .esc_col = 18,
                      .exit_col = 22,
                      .exit_text = "to EXIT or Go Back",
                      .label_col = 44,
                      .divider_col = 40,
                      .grey_width = 78});
// The detector takes the front place, and the item goes to the detector's usual one at 48. Both
// are 20 wide, so the other columns are those of the browse by item.
constexpr auto kDetectorEls =
    variant_elements({.title = "Show Treasures Found By Detector Used",
                      .title_col = 23,
                      .prompt = "Search by DETECTOR Used",
                      .prompt_col = 19,
                      .colon_col = 42,
                      .field_col = 43,
                      .field_width = 20,
                      .heading = {.date = 23, .location = 32, .find = 48, .detector = 2, .depth = 67, .value = 75},
                      .enter_col = 22,
                      .change_col = 27,
                      .esc_col = 18,
                      .exit_col = 22,
                      .exit_text = "to Exit or Go Back",
                      .label_col = 46,
                      .divider_col = 40,
                      .grey_width = 78});
// "Depth" needs columns 2 to 6 though its numbers fill only 2 and 3, so "Date" cannot stand over
// the start of the dates at 5. It is set at 9 and ends with them at 12.
constexpr auto kDepthEls =
    variant_elements({.title = "Show Treasures Found By Depth",
                      .title_col = 27,
                      .prompt = "Search for Items by DEPTH",
                      .prompt_col = 27,
                      .colon_col = 53,
                      .field_col = 54,
                      .field_width = 2,
                      .heading = {.date = 9, .location = 14, .find = 30, .detector = 51, .depth = 2, .value = 72},
                      .enter_col = 22,
                      .change_col = 27,
                      .esc_col = 18,
                      .exit_col = 22,
                      .exit_text = "to Exit or Go Back",
                      .label_col = 46,
                      .divider_col = 40,
                      .grey_width = 79});
// The amounts come first here, so the depth moves to the far right: its heading fills 75 to 79 and
// its two digits stand under the end of it, at 78.
constexpr auto kValueEls =
    variant_elements({.title = "Show Treasures Listed By Value",
                      .title_col = 26,
                      .prompt = "Search for Item based on VALUE",
                      .prompt_col = 21,
                      .colon_col = 52,
                      .field_col = 53,
                      .field_width = 8,
                      .heading = {.date = 11, .location = 20, .find = 36, .detector = 57, .depth = 75, .value = 2},
                      .enter_col = 22,
                      .change_col = 27,
                      .esc_col = 19,
                      .exit_col = 23,
                      .exit_text = "to Exit or Go Back",
                      .label_col = 47,
                      .divider_col = 41,
                      .grey_width = 78});

// A span does not own its elements, so pass a named array that lasts as long as the screen, not
// the direct result of variant_elements.
constexpr ScreenDef variant_screen(std::span<const Element> els) {
  return window(25, 80, 0x1F, els).at(1, 1).with_help("MASTER");
}
constexpr ScreenDef kLocationScreen = variant_screen(kLocationEls);
constexpr ScreenDef kFindScreen = variant_screen(kFindEls);
constexpr ScreenDef kDetectorScreen = variant_screen(kDetectorEls);
constexpr ScreenDef kDepthScreen = variant_screen(kDepthEls);
constexpr ScreenDef kValueScreen = variant_screen(kValueEls);

// --- the tally screen, one for the six: the engine draws the title, rows and figures ----------

// The Enter hint names what Enter does: a year's months, or the finds of any other group.
constexpr std::array<Element, 21> tally_els(std::string_view enter_hint) {
  // The hint starts at column 24 and CTRL+P at 40, which gives enter_hint 16 columns with its
  // leading blank. " to Show Months" takes 15. Row 5 is free up to column 24, where the engine
  // draws what depends on the tally.
  return {{
      box(1, 1, 25, 80),
      hline(6, 1, 80, Line::Double),
      hline(22, 1, 80, Line::Double),
      fill(6, 2, 17, 78, kGrey),
      text(4, 3, "Search:", kCyan),
      fill(4, 11, 1, 20, kCyan),
      text(5, 25, "Finds"),
      text(5, 34, "Inches"),
      text(5, 44, "Total Value"),
      text(5, 59, "Average"),
      text(5, 67, "Share"),
      text(24, 3, "TAB").for_key(key::Tab),
      text(24, 6, " to Order", kCyan).for_key(key::Tab),
      text(24, 18, "ENTER").for_key(key::Enter),
      text(24, 23, enter_hint, kCyan).for_key(key::Enter),
      text(24, 40, "CTRL+P").for_key(key::CtrlP),
      text(24, 46, " to Print", kCyan).for_key(key::CtrlP),
      text(24, 58, "ESC").for_key(key::Esc),
      text(24, 61, " to Go Back", kCyan).for_key(key::Esc),
      guard(24, 79),
      point_bar(7, 2, 78, 15),
  }};
}
// Two arrays are needed because the hint is fixed when the elements are built; the layouts are
// otherwise the same.
constexpr auto kTallyEls = tally_els(" to Show Finds");
constexpr auto kYearTallyEls = tally_els(" to Show Months");
constexpr ScreenDef kTallyScreen = window(25, 80, 0x1F, kTallyEls).at(1, 1).with_help("TALLY");
constexpr ScreenDef kYearTallyScreen = window(25, 80, 0x1F, kYearTallyEls).at(1, 1).with_help("TALLY");

// Keeps the address of the spec, so the spec must outlive the browse that holds the result. Both
// screens go into each tally, and nothing here decides which of them is shown.
constexpr BrowseTally tally_of(const TallySpec& spec) {
  return {.spec = &spec, .screen = &kTallyScreen, .drill_screen = &kYearTallyScreen, .print = &PRINT_TALLY};
}

// --- columns: field, column, picture ----------------------------------------------------------

constexpr Picture kDepthPic = pic_number(2);
// Eight columns wide: from 72 it ends at 79, just inside the frame at 80.
constexpr Picture kValuePic = pic_money(8, 4);

// The entries stay in this order for each table; what moves a field on the screen is its column
// number alone.
constexpr std::array<BrowseColumn, 6> columns(const FieldColumns& c) {
  // The fields are named by strings, so the compiler does not notice a misspelt one. The pictures'
  // widths, 15 for the location and 20 for the item and detector, decide how close the next column
  // may come.
  return {{{"DATE", c.date, pic_date()},
           {"LOCATION", c.location, pic_text(15)},
           {"FIND", c.find, pic_text(20)},
           {"DETECTOR", c.detector, pic_text(20)},
           {"DEPTH", c.depth, kDepthPic},
           {"VALUE", c.value, kValuePic}}};
}

// One blank separates neighbours: date 2 to 9, location 11 to 25, item 27 to 46, detector 48 to
// 67, depth 69 and 70, value 72 to 79. The row is full, so widening one field means narrowing
// another.
constexpr auto kDateCols = columns({.date = 2, .location = 11, .find = 27, .detector = 48, .depth = 69, .value = 72});
// The location leads with 2 to 16 and the date follows at 18; from the item at 27 on, the columns
// are those of the browse by date.
constexpr auto kLocationCols =
    columns({.date = 18, .location = 2, .find = 27, .detector = 48, .depth = 69, .value = 72});
// The item fills 2 to 21, the date 23 to 30 and the location 32 to 46, which ends just before the
// detector at 48.
constexpr auto kFindCols = columns({.date = 23, .location = 32, .find = 2, .detector = 48, .depth = 69, .value = 72});
constexpr auto kDetectorCols =
    columns({.date = 23, .location = 32, .find = 48, .detector = 2, .depth = 69, .value = 72});
// The two-digit depth in front moves the date to 5 and the location to 14; the detector then ends
// at 70 and the value keeps its place at 72.
constexpr auto kDepthCols = columns({.date = 5, .location = 14, .find = 30, .detector = 51, .depth = 2, .value = 72});
// The value fills 2 to 9 and pushes the rest to the right, so the detector ends at 76 and the
// depth takes the last two columns, 78 and 79.
constexpr auto kValueCols = columns({.date = 11, .location = 20, .find = 36, .detector = 57, .depth = 78, .value = 2});

// --- totals: the count (SHO_DATE only), total inches and total value ---------------------

constexpr Picture kInchesPic = pic_grouped(15, 12);
// As wide as the inches, so the two totals, which start at the same column, also end together.
constexpr Picture kMoneyPic = pic_money(15, 9, true);

// A null field name makes the entry the count of records instead of a sum. It goes inside the box
// at the top right, so these totals fit only screens with that box: the browse by date, the search
// results and the map cell.
constexpr BrowseTotal kDateTotals[] = {
    {nullptr, 3, 67, pic_zero_filled(7)}, {"DEPTH", 23, 64, kInchesPic}, {"VALUE", 24, 64, kMoneyPic}};
// The inches are the sum of DEPTH. The column must be the screen's label_col + 17, one blank after
// the longer label.
constexpr std::array<BrowseTotal, 2> sums(int col) {
  return {{{"DEPTH", 23, col, kInchesPic}, {"VALUE", 24, col, kMoneyPic}}};
}
// The label is at 44, so the amounts start at 61.
constexpr auto kLocationTotals = sums(61);
constexpr auto kFindTotals = sums(61);
// The labels of this screen and the next are at 46, hence 63.
constexpr auto kDetectorTotals = sums(63);
constexpr auto kDepthTotals = sums(63);
// Label at 47, amounts at 64.
constexpr auto kValueTotals = sums(64);

}  // namespace

// Declared ahead because the browses below need their addresses, while their bodies need
// definitions that in turn point to the result lists further down.
void search_finds(AppContext& ctx);
void map_finds(AppContext& ctx);

// The file is a pointer to a member of AppContext, so a definition belongs to no station and takes
// its file from the context it is run with. The locator's eight columns from 52 end at 59, the
// last column of the cyan strip on row 4.
const BrowseDef SHO_DATE_BROWSE{.file = &AppContext::FINDS,
                                .key = &FIN_BY_DATE,
                                .screen = &kDateScreen,
                                .columns = kDateCols,
                                .locator = {.kind = LocatorKind::Date, .row = 4, .col = 52, .width = 8},
                                .totals = kDateTotals,
                                .form = &UPD_FINDS,
                                .search = &search_finds,
                                .tally = tally_of(TALLY_YEAR),
                                .map = &map_finds,
                                .photos = &run_photo_window};
// Key, first column, locator and tally must all speak of the same field. The locator repeats
// field_col 44 and field_width 15 of the screen, and 15 is also the width of the location's
// picture.
const BrowseDef SHO_LOCATION_BROWSE{.file = &AppContext::FINDS,
                                    .key = &FIN_BY_LOCATION,
                                    .screen = &kLocationScreen,
                                    .columns = kLocationCols,
                                    .locator = {.kind = LocatorKind::Text, .row = 4, .col = 44, .width = 15},
                                    .totals = kLocationTotals,
                                    .form = &UPD_FINDS,
                                    .search = &search_finds,
                                    .tally = tally_of(TALLY_LOCATION),
                                    .map = &map_finds,
                                    .photos = &run_photo_window};
const BrowseDef SHO_FIND_BROWSE{.file = &AppContext::FINDS,
                                .key = &FIN_BY_FIND,
                                .screen = &kFindScreen,
                                .columns = kFindCols,
                                .locator = {.kind = LocatorKind::Text, .row = 4, .col = 39, .width = 20},
                                .totals = kFindTotals,
                                .form = &UPD_FINDS,
                                .search = &search_finds,
                                .tally = tally_of(TALLY_ITEM),
                                .map = &map_finds,
                                .photos = &run_photo_window};
// The locator takes 20 letters, the full width of the detector's picture, at the screen's
// field_col 43.
const BrowseDef SHO_DETECTOR_BROWSE{.file = &AppContext::FINDS,
                                    .key = &FIN_BY_DETECTOR,
                                    .screen = &kDetectorScreen,
                                    .columns = kDetectorCols,
                                    .locator = {.kind = LocatorKind::Text, .row = 4, .col = 43, .width = 20},
                                    .totals = kDetectorTotals,
                                    .form = &UPD_FINDS,
                                    .search = &search_finds,
                                    .tally = tally_of(TALLY_DETECTOR),
                                    .map = &map_finds,
                                    .photos = &run_photo_window};
// A number locator of two digits, as many as the depth's picture has, at the screen's field_col
// 54.
const BrowseDef SHO_DEPTH_BROWSE{.file = &AppContext::FINDS,
                                 .key = &FIN_BY_DEPTH,
                                 .screen = &kDepthScreen,
                                 .columns = kDepthCols,
                                 .locator = {.kind = LocatorKind::Number, .row = 4, .col = 54, .width = 2},
                                 .totals = kDepthTotals,
                                 .form = &UPD_FINDS,
                                 .search = &search_finds,
                                 .tally = tally_of(TALLY_DEPTH),
                                 .map = &map_finds,
                                 .photos = &run_photo_window};
// The locator is as wide as the value's picture, eight columns from the screen's field_col 53.
const BrowseDef SHOW_VALUE_BROWSE{.file = &AppContext::FINDS,
                                  .key = &FIN_BY_VALUE,
                                  .screen = &kValueScreen,
                                  .columns = kValueCols,
                                  .locator = {.kind = LocatorKind::Number, .row = 4, .col = 53, .width = 8},
                                  .totals = kValueTotals,
                                  .form = &UPD_FINDS,
                                  .search = &search_finds,
                                  .tally = tally_of(TALLY_VALUE),
                                  .map = &map_finds,
                                  .photos = &run_photo_window};

// The matches of a search in date order, a find taken with Enter handed back to the browse.
const BrowseDef SEARCH_FINDS_BROWSE{.file = &AppContext::FINDS,
                                    .key = &FIN_BY_DATE,
                                    .screen = &kResultScreen,
                                    .columns = kDateCols,
                                    .locator = {.kind = LocatorKind::Date, .row = 4, .col = 52, .width = 8},
                                    .totals = kDateTotals,
                                    .form = &UPD_FINDS,
                                    .results = true,
                                    .photos = &run_photo_window};
// The finds of one map cell in date order; Enter opens one.
const BrowseDef MAP_CELL_BROWSE{.file = &AppContext::FINDS,
                                .key = &FIN_BY_DATE,
                                .screen = &kCellScreen,
                                .columns = kDateCols,
                                .locator = {.kind = LocatorKind::Date, .row = 4, .col = 52, .width = 8},
                                .totals = kDateTotals,
                                .form = &UPD_FINDS,
                                .results = true,
                                .photos = &run_photo_window};
// The key is the one its result list uses, so the matches are read and shown in the same date
// order. That list sets no search, tally or map, so a search does not open another over itself.
const SearchDef SEARCH_FINDS{.file = &AppContext::FINDS, .key = &FIN_BY_DATE, .results = &SEARCH_FINDS_BROWSE};

void search_finds(AppContext& ctx) { run_search(ctx, SEARCH_FINDS); }

namespace {
// A plain function, so that its address fits in the map's definition; it hands the point on with
// the latitude first.
std::string grid_of(MapPoint p) { return geo::grid_text({p.lat, p.lon}); }
}  // namespace

// The cell's list sets no map of its own, so the chain from browse to map to list ends there.
const MapDef MAP_FINDS{.file = &AppContext::FINDS, .list = &MAP_CELL_BROWSE, .grid_text = &grid_of};

// Opens the map at the find now in the record buffer, so the buffer must still hold the bar's
// record when this is called.
void map_finds(AppContext& ctx) {
  std::optional<MapPoint> at;
  // A find without a position leaves the point empty and the map gets none. Unchecked, zeros in
  // both fields would pass for the real place 0, 0.
  if (has_position(ctx.FIN))
    at = MapPoint{static_cast<double>(ctx.FIN.LATITUDE.scaled) / 1e8,
                  static_cast<double>(ctx.FIN.LONGITUDE.scaled) / 1e8};
  run_map(ctx, MAP_FINDS, at);
}

// These six differ only in the definition they pass on; the context brings the file, the buffer
// and the screen.
void SHO_DATE(AppContext& ctx) { run_browse(ctx, SHO_DATE_BROWSE); }
void SHO_LOCATION(AppContext& ctx) { run_browse(ctx, SHO_LOCATION_BROWSE); }
void SHO_FIND(AppContext& ctx) { run_browse(ctx, SHO_FIND_BROWSE); }
void SHO_DETECTOR(AppContext& ctx) { run_browse(ctx, SHO_DETECTOR_BROWSE); }
void SHO_DEPTH(AppContext& ctx) { run_browse(ctx, SHO_DEPTH_BROWSE); }
void SHOW_VALUE(AppContext& ctx) { run_browse(ctx, SHOW_VALUE_BROWSE); }

}  // namespace dt
