// The program's frame: start-up, the main menu, and opening the six data files.
#include <optional>
#include <string>
#include <string_view>

#include "app/main_menu.h"
#include "app/upgrade_backup.h"
#include "data/app_context.h"
#include "engine/menu_loop.h"
#include "procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/stop.h"
#include "runtime/store/errors.h"

namespace dt {

namespace {

// ---- main menu -------------------------------------------------------------------------

// "Quit" (a null procedure) leaves the menu, which ends the program.
constexpr MenuEntry kMainChoices[] = {
    {.item = {6, 9, "Show Treasures Found By Date"}, .procedure = SHO_DATE},
    {.item = {7, 7, "Show Treasures Found By Location"}, .procedure = SHO_LOCATION},
    {.item = {8, 9, "Show Treasures Found By Item"}, .procedure = SHO_FIND},
    {.item = {9, 4, "Show Treasures Found By Detector Used"}, .procedure = SHO_DETECTOR},
    {.item = {10, 8, "Show Treasures Found By Depth"}, .procedure = SHO_DEPTH},
    {.item = {11, 11, "Show Treasures By Value"}, .procedure = SHOW_VALUE},
    {.item = {13, 12, "Print Treasure Reports"}, .procedure = REPORTS},
    {.item = {15, 11, "Name & Address Database"}, .procedure = NAME_ADDRESS},
    {.item = {17, 21, "Quit"}, .procedure = nullptr},
    {.item = {19, 13, "Program Information"}, .procedure = INFOMENU},
};
constexpr auto kMainItems = menu_items(kMainChoices);
constexpr auto kMainActions = menu_actions(kMainChoices);

// The window colour never shows: every cell is painted, and the frame and texts keep it.
constexpr Element kMainElements[] = {
    fill(1, 1, 22, 43, 0x17),
    fill(21, 6, 1, 33, 0x70),
    box(1, 1, 22, 43, Line::Double, kKeepAttr),
    hline(5, 1, 43, Line::Single, Line::Double, kKeepAttr),
    hline(12, 1, 43, Line::Single, Line::Double, kKeepAttr),
    hline(14, 1, 43, Line::Single, Line::Double, kKeepAttr),
    hline(16, 1, 43, Line::Single, Line::Double, kKeepAttr),
    hline(18, 1, 43, Line::Single, Line::Double, kKeepAttr),
    hline(20, 1, 43, Line::Single, Line::Double, kKeepAttr),
    text(2, 12, "DIGTALLY", kKeepAttr),
    text(2, 22, "Main Menu", kKeepAttr),
    text(21, 7, "Press F1 for HELP at any Screen", kKeepAttr),
    display(3, 19, pic_date(), 0x17),
    guard(3, 27),
    guard(3, 27),
    menu(kMainItems, 0x17, 0xF0),
};

constexpr ScreenDef kMainScreen = window(22, 43, 0x3F, kMainElements).with_help("MENU");

constexpr MenuDef kMainMenu{kMainScreen, kMainActions, COPYRIGHT};

// ---- file opening ----------------------------------------------------------------------

// The wait limit for records held elsewhere applies only while the files are being opened.
class HoldWaitWhileOpening {
 public:
  explicit HoldWaitWhileOpening(Store& s) : s_(s) { s_.set_hold_wait(120.0); }
  ~HoldWaitWhileOpening() { s_.set_hold_wait(std::nullopt); }
  HoldWaitWhileOpening(const HoldWaitWhileOpening&) = delete;
  HoldWaitWhileOpening& operator=(const HoldWaitWhileOpening&) = delete;

 private:
  Store& s_;
};

// A file that cannot be opened must not let the program go on: the stop comes back for as
// long as the user chooses to continue.
[[noreturn]] void stop_for_ever(Screen& screen, const std::string& message) {
  for (;;) stop(screen, message);
}

// Shown at once: opening or rebuilding a large file takes a while, and no key wait comes
// before it is done.
void show_row25(Screen& screen, std::string_view text) {
  screen.show(25, 1, Screen::centre(text, 80));
  screen.present();
}

}  // namespace

void FINDS(AppContext& ctx) {
  Screen& s = *ctx.screen;
  s.force_colours(7, 0);
  s.clear_area(1, 1, 25, 80);
  s.set_help_file("FIND.HLP");
  G_OPENFILES(ctx);
  s.drop_colours();
  START(ctx);
}

const MenuDef& main_menu() { return kMainMenu; }

void START(AppContext& ctx) { run_menu(ctx, kMainMenu); }

void G_OPENFILES(AppContext& ctx) {
  {
    HoldWaitWhileOpening limit(ctx.store);
    for (RecordFile* f : {&ctx.FINDS, &ctx.NAME, &ctx.LOCATION, &ctx.ITEM, &ctx.DETECTOR, &ctx.DEPTH})
      G_OPENFILES2(ctx, *f);
  }
  ctx.screen->clear_area(1, 1, 25, 80);
}

void G_OPENFILES2(AppContext& ctx, RecordFile& file) {
  Screen& s = *ctx.screen;
  Store& store = ctx.store;
  const FixedString<64> name(file.name());
  const std::string field = name.str();  // the stop texts keep its trailing blanks
  auto cannot = [&](std::string_view what) {
    stop_for_ever(s, std::string(what) + field + " - Error: " + store.error_for_named_file());
  };

  show_row25(s, "SHARING FILE: " + name.trimmed());
  file.share();
  if (store.error().empty()) return;

  switch (store.errorcode()) {
    case kKeyFileRebuild: {
      s.force_colours(0, 7);
      const bool upgrade = file.upgrading();
      if (upgrade && !ctx.saved_before_upgrade) {
        file.close();
        show_row25(s, std::string("SAVING THE DATA FILES IN ") + kBeforeUpgradeDir);
        std::string which;
        if (const StoreCode code = save_before_upgrade(ctx, which); code != kOk)
          // No upgrade without the copy: the files stay as the earlier release left them.
          stop_for_ever(s, "Cannot Back Up " + which + " - Error: " + store_error_text(code, which, {}, false));
      }
      const std::string text = "REBUILDING KEY FILES FOR " + name.trimmed();
      show_row25(s, text);
      file.close();
      file.open();
      if (store.errorcode() != kOk && store.errorcode() != kKeyFileRebuild) cannot("Cannot Share ");
      // How far it has come, after the text where it stands (a long rebuild must not look hung).
      store.set_build_progress([&s, text](int percent) {
        std::string row = Screen::centre(text, 80);
        row.resize(80, ' ');
        const std::size_t at = row.find(text) + text.size() + 2;
        const std::string shown = std::to_string(percent) + "%";
        if (at + shown.size() <= row.size()) row.replace(at, shown.size(), shown);
        s.show(25, 1, row);
        s.present();
      });
      file.build();
      store.set_build_progress({});
      if (!store.error().empty()) cannot("Cannot Build ");
      s.force_colours(7, 0);
      s.clear_area(25, 1, 1, 80);
      file.close();
      file.share();
      if (!store.error().empty()) cannot("Cannot Share ");
      s.force_colours(7, 0);
      s.clear_area(25, 1, 1, 80);
      if (upgrade && ctx.saved_before_upgrade)
        s.set_notice_until_key(std::string("Files upgraded: the old ones are kept in ") + kBeforeUpgradeDir);
      return;
    }
    case kMemoNotFound: stop_for_ever(s, "Cannot Open Memo File for " + field + store.error_for_named_file());
    case kFileNotFound:
      file.create();
      if (!store.error().empty()) cannot("Cannot Create ");
      file.close();
      file.share();
      if (!store.error().empty()) cannot("Cannot Share ");
      return;
    default: cannot("Cannot Share ");
  }
}

}  // namespace dt
