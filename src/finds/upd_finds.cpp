// The finds entry form: eight fields and the check of location, item, detector and depth
// against their lookup files, with the pick-list opened when a value is not there.
#include <array>
#include <iterator>

#include "data/app_context.h"
#include "engine/form.h"
#include "engine/key_table.h"
#include "engine/photo_window.h"
#include "engine/read_fault.h"
#include "finds/where_window.h"
#include "procedures.h"
#include "runtime/screen/screen.h"

namespace dt {

namespace {

constexpr int kLabel = 0x47;
constexpr int kEntry = 0x4F;
constexpr int kEditing = 0x70;

// The input fields in Accept's numbering; the static_assert below ties the names to the screen.
enum FindsField { kEntryGuard = 1, kDate, kLocation, kItem, kDetector, kDepth, kValue, kNotes, kStore, kConfirm };

constexpr Element kFindsEls[] = {
    box(1, 1, 15, 46, Line::Double),
    text(2, 12, "Update Treasure Database"),
    display(3, 9, pic_text(30), kEntry),
    guard(3, 39),
    text(5, 4, "DATE", kLabel),
    text(5, 12, ":", kLabel),
    text(6, 4, "LOCATION", kLabel),
    text(6, 12, ":", kLabel),
    text(7, 4, "FIND", kLabel),
    text(7, 12, ":", kLabel),
    text(8, 4, "DETECTOR", kLabel),
    text(8, 12, ":", kLabel),
    text(9, 4, "DEPTH", kLabel),
    text(9, 12, ":", kLabel),
    text(10, 4, "VALUE"),
    text(10, 12, ":"),
    text(11, 4, "NOTES"),
    text(11, 12, ":"),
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
static_assert(form_fields(kFindsScreen) == FormFields{.first = kDate, .store = kStore, .confirm = kConfirm});

Window open_finds(AppContext& c, const ScreenDef& s) {
  return c.screen->open(s, {var(c.MESSAGE_LINE), var(c.FIN.DATE), var(c.FIN.LOCATION), var(c.FIN.FIND),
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
    {.field = kLocation,
     .file = &AppContext::LOCATION,
     .key = &LOC_BY_LOCATION,
     .pick_list = SHO_LOC,
     .to_lookup = [](AppContext& c) { c.LOC.LOCATION = c.FIN.LOCATION; },
     .from_lookup = [](AppContext& c) { c.FIN.LOCATION = c.LOC.LOCATION; }},
    {.field = kItem,
     .file = &AppContext::ITEM,
     .key = &ITE_BY_FIND,
     .pick_list = SHO_FOUNDITM,
     .to_lookup = [](AppContext& c) { c.ITE.FIND = c.FIN.FIND; },
     .from_lookup = [](AppContext& c) { c.FIN.FIND = c.ITE.FIND; }},
    {.field = kDetector,
     .file = &AppContext::DETECTOR,
     .key = &DET_BY_DETECTOR,
     .pick_list = SHO_UNITUSED,
     .to_lookup = [](AppContext& c) { c.DET.DETECTOR = c.FIN.DETECTOR; },
     .from_lookup = [](AppContext& c) { c.FIN.DETECTOR = c.DET.DETECTOR; }},
    {.field = kDepth,
     .file = &AppContext::DEPTH,
     .key = &DEP_BY_DEPTH,
     .pick_list = SHO_DEEPNESS,
     .to_lookup = [](AppContext& c) { c.DEP.DEPTH = c.FIN.DEPTH; },
     .from_lookup = [](AppContext& c) { c.FIN.DEPTH = c.DEP.DEPTH; }},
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
    ctx.ACTION_CODE = Action::Lookup;
    l.pick_list(ctx);
    const bool picked = ctx.ACTION_CODE == Action::Done;
    ctx.ACTION_CODE = kept;
    if (!picked) return false;
    l.from_lookup(ctx);
    w.display(field, field);
    return true;
  }
  return true;
}

// F7: the photos belong to a stored find; one being added has none yet.
void photos_of_find(AppContext& ctx, Window&) {
  if (ctx.ACTION_CODE == Action::Change && ctx.FINDS.pointer() > 0) run_photo_window(ctx);
  else ctx.screen->say("Photos are added to a find once it is stored");
}

constexpr FormKey kFindsKeys[] = {
    {.key = key::CtrlG, .what = "the Where window: where the find was found", .hint = "where", .run = WHERE},
    {.key = key::F7, .what = "the find's photos (once it is stored)", .hint = "photos", .run = photos_of_find},
};

constexpr auto finds_key_docs() {
  std::array<KeyDoc, std::size(kFindsKeys)> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = {kFindsKeys[i].key, kFindsKeys[i].what, kFindsKeys[i].hint};
  return out;
}
constexpr auto kFindsKeyDocs = finds_key_docs();

const FormDef kFindsForm{.file = &AppContext::FINDS,
                         .screen = &kFindsScreen,
                         .open = open_finds,
                         .file_label = "FINDS",
                         .on_field = check_lookup,
                         .keys = kFindsKeys};

}  // namespace

void UPD_FINDS(AppContext& ctx) { run_form(ctx, kFindsForm); }

std::span<const KeyDoc> finds_form_keys() { return kFindsKeyDocs; }

}  // namespace dt
