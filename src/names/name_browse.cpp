// The name-and-address book: the browse engine over NAME.DAT by name, 16 names a page, a
// locator on the last name, and Ctrl+P for the print-out.
#include "names/name_browse.h"

#include "data/app_context.h"
#include "data/layouts.h"
#include "engine/search.h"
#include "procedures.h"

namespace dt {
namespace {

// Positions count from 1 inside the window. The grey fill and the point bar both cover rows 6 to
// 21, the 16 rows between the column titles and the rule on row 22, so a change of page size has
// to change both.
constexpr Element kNameEls[] = {
    box(1, 1, 25, 78),
    hline(3, 1, 78, Line::Double),
    hline(22, 1, 78, Line::Double),
    fill(6, 2, 16, 76, 0x70),
    text(2, 19, "Search by Last Name = :"),
    text(4, 15, "Last Name"),
    text(4, 33, "First Name"),
    text(4, 49, "Area Code & Phone"),
    text(23, 5, "ESC to Exit").for_key(key::Esc),
    text(23, 32, "INS to Add Record").for_key(key::Ins),
    text(23, 55, "ENTER to Modify"),
    text(24, 5, "CNTL_P for Print Out").for_key(key::CtrlP),
    text(24, 32, "DEL to Delete Record").for_key(key::Del),
    text(24, 55, "CNTL ENTER to Accept").for_key(key::CtrlEnter),
    guard(2, 62),
    guard(2, 62),
    point_bar(6, 8, 56, 16),
};
// Starting at column 2, the 78 columns reach column 79, which leaves one free column on each side
// of an 80-column screen.
constexpr ScreenDef kNameScreen = window(25, 78, 0x17, kNameEls).at(1, 2).with_help("NAME_HEL");

// The results of a search: the same look, the hints of the list.
constexpr Element kResultEls[] = {
    box(1, 1, 25, 78),
    hline(3, 1, 78, Line::Double),
    hline(22, 1, 78, Line::Double),
    fill(6, 2, 16, 76, 0x70),
    text(2, 3, "Search Results"),
    text(2, 19, "Go to Last Name =     :"),
    text(4, 15, "Last Name"),
    text(4, 33, "First Name"),
    text(4, 49, "Area Code & Phone"),
    text(23, 5, "ESC to Change the Words").for_key(key::Esc),
    text(23, 32, "INS to Add Record").for_key(key::Ins),
    text(23, 55, "ENTER to Show in Book").for_key(key::Enter),
    text(24, 32, "DEL to Delete Record").for_key(key::Del),
    text(24, 55, "CNTL ENTER to Modify").for_key(key::CtrlEnter),
    guard(2, 62),
    guard(2, 62),
    point_bar(6, 8, 56, 16),
};
// The "Go to" label is padded to the 23 characters of the book's label, so its colon also stands
// in column 41 and both browses can put the locator at column 42.
constexpr ScreenDef kResultScreen = window(25, 78, 0x17, kResultEls).at(1, 2).with_help("SEARCH");

// Shared by the book and the search results. The bar spans columns 8 to 63, so a column that is
// moved or widened has to stay within them; last name takes 9 to 28 and first name 33 to 42.
constexpr BrowseColumn kNameCols[] = {
    {"LNAME", 9, pic_text(20)}, {"FNAME", 33, pic_text(10)}, {"PHONE", 51, pic_phone()}};

}  // namespace

// Declared ahead because NAME_ADDRESS_BROWSE takes its address, while its body needs SEARCH_NAMES,
// which is defined after both browses.
void search_names(AppContext& ctx);

// The extern declaration in the header gives this constant external linkage; without it a
// namespace-scope const would be private to this file, as SEARCH_NAMES_BROWSE is.
const BrowseDef NAME_ADDRESS_BROWSE{.file = &AppContext::NAME,
                                    .key = &NAM_NAME,
                                    .screen = &kNameScreen,
                                    .columns = kNameCols,
                                    .locator = {.kind = LocatorKind::Text, .row = 2, .col = 42, .width = 20},
                                    .form = &UPD_NAMES,
                                    .print = &PRINT_NAME,
                                    .search = &search_names};
// The names that match a search, in name order.
const BrowseDef SEARCH_NAMES_BROWSE{.file = &AppContext::NAME,
                                    .key = &NAM_NAME,
                                    .screen = &kResultScreen,
                                    .columns = kNameCols,
                                    .locator = {.kind = LocatorKind::Text, .row = 2, .col = 42, .width = 20},
                                    .form = &UPD_NAMES,
                                    .results = true};
// Uses the same file and key as the browse it names for the results, so matches are listed in the
// order of the book. That browse sets neither print nor search, so it offers no print-out and no
// search within a search.
const SearchDef SEARCH_NAMES{.file = &AppContext::NAME, .key = &NAM_NAME, .results = &SEARCH_NAMES_BROWSE};

void search_names(AppContext& ctx) { run_search(ctx, SEARCH_NAMES); }

void NAME_ADDRESS(AppContext& ctx) { run_browse(ctx, NAME_ADDRESS_BROWSE); }

}  // namespace dt
