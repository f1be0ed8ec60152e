// The four lookup pick-lists: the browse engine over one lookup file each, in a narrow
// window at the right of the screen, without locator or totals.
#include "lookup/pick_lists.h"

#include "data/app_context.h"
#include "data/layouts.h"
#include "procedures.h"

namespace dt {
namespace {

constexpr int kFrame = 0x0F;

// Fifteen rows show at a time: the bar area starts in row 4, under the rule in row 3, and ends in
// row 18, just above the rule in row 19. Moving a rule means changing the height given to
// point_bar. for_key ties a hint to its key, so that a mouse click on the hint counts as that key.
constexpr Element kLocEls[] = {
    box(1, 1, 24, 21, Line::Double, kFrame),
    hline(3, 1, 21, Line::Double, Line::Double, kFrame),
    hline(19, 1, 21, Line::Double, Line::Double, kFrame),
    text(2, 8, "Location"),
    text(20, 5, "\x18", kFrame),
    text(20, 7, "\x19", kFrame),
    text(20, 10, "to Select"),
    text(21, 7, "INS to Add").for_key(key::Ins),
    text(22, 5, "DEL to Delete").for_key(key::Del),
    text(23, 4, "ENTER to Accept").for_key(key::Enter),
    guard(23, 19),
    guard(23, 19),
    point_bar(4, 3, 17, 15),
};
// Covers columns 57 to 77 and rows 1 to 24. The other three lists start elsewhere but end in the
// same corner: the item list at 54 + 24 - 1 = 77, the depth list at 59 + 19 - 1 = 77.
constexpr ScreenDef kLocScreen = window(24, 21, 0x07, kLocEls).at(1, 57).with_help("SHO_LOC");

// One row fewer than the location list: rows 4 to 17, between the rules in 3 and 18. The bar is 22
// wide from column 2, which fills the inside of the 24-column box.
constexpr Element kItemEls[] = {
    box(1, 1, 23, 24, Line::Double, kFrame),
    hline(3, 1, 24, Line::Double, Line::Double, kFrame),
    hline(18, 1, 24, Line::Double, Line::Double, kFrame),
    text(2, 8, "Item Found"),
    text(19, 7, "\x18", kFrame),
    text(19, 8, "\x19", kFrame),
    text(19, 10, "to Select"),
    text(20, 8, "INS to Add").for_key(key::Ins),
    text(21, 7, "DEL to Delete").for_key(key::Del),
    text(22, 6, "ENTER to Accept").for_key(key::Enter),
    guard(22, 21),
    guard(22, 21),
    point_bar(4, 2, 22, 14),
};
constexpr ScreenDef kItemScreen = window(23, 24, 0x07, kItemEls).at(2, 54).with_help("SHO_FITE");

constexpr Element kDetectorEls[] = {
    box(1, 1, 23, 24, Line::Double, kFrame),
    hline(3, 1, 24, Line::Double, Line::Double, kFrame),
    hline(18, 1, 24, Line::Double, Line::Double, kFrame),
    text(2, 7, "Detector Used"),
    text(19, 7, "\x18", kFrame),
    text(19, 8, "\x19", kFrame),
    text(19, 10, "to Select"),
    text(20, 8, "INS to Add").for_key(key::Ins),
    text(21, 7, "DEL to Delete").for_key(key::Del),
    text(22, 6, "Enter to Accept").for_key(key::Enter),
    guard(22, 21),
    guard(22, 21),
    point_bar(4, 2, 22, 14),
};
constexpr ScreenDef kDetectorScreen = window(23, 24, 0x07, kDetectorEls).at(2, 54).with_help("SHO_UNIT");

// The unit is spelled downwards in column 17, between the bar and the right border in 19. The bar
// covers columns 8 to 11, one more on each side than the two digits in 9 and 10.
constexpr Element kDepthEls[] = {
    box(1, 1, 23, 19, Line::Double, kFrame),
    hline(3, 1, 19, Line::Double, Line::Double, kFrame),
    hline(18, 1, 19, Line::Double, Line::Double, kFrame),
    text(2, 3, "Depth of Target"),
    text(8, 17, "I"),
    text(9, 17, "N"),
    text(10, 17, "C"),
    text(11, 17, "H"),
    text(12, 17, "E"),
    text(13, 17, "S"),
    text(19, 5, "\x18", kFrame),
    text(19, 6, "\x19", kFrame),
    text(19, 8, "to Select"),
    text(20, 6, "INS to Add").for_key(key::Ins),
    text(21, 4, "DEL to Delete").for_key(key::Del),
    text(22, 3, "Enter to Accept").for_key(key::Enter),
    guard(22, 18),
    guard(22, 18),
    point_bar(4, 8, 4, 14),
};
constexpr ScreenDef kDepthScreen = window(23, 19, 0x07, kDepthEls).at(2, 59).with_help("SHO_DEEP");

// The text keeps one column of the bar free on each side: it takes columns 4 to 18 of a bar that
// runs from 3 to 19.
constexpr BrowseColumn kLocCols[] = {{"LOCATION", 4, pic_text(15)}};
constexpr BrowseColumn kItemCols[] = {{"FIND", 3, pic_text(20)}};
constexpr BrowseColumn kDetectorCols[] = {{"DETECTOR", 3, pic_text(20)}};
constexpr BrowseColumn kDepthCols[] = {{"DEPTH", 9, pic_number(2)}};

// The add form of a pick-list opened by the finds form starts with what was typed there.
void loc_prefill(AppContext& c) { c.LOC.LOCATION = c.FIN.LOCATION; }
// Each prefill writes the buffer that the form in the same BrowseDef edits, so form and prefill
// have to be changed as a pair.
void ite_prefill(AppContext& c) { c.ITE.FIND = c.FIN.FIND; }
void det_prefill(AppContext& c) { c.DET.DETECTOR = c.FIN.DETECTOR; }
void dep_prefill(AppContext& c) { c.DEP.DEPTH = c.FIN.DEPTH; }

}  // namespace

// The extern declaration in the header gives this const object external linkage; without that
// include it would be local to this file and users of the header would not link. File, key, form
// and prefill have to belong to the same lookup.
const BrowseDef SHO_LOC_BROWSE{.file = &AppContext::LOCATION,
                               .key = &LOC_BY_LOCATION,
                               .screen = &kLocScreen,
                               .columns = kLocCols,
                               .form = &UPD_LOC,
                               .prefill = loc_prefill};
const BrowseDef SHO_FOUNDITM_BROWSE{.file = &AppContext::ITEM,
                                    .key = &ITE_BY_FIND,
                                    .screen = &kItemScreen,
                                    .columns = kItemCols,
                                    .form = &UPD_FOUNDITM,
                                    .prefill = ite_prefill};
const BrowseDef SHO_UNITUSED_BROWSE{.file = &AppContext::DETECTOR,
                                    .key = &DET_BY_DETECTOR,
                                    .screen = &kDetectorScreen,
                                    .columns = kDetectorCols,
                                    .form = &UPD_DET,
                                    .prefill = det_prefill};
const BrowseDef SHO_DEEPNESS_BROWSE{.file = &AppContext::DEPTH,
                                    .key = &DEP_BY_DEPTH,
                                    .screen = &kDepthScreen,
                                    .columns = kDepthCols,
                                    .form = &UPD_TARGET,
                                    .prefill = dep_prefill};

void SHO_LOC(AppContext& ctx) { run_browse(ctx, SHO_LOC_BROWSE); }
void SHO_FOUNDITM(AppContext& ctx) { run_browse(ctx, SHO_FOUNDITM_BROWSE); }
// Lists the DETECTOR file. SHO_DETECTOR is a different procedure, one of the finds browses; the
// same goes for SHO_LOC beside SHO_LOCATION and SHO_DEEPNESS beside SHO_DEPTH.
void SHO_UNITUSED(AppContext& ctx) { run_browse(ctx, SHO_UNITUSED_BROWSE); }
void SHO_DEEPNESS(AppContext& ctx) { run_browse(ctx, SHO_DEEPNESS_BROWSE); }

}  // namespace dt
