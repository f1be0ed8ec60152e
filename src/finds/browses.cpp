// The six finds browses: the same engine over the six keys of FINDS.DAT, differing only in
// their screens, columns, locators and totals.
#include "finds/browses.h"

#include <array>
#include <string_view>

#include "data/app_context.h"
#include "data/layouts.h"
#include "data/procedures.h"

namespace dt {
namespace {

constexpr int kCyan = 0x1B;
constexpr int kGrey = 0x70;

void* fin_buffer(AppContext& c) { return &c.FIN; }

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
constexpr ScreenDef kDateScreen = window(25, 80, 0x1F, kDateEls).at(1, 1).with_help("MASTER");

// --- the five variants: one layout with their own texts and columns --------------------------

struct Variant {
  std::string_view title;
  int title_col;
  std::string_view prompt;
  int prompt_col, colon_col, field_col, field_width;
  int date, location, item, detector, depth, value;  // heading columns
  int enter_col, change_col, esc_col, exit_col;
  std::string_view exit_text;
  int label_col;
  int divider_col;
  int grey_width;  // from column 2
};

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
      text(5, v.date, "Date"),
      text(5, v.location, "Location"),
      text(5, v.item, "Item"),
      text(5, v.detector, "Detector"),
      text(5, v.depth, "Depth"),
      text(5, v.value, "Value"),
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

constexpr auto kLocationEls = variant_elements({"Show Treasures Found By Location", 25, "Search for LOCATION", 24, 43, 44,
                                                15, 18, 2, 27, 48, 67, 75, 24, 29, 19, 23, "to EXIT or Go Back", 44, 41,
                                                78});
constexpr auto kFindEls = variant_elements({"Show Treasures Found By Item", 27, "Search for ITEM", 23, 38, 39, 20, 23, 32,
                                            2, 48, 67, 75, 23, 28, 18, 22, "to EXIT or Go Back", 44, 40, 78});
constexpr auto kDetectorEls = variant_elements({"Show Treasures Found By Detector Used", 23, "Search by DETECTOR Used", 19,
                                                42, 43, 20, 23, 32, 48, 2, 67, 75, 22, 27, 18, 22,
                                                "to Exit or Go Back", 46, 40, 78});
constexpr auto kDepthEls = variant_elements({"Show Treasures Found By Depth", 27, "Search for Items by DEPTH", 27, 53, 54, 2,
                                             9, 14, 30, 51, 2, 72, 22, 27, 18, 22, "to Exit or Go Back", 46, 40, 79});
constexpr auto kValueEls = variant_elements({"Show Treasures Listed By Value", 26, "Search for Item based on VALUE", 21, 52,
                                             53, 8, 11, 20, 36, 57, 75, 2, 22, 27, 19, 23, "to Exit or Go Back", 47, 41,
                                             78});

constexpr ScreenDef variant_screen(std::span<const Element> els) {
  return window(25, 80, 0x1F, els).at(1, 1).with_help("MASTER");
}
constexpr ScreenDef kLocationScreen = variant_screen(kLocationEls);
constexpr ScreenDef kFindScreen = variant_screen(kFindEls);
constexpr ScreenDef kDetectorScreen = variant_screen(kDetectorEls);
constexpr ScreenDef kDepthScreen = variant_screen(kDepthEls);
constexpr ScreenDef kValueScreen = variant_screen(kValueEls);

// --- columns: field, column, picture ----------------------------------------------------------

constexpr Picture kDepthPic = pic_number(2);
constexpr Picture kValuePic = pic_money(8, 4);

constexpr std::array<BrowseColumn, 6> columns(int date, int location, int find, int detector, int depth, int value) {
  return {{{"DATE", date, pic_date()},
           {"LOCATION", location, pic_text(15)},
           {"FIND", find, pic_text(20)},
           {"DETECTOR", detector, pic_text(20)},
           {"DEPTH", depth, kDepthPic},
           {"VALUE", value, kValuePic}}};
}

constexpr auto kDateCols = columns(2, 11, 27, 48, 69, 72);
constexpr auto kLocationCols = columns(18, 2, 27, 48, 69, 72);
constexpr auto kFindCols = columns(23, 32, 2, 48, 69, 72);
constexpr auto kDetectorCols = columns(23, 32, 48, 2, 69, 72);
constexpr auto kDepthCols = columns(5, 14, 30, 51, 2, 72);
constexpr auto kValueCols = columns(11, 20, 36, 57, 78, 2);

// --- totals: the count (SHO_DATE only), total inches and total value ---------------------

constexpr Picture kInchesPic = pic_grouped(15, 12);
constexpr Picture kMoneyPic = pic_money(15, 9, true);

constexpr BrowseTotal kDateTotals[] = {
    {nullptr, 3, 67, pic_zero_filled(7)}, {"DEPTH", 23, 64, kInchesPic}, {"VALUE", 24, 64, kMoneyPic}};
constexpr std::array<BrowseTotal, 2> sums(int col) {
  return {{{"DEPTH", 23, col, kInchesPic}, {"VALUE", 24, col, kMoneyPic}}};
}
constexpr auto kLocationTotals = sums(61);
constexpr auto kFindTotals = sums(61);
constexpr auto kDetectorTotals = sums(63);
constexpr auto kDepthTotals = sums(63);
constexpr auto kValueTotals = sums(64);

}  // namespace

const BrowseDef SHO_DATE_BROWSE{&AppContext::FINDS, fin_buffer, &FIN_BY_DATE, &kDateScreen, kDateCols,
                                {LocatorKind::Date, 4, 52, 8}, kDateTotals, &UPD_FINDS};
const BrowseDef SHO_LOCATION_BROWSE{&AppContext::FINDS, fin_buffer, &FIN_BY_LOCATION, &kLocationScreen, kLocationCols,
                                    {LocatorKind::Text, 4, 44, 15}, kLocationTotals, &UPD_FINDS};
const BrowseDef SHO_FIND_BROWSE{&AppContext::FINDS, fin_buffer, &FIN_BY_FIND, &kFindScreen, kFindCols,
                                {LocatorKind::Text, 4, 39, 20}, kFindTotals, &UPD_FINDS};
const BrowseDef SHO_DETECTOR_BROWSE{&AppContext::FINDS, fin_buffer, &FIN_BY_DETECTOR, &kDetectorScreen, kDetectorCols,
                                    {LocatorKind::Text, 4, 43, 20}, kDetectorTotals, &UPD_FINDS};
const BrowseDef SHO_DEPTH_BROWSE{&AppContext::FINDS, fin_buffer, &FIN_BY_DEPTH, &kDepthScreen, kDepthCols,
                                 {LocatorKind::Number, 4, 54, 2}, kDepthTotals, &UPD_FINDS};
const BrowseDef SHOW_VALUE_BROWSE{&AppContext::FINDS, fin_buffer, &FIN_BY_VALUE, &kValueScreen, kValueCols,
                                  {LocatorKind::Number, 4, 53, 8}, kValueTotals, &UPD_FINDS};

void SHO_DATE(AppContext& ctx) { run_browse(ctx, SHO_DATE_BROWSE); }
void SHO_LOCATION(AppContext& ctx) { run_browse(ctx, SHO_LOCATION_BROWSE); }
void SHO_FIND(AppContext& ctx) { run_browse(ctx, SHO_FIND_BROWSE); }
void SHO_DETECTOR(AppContext& ctx) { run_browse(ctx, SHO_DETECTOR_BROWSE); }
void SHO_DEPTH(AppContext& ctx) { run_browse(ctx, SHO_DEPTH_BROWSE); }
void SHOW_VALUE(AppContext& ctx) { run_browse(ctx, SHOW_VALUE_BROWSE); }

}  // namespace dt
