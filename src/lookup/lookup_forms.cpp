// The four lookup forms: one data field each, run by the shared update form.
#include "data/app_context.h"
#include "engine/form.h"
#include "procedures.h"
#include "runtime/screen/screen.h"

namespace dt {

namespace {

constexpr int kFrame = 0x0F;

// Each: frame, title, message field, entry guard, prompt, the value, the store field and the
// delete confirmation.
constexpr Element kLocEls[] = {
    box(1, 1, 6, 36, Line::Double, kFrame),
    text(2, 12, "Update Location"),
    display(3, 4, pic_text(30)),
    guard(3, 34),
    text(4, 7, "LOCATION:"),
    entry(4, 16, pic_text(15)),
    guard(4, 31),
    pause(4, 31).esc_completes(),
};
// The entry starts right behind its prompt: "FIND:" takes columns 7 to 11 and the 20 characters
// take 12 to 31, so guard and pause sit at 32, the first column after the entry. A wider picture
// means moving both.
constexpr Element kIteEls[] = {
    box(1, 1, 6, 36, Line::Double, kFrame),
    text(2, 14, "UPDATE ITEM"),
    display(3, 4, pic_text(30)),
    guard(3, 34),
    text(4, 7, "FIND:"),
    entry(4, 12, pic_text(20)),
    guard(4, 32),
    pause(4, 32).esc_completes(),
};
constexpr Element kDetEls[] = {
    box(1, 1, 6, 36, Line::Double, kFrame),
    text(2, 9, "Update Detector Used"),
    display(3, 4, pic_text(30)),
    guard(3, 34),
    text(4, 5, "DETECTOR:"),
    entry(4, 14, pic_text(20)),
    guard(4, 34),
    pause(4, 34).esc_completes(),
};
// The unit stands behind the entry, so these positions hang together: the prompt ends at column
// 17, the two digits take 18 and 19, guard and pause take 20, and "INCHES" starts at 21. A third
// digit would run into the guard.
constexpr Element kDepEls[] = {
    box(1, 1, 6, 36, Line::Double, kFrame),
    text(2, 10, "Update Target Depth"),
    display(3, 4, pic_text(30)),
    guard(3, 34),
    text(4, 12, "DEPTH:"),
    text(4, 21, "INCHES"),
    entry(4, 18, pic_number(2)),
    guard(4, 20),
    pause(4, 20).esc_completes(),
};

// The window repeats the size of the box in its table, 6 by 36, so that frame and window edge
// coincide; change both together.
constexpr ScreenDef kLocScreen = window(6, 36, 0x07, kLocEls).with_help("UPD_LOC");
constexpr ScreenDef kIteScreen = window(6, 36, 0x07, kIteEls).with_help("UPD_FITE");
constexpr ScreenDef kDetScreen = window(6, 36, 0x07, kDetEls).with_help("UPD_UNIT");
constexpr ScreenDef kDepScreen = window(6, 36, 0x07, kDepEls).with_help("UPD_DEEP");

// The UPD_ procedures below pick their row by position, so the order has to stay location, item,
// detector, depth.
constexpr FormDef kLookupForms[] = {
    {.file = &AppContext::LOCATION,
     .screen = &kLocScreen,
     .open =
         [](AppContext& c, const ScreenDef& s) {
           // Variables go in the order of the elements that carry a value: the message for the
           // display, then the record field for the entry.
           return c.screen->open(s, {var(c.MESSAGE_LINE), var(c.LOC.LOCATION)});
         },
     .file_label = "LOCATION"},
    {.file = &AppContext::ITEM,
     .screen = &kIteScreen,
     .open =
         [](AppContext& c, const ScreenDef& s) {
           // The text of an ITEM record is in its field FIND; the pick-list column and the prefill
           // use the same name.
           return c.screen->open(s, {var(c.MESSAGE_LINE), var(c.ITE.FIND)});
         },
     .file_label = "ITEM"},
    {.file = &AppContext::DETECTOR,
     .screen = &kDetScreen,
     .open =
         [](AppContext& c, const ScreenDef& s) {
           return c.screen->open(s, {var(c.MESSAGE_LINE), var(c.DET.DETECTOR)});
         },
     .file_label = "DETECTOR"},
    {.file = &AppContext::DEPTH,
     .screen = &kDepScreen,
     .open =
         [](AppContext& c, const ScreenDef& s) {
           return c.screen->open(s, {var(c.MESSAGE_LINE), var(c.DEP.DEPTH)});
         },
     .file_label = "DEPTH"},
};
// The form pattern, checked while compiling.
static_assert(form_fields(kLocScreen).confirm > 0 && form_fields(kIteScreen).confirm > 0 &&
              form_fields(kDetScreen).confirm > 0 && form_fields(kDepScreen).confirm > 0);

}  // namespace

void UPD_LOC(AppContext& ctx) { run_form(ctx, kLookupForms[0]); }
void UPD_FOUNDITM(AppContext& ctx) { run_form(ctx, kLookupForms[1]); }
void UPD_DET(AppContext& ctx) { run_form(ctx, kLookupForms[2]); }
void UPD_TARGET(AppContext& ctx) { run_form(ctx, kLookupForms[3]); }

}  // namespace dt
