// The finds entry form: eight fields and the check of location, item, detector and depth
// against their lookup files, with the pick-list opened when a value is not there.
#include "data/app_context.h"
#include "engine/read_fault.h"
#include "data/procedures.h"
#include "engine/form.h"
#include "runtime/screen/screen.h"

namespace dt {

namespace {

constexpr int kLabel = 0x47;
constexpr int kEntry = 0x4F;
constexpr int kEditing = 0x70;

// Fields: 1 entry guard, 2 date, 3 location, 4 item, 5 detector, 6 depth, 7 value, 8 notes,
// 9 store, 10 delete confirmation.
constexpr Element kFindsEls[] = {
    box(1, 1, 15, 46, Line::Double),
    text(2, 12, "Update Treasure Database"),
    display(3, 9, pic_text(30), kEntry),
    guard(3, 39),
    text(5, 4, "DATE", kLabel), text(5, 12, ":", kLabel),
    text(6, 4, "LOCATION", kLabel), text(6, 12, ":", kLabel),
    text(7, 4, "FIND", kLabel), text(7, 12, ":", kLabel),
    text(8, 4, "DETECTOR", kLabel), text(8, 12, ":", kLabel),
    text(9, 4, "DEPTH", kLabel), text(9, 12, ":", kLabel),
    text(10, 4, "VALUE"), text(10, 12, ":"),
    text(11, 4, "NOTES"), text(11, 12, ":"),
    entry(5, 13, pic_date(), kEntry).with_edit_attr(kEditing),
    entry(6, 13, pic_text(15), kEntry).with_edit_attr(kEditing),
    entry(7, 13, pic_text(20), kEntry).with_edit_attr(kEditing),
    entry(8, 13, pic_text(20), kEntry).with_edit_attr(kEditing),
    entry(9, 13, pic_number(2), kEntry).with_edit_attr(kEditing),
    entry(10, 13, pic_money(8, 4), kEntry),
    text_box(11, 13, 4, 25, 4, kEntry),
    guard(11, 38),
    pause(11, 38).esc_completes(),
};
constexpr ScreenDef kFindsScreen = window(15, 46, 0x4F, kFindsEls).at(6, 18).with_help("INPUT");

Window open_finds(AppContext& c) {
  return c.screen->open(kFindsScreen, {var(c.MESSAGE_LINE), var(c.FIN.DATE), var(c.FIN.LOCATION), var(c.FIN.FIND),
                                       var(c.FIN.DETECTOR), var(c.FIN.DEPTH), var(c.FIN.VALUE), var(c.FIN.NOTES)});
}

// A find's field and the lookup file whose values it must take.
struct Lookup {
  int field;
  RecordFile AppContext::*file;
  const KeyDef* key;
  void (*pick_list)(AppContext&);
  void (*to_lookup)(AppContext&);    // lookup key field := find's field
  void (*from_lookup)(AppContext&);  // find's field := the picked value
};

const Lookup kLookups[] = {
    {3, &AppContext::LOCATION, &LOC_BY_LOCATION, SHO_LOC,  //
     [](AppContext& c) { c.LOC.LOCATION = c.FIN.LOCATION; }, [](AppContext& c) { c.FIN.LOCATION = c.LOC.LOCATION; }},
    {4, &AppContext::ITEM, &ITE_BY_FIND, SHO_FOUNDITM,  //
     [](AppContext& c) { c.ITE.FIND = c.FIN.FIND; }, [](AppContext& c) { c.FIN.FIND = c.ITE.FIND; }},
    {5, &AppContext::DETECTOR, &DET_BY_DETECTOR, SHO_UNITUSED,  //
     [](AppContext& c) { c.DET.DETECTOR = c.FIN.DETECTOR; }, [](AppContext& c) { c.FIN.DETECTOR = c.DET.DETECTOR; }},
    {6, &AppContext::DEPTH, &DEP_BY_DEPTH, SHO_DEEPNESS,  //
     [](AppContext& c) { c.DEP.DEPTH = c.FIN.DEPTH; }, [](AppContext& c) { c.FIN.DEPTH = c.DEP.DEPTH; }},
};

// An exact match moves on; anything else opens the pick-list near the typed value, and only
// a pick there lets the input leave the field.
bool check_lookup(AppContext& ctx, Window& w, int field) {
  for (const Lookup& l : kLookups) {
    if (l.field != field) continue;
    l.to_lookup(ctx);
    (ctx.*l.file).get(*l.key);
    if (ctx.store.errorcode() == 0) return true;
    if (read_failed(ctx.store)) {  // not "not in the list": the list could not be read
      stop_on_read_fault(ctx);
      return false;
    }
    const std::int16_t kept = ctx.ACTION_CODE;
    ctx.ACTION_CODE = 4;
    l.pick_list(ctx);
    const bool picked = ctx.ACTION_CODE == 0;
    ctx.ACTION_CODE = kept;
    if (!picked) return false;
    l.from_lookup(ctx);
    w.display(field, field);
    return true;
  }
  return true;
}

const FormDef kFindsForm{&AppContext::FINDS, [](AppContext& c) -> void* { return &c.FIN; }, open_finds, "FINDS", 2, 9, 10,
                         check_lookup};

}  // namespace

void UPD_FINDS(AppContext& ctx) { run_form(ctx, kFindsForm); }

}  // namespace dt
