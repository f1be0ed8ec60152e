// The name form: seven fields and the comments memo.
#include "data/app_context.h"
#include "engine/form.h"
#include "procedures.h"
#include "runtime/screen/screen.h"

namespace dt {

namespace {

constexpr int kEntry = 0x4F;
constexpr int kEditing = 0x70;

// Entry guard, last name, first name, address, city, state, zip code, phone, comments, store,
// delete confirmation.
constexpr Element kNamesEls[] = {
    box(1, 1, 22, 55, Line::Double),
    hline(20, 1, 55, Line::Double, Line::Double),
    text(2, 14, "Update Name & Address Database"),
    display(3, 14, pic_text(30)),
    guard(3, 44),
    text(4, 4, "Last Name :"),
    text(5, 4, "First Name:"),
    text(6, 4, "Address :"),
    text(7, 4, "City    :"),
    text(8, 4, "State   :"),
    text(8, 20, "Zip Code ", 0x4F),
    text(9, 4, "Phone   :"),
    text(10, 4, "Comments:"),
    text(21, 19, "CNTL ENTER to Accept").for_key(key::CtrlEnter),
    entry(4, 15, pic_text(20), kEntry).with_edit_attr(kEditing),
    entry(5, 15, pic_text(10)),
    entry(6, 13, pic_text(30)),
    entry(7, 13, pic_text(15)),
    entry(8, 13, pic_text(2)),
    entry(8, 29, pic_text(5), kEntry).with_edit_attr(kEditing),
    entry(9, 13, pic_phone()),
    text_box(10, 13, 10, 40, 100),
    guard(10, 53),
    pause(10, 53).esc_completes(),
};
constexpr ScreenDef kNamesScreen = window(22, 55, 0x4F, kNamesEls).with_help("NAME_FOR");
static_assert(form_fields(kNamesScreen).confirm > 0);  // the form pattern, checked while compiling

Window open_names(AppContext& c, const ScreenDef& s) {
  return c.screen->open(s,
                        {var(c.MESSAGE_LINE), var(c.NAM.LNAME), var(c.NAM.FNAME), var(c.NAM.ADDRESS), var(c.NAM.CITY),
                         var(c.NAM.STATE), var(c.NAM.ZIPCODE), var(c.NAM.PHONE), var(c.NAM.COMMENTS)});
}

// A name with neither last nor first name would be left out of the name key, so the name
// browse could never show it again.
std::string_view refuse_nameless(AppContext& c) {
  return c.NAM.LNAME.blank() && c.NAM.FNAME.blank() ? "Enter a last or first name" : std::string_view{};
}

const FormDef kNamesForm{.file = &AppContext::NAME,
                         .screen = &kNamesScreen,
                         .open = open_names,
                         .file_label = "NAME",
                         .refuse = refuse_nameless};

}  // namespace

void UPD_NAMES(AppContext& ctx) { run_form(ctx, kNamesForm); }

}  // namespace dt
