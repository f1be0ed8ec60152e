// The welcome screen, the information menu and its four text screens. Every one is a
// descriptor run by the shared pause or menu loop.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "data/app_context.h"
#include "engine/menu_loop.h"
#include "engine/pause_loop.h"
#include "procedures.h"
#include "runtime/screen/screen_def.h"

namespace dt {

namespace {

// ---- welcome screen --------------------------------------------------------------------

constexpr std::string_view kCopyright = "(c) 2026 Hilltop Software";

// The prompt's 21 characters from column 23 end at 43, so the dots follow at 44. DIGTALLY_VERSION
// must be a string literal, because it is joined to "Version " by the compiler.
constexpr Element kWelcomeElements[] = {
    box(1, 1, 22, 50, Line::Double, 0x70),
    hline(20, 1, 50, Line::Double, Line::Double, 0x70),
    text(4, 17, "W e l c o m e   to"),
    text(6, 19, "D I G T A L L Y"),
    text(8, 20, "Version " DIGTALLY_VERSION),
    text(17, 23, "Press Return to Begin").for_key(key::Enter),
    text(17, 44, "..."),
    text(21, 11, kCopyright),
    // Colour only: the blinking dots and divider cells, the dark strip under the box, and
    // the pause cell that must not show.
    fill(17, 44, 1, 4, 0xF0),
    fill(20, 45, 2, 4, 0xF0),
    fill(23, 1, 1, 50, 0x07),
    fill(10, 20, 1, 1, 0x77),
    guard(21, 41),
    pause(10, 20, {}, 0x77),
    guard(10, 21),
};

// One row taller than the 22 row box, which makes room for the dark strip at row 23.
constexpr ScreenDef kWelcome = window(23, 50, 0x70, kWelcomeElements);

// ---- information menu ------------------------------------------------------------------

constexpr MenuItem kInfoItems[] = {
    {5, 17, "Program Description"},
    {7, 18, "Limited Warranty"},
    {9, 23, "Notice"},
    {11, 21, "Disclaimer"},
};

// The menu items on rows 5 to 11 must stay between the dividers on rows 3 and 13.
constexpr Element kInfoElements[] = {
    box(1, 1, 15, 50, Line::Double, 0x07),
    hline(3, 1, 50, Line::Double, Line::Double, 0x07),
    hline(13, 1, 50, Line::Double, Line::Double, 0x07),
    text(2, 21, "Information", 0x07),
    text(14, 3, "\x18\x19", 0x07),
    text(14, 6, "to Select", 0x07),
    text(14, 19, "ENTER to Accept", 0x07).for_key(key::Enter),
    text(14, 38, "ESC to Exit", 0x07).for_key(key::Esc),
    guard(14, 49),
    guard(14, 49),
    menu(kInfoItems, 0x07, 0xF0),
};

constexpr ScreenDef kInfoScreen = window(15, 50, 0x07, kInfoElements);

// Goes with kInfoItems by position: the first item runs PROG_DESCR, the last DISCLAIMER. Reorder
// or extend both lists together.
constexpr MenuAction kInfoActions[] = {{PROG_DESCR}, {LTD_WARRANTY}, {NOTICE}, {DISCLAIMER}};

constexpr MenuDef kInfoMenu{kInfoScreen, kInfoActions};

// ---- text screens ----------------------------------------------------------------------
// A framed window: title on row 2, dividers on row 3 and above the hint row, the body,
// the exit hint with an entry guard right after it, and the hidden pause cell.

struct BodyLine {
  // Counted from the top of the window, frame included. Each line names its own row, so a gap
  // between paragraphs is simply a row left out.
  int row;
  std::string_view text;
};

// Holds only what differs between the text screens. The rows of the dividers and the hint are
// worked out from the height in text_screen.
struct TextScreen {
  int rows, cols, attr;
  std::string_view title;
  int title_col;
  std::string_view hint;
  int hint_col;
  // Column of the pause cell on the hint row. The cell after it gets a guard, so it needs a free
  // neighbour on the right.
  int pause_col;
  int pause_attr;  // the pause cell's colour: the same as its background, so it does not show
};

constexpr int kBodyCol = 4;

// The 9 stands for the fixed elements around the body: frame, two dividers, title, hint, fill,
// pause and two guards. Adding one means raising it in both places. Writing past the end fails to
// compile when a constant is built, but a number too high leaves empty elements behind.
template <std::size_t N>
constexpr std::array<Element, N + 9> text_screen(const TextScreen& t, const std::array<BodyLine, N>& body) {
  // For a window of 15 rows the frame ends at 15, the hint is on 14 and the lower divider on 13,
  // which leaves rows 4 to 12 for the body.
  const int hint_row = t.rows - 1;
  std::array<Element, N + 9> e{};
  std::size_t i = 0;
  e[i++] = box(1, 1, t.rows, t.cols, Line::Double, kKeepAttr);
  e[i++] = hline(3, 1, t.cols, Line::Double, Line::Double, kKeepAttr);
  e[i++] = hline(t.rows - 2, 1, t.cols, Line::Double, Line::Double, kKeepAttr);
  e[i++] = text(2, t.title_col, t.title, kKeepAttr);
  for (const BodyLine& l : body) e[i++] = text(l.row, kBodyCol, l.text, kKeepAttr);
  e[i++] = text(hint_row, t.hint_col, t.hint, kKeepAttr);
  // Colours the cell that the pause below uses, with the same attribute. Foreground and background
  // are equal in it, as in 0x00 or 0x77, so nothing typed there can be seen.
  e[i++] = fill(hint_row, t.pause_col, 1, 1, t.pause_attr);
  // Follows the length of the hint: 11 characters from column 31 put the guard at 42. The cast is
  // there because size() is unsigned while columns are int.
  e[i++] = guard(hint_row, t.hint_col + static_cast<int>(t.hint.size()));
  e[i++] = pause(hint_row, t.pause_col, {}, t.pause_attr);
  e[i++] = guard(hint_row, t.pause_col + 1);
  return e;
}

// A body line starts at column 4 and must end before the right frame, so 69 columns allow 65
// characters. Lengths are not checked when the elements are built.
constexpr TextScreen kDescrShape{15, 69, 0x07, "Program Information", 27, "ESC to Exit", 31, 12, 0x00};
// The size must match the number of lines. A size too large adds lines with row 0 and no text, and
// they would be turned into elements like the others.
constexpr std::array<BodyLine, 9> kDescrBody{{
    {4, "D I G T A L L Y was written for the detectorist who wants to"},
    {5, "know more than what was dug today. Record every find with its"},
    {6, "date, place, item, detector, depth and value, then look at the"},
    {7, "log in six different orders. The running totals show at a"},
    {8, "glance which places and which detectors give the better finds,"},
    {9, "so the next hunt can start where the good ones come from."},
    {10, "The name and address book is meant for your hunting companions"},
    {11, "and for the metal-detecting suppliers you deal with, with room"},
    {12, "for notes on each one. Happy hunting from Hilltop Software."},
}};
constexpr auto kDescrElements = text_screen(kDescrShape, kDescrBody);

constexpr TextScreen kWarrantyShape{17, 64, 0x07, "Limited Warranty", 25, "ESC to Exit", 28, 2, 0x00};
// Rows 7 and 10 are left out to separate the three paragraphs.
constexpr std::array<BodyLine, 8> kWarrantyBody{{
    {4, "Hilltop Software gives no warranty on this program beyond"},
    {5, "the limited warranty set out in this program information."},
    {6, "No further promise is made about the product or its use."},
    {8, "Using this program means that you accept these terms and"},
    {9, "the limited warranty in full."},
    {11, "All rights reserved. This program is the property of"},
    {12, "Hilltop Software. The owner of a copy may make backup"},
    {13, "copies of it for his or her own use."},
}};
constexpr auto kWarrantyElements = text_screen(kWarrantyShape, kWarrantyBody);

// The only text screen in black on grey, so its pause cell has to be 0x77; the 0x00 of the others
// would show as a black spot.
constexpr TextScreen kNoticeShape{10, 58, 0x70, "NOTICE", 27, "Esc to Exit", 25, 2, 0x77};
constexpr std::array<BodyLine, 3> kNoticeBody{{
    {4, "Hilltop Software may improve, correct or change its"},
    {5, "products at any time, and may do so without notice"},
    {6, "to the owners of earlier versions."},
}};
constexpr auto kNoticeElements = text_screen(kNoticeShape, kNoticeBody);

constexpr TextScreen kDisclaimerShape{18, 75, 0x07, "Disclaimer of all Warranties and Liabilities", 17, "Esc to Exit",
                                      33, 2,  0x00};
// Fills the window completely: with 18 rows the divider is on row 16, right below the last line.
// Another line needs a larger height in kDisclaimerShape.
constexpr std::array<BodyLine, 12> kDisclaimerBody{{
    {4, "Hilltop Software warrants the program media and the program to be"},
    {5, "free from defects for 30 days from the date of purchase. If a defect"},
    {6, "shows within that time, Hilltop Software will repair or replace the"},
    {7, "program, at its choice; this is the only remedy under this warranty."},
    {8, "Hilltop Software shall not be liable for any loss of data, of time"},
    {9, "or of profit, nor for any incidental or consequential damage that"},
    {10, "comes from the use of this program or from being unable to use it."},
    {11, "This warranty is in place of all other warranties, stated or"},
    {12, "implied, including warranties of merchantability and fitness for a"},
    {13, "particular purpose. No one may add to or change this warranty."},
    {14, "This warranty gives you particular legal rights. You may also have"},
    {15, "other rights, which vary from state to state."},
}};
constexpr auto kDisclaimerElements = text_screen(kDisclaimerShape, kDisclaimerBody);

// Takes size and colour from the same TextScreen that the elements were built from. Always pass a
// matching pair, or the frame will not fit its window.
constexpr ScreenDef shape_window(const TextScreen& t, std::span<const Element> elements) {
  return window(t.rows, t.cols, t.attr, elements);
}

constexpr ScreenDef kDescrScreen = shape_window(kDescrShape, kDescrElements);
constexpr ScreenDef kWarrantyScreen = shape_window(kWarrantyShape, kWarrantyElements);
constexpr ScreenDef kNoticeScreen = shape_window(kNoticeShape, kNoticeElements);
constexpr ScreenDef kDisclaimerScreen = shape_window(kDisclaimerShape, kDisclaimerElements);

}  // namespace

// Thin wrappers with the signature a menu action needs. The four text screens are already named in
// kInfoActions above, so their declarations must come from an included header.
void COPYRIGHT(AppContext& ctx) { run_pause_screen(ctx, kWelcome); }
void INFOMENU(AppContext& ctx) { run_menu(ctx, kInfoMenu); }
void PROG_DESCR(AppContext& ctx) { run_pause_screen(ctx, kDescrScreen); }
void LTD_WARRANTY(AppContext& ctx) { run_pause_screen(ctx, kWarrantyScreen); }
void NOTICE(AppContext& ctx) { run_pause_screen(ctx, kNoticeScreen); }
void DISCLAIMER(AppContext& ctx) { run_pause_screen(ctx, kDisclaimerScreen); }

}  // namespace dt
