// The report menu, the printer check, and the seven printed reports: each report is its
// layout read through one key of its file.
#include "data/app_context.h"
#include "data/layouts.h"
#include "engine/menu_loop.h"
#include "engine/pause_loop.h"
#include "engine/report_run.h"
#include "procedures.h"
#include "reports/report_layouts.h"

namespace dt {
namespace {

// ---- report menu -----------------------------------------------------------------------

constexpr MenuItem kReportItems[] = {
    {5, 6, "Print Treasures Found By Date"},
    {7, 4, "Print Treasures Found By Location"},
    {9, 6, "Print Treasures Found By Item"},
    {11, 4, "Print Treasures Found By Detector"},
    {13, 5, "Print Treasures Found By Value"},
    {15, 6, "Print Treasures Found By Depth"},
    {17, 19, "Quit"},
};

// The window colour shows nowhere: every cell is painted in the frame's colour.
constexpr Element kReportElements[] = {
    fill(1, 1, 18, 39, 0x17, ' '),
    box(1, 1, 18, 39, Line::Double, kKeepAttr),
    hline(3, 1, 39, Line::Double, Line::Double, kKeepAttr),
    text(2, 9, "Menu of Treasure Reports", kKeepAttr),
    guard(17, 26),
    guard(17, 26),
    menu(kReportItems, 0x17, 0xF0),
};
constexpr ScreenDef kReportScreen = window(18, 39, 0x3F, kReportElements).at(4, 37).with_help("RPT_MENU");

// Item 5 is the report by value and item 6 the one by depth.
constexpr MenuAction kReportActions[] = {
    {RPT_DATE}, {RPT_LOCATION}, {RPT_FIND}, {RPT_DETECTOR}, {RPT_VALUE}, {RPT_DEPTH}, {nullptr},
};
constexpr MenuDef kReportMenu{kReportScreen, kReportActions};

// ---- printer check ---------------------------------------------------------------------

// Placed by the screen services; its frame and texts take the colour already on the screen.
constexpr Element kVerifyElements[] = {
    box(1, 1, 7, 50, Line::Double, kKeepAttr),
    text(3, 6, "Make Sure Printer Is Turned On and Ready", kKeepAttr),
    text(5, 13, "Press Enter to Begin", kKeepAttr).for_key(key::Enter),
    fill(5, 34, 1, 6, 0x87),
    guard(5, 37),
    pause(6, 2),
    guard(6, 3),
};
constexpr ScreenDef kVerifyScreen = window(7, 50, 0x07, kVerifyElements).with_help("VERIFY_P");

}  // namespace

void REPORTS(AppContext& ctx) { run_menu(ctx, kReportMenu); }

// Only a pause: whichever way it is left, the report prints.
void VERIFY_PRINT(AppContext& ctx) { run_pause_screen(ctx, kVerifyScreen); }

void RPT_DATE(AppContext& ctx) { print_report(ctx, report_layouts::RPT_DATE()); }
void RPT_LOCATION(AppContext& ctx) { print_report(ctx, report_layouts::RPT_LOCATION()); }
void RPT_FIND(AppContext& ctx) { print_report(ctx, report_layouts::RPT_FIND()); }
void RPT_DETECTOR(AppContext& ctx) { print_report(ctx, report_layouts::RPT_DETECTOR()); }
void RPT_DEPTH(AppContext& ctx) { print_report(ctx, report_layouts::RPT_DEPTH()); }
void RPT_VALUE(AppContext& ctx) { print_report(ctx, report_layouts::RPT_VALUE()); }
void PRINT_NAME(AppContext& ctx) { print_report(ctx, report_layouts::PRINT_NAME()); }

}  // namespace dt
