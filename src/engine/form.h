#pragma once
// The record update form: one loop for every form that adds, changes or deletes one record
// as ACTION_CODE asks (1, 2, 3) and answers 0 when it wrote, or leaves the code as it was.
// A form is a FormDef constant; the loop and its store step are the same for all of them.
//
//   Window open_upd_loc(AppContext& c, const ScreenDef& s) {
//     return c.screen->open(s, {var(c.MESSAGE_LINE), var(c.LOC.LOCATION)});
//   }
//   constexpr FormDef UPD_LOC_FORM{.file = &AppContext::LOCATION, .screen = &UPD_LOC_SCREEN,
//                                  .open = open_upd_loc, .file_label = "LOCATION"};
//   void UPD_LOC(AppContext& ctx) { run_form(ctx, UPD_LOC_FORM); }
//
// Screen pattern the loop expects: field 1 a zero-width entry before the data fields, the
// data fields, a zero-width entry (the store step) and a pause field with an empty prompt
// marked esc_completes() (the delete confirmation: only Enter deletes; Esc and Up must not
// move back onto the store field, which would complete on arrival and delete).
//
// Store step for a change or delete: the stored record is read again under a hold and
// compared with the copy taken when the form opened (memo included); a difference shows
// the other station's version ("CHANGED BY ANOTHER STATION") and writes nothing. While the
// record is held elsewhere the message line says so and Ctrl+C stops the wait. Any store
// error other than the ones the loop handles stops with "Error: ..." and, after Enter, goes
// back to editing with the user's edits kept: nothing is reported as written. A delete that
// has to be looked at again goes back to its confirmation, never to a data field from which
// Enter would delete unconfirmed.
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/screen/screen.h"

namespace dt {

struct AppContext;
class RecordFile;

inline constexpr std::string_view kChangedElsewhere = "CHANGED BY ANOTHER STATION";
inline constexpr std::string_view kWaitingForHold = "Waiting: record held elsewhere";
inline constexpr std::string_view kWaitingForWrite = "Waiting for another station";
// The bottom row under a delete confirmation that met a change by another station.
inline constexpr std::string_view kDeleteOtherVersion =
    "The other station's version is shown: Enter deletes it, Ctrl+Esc keeps it";

// A key of one form beyond every form's own, offered while it adds or changes a record (a
// window over the form that edits parts of the record the form does not show).
struct FormKey {
  int key = 0;
  std::string_view what;
  std::string_view hint = {};  // its word on the key line under the screen
  void (*run)(AppContext&, Window& form) = nullptr;
};

struct FormDef {
  RecordFile AppContext::*file;  // edited in the file's own record buffer
  const ScreenDef* screen;       // its fields follow the pattern above
  // Opens `screen` with the form's variables bound (the message field first).
  Window (*open)(AppContext&, const ScreenDef& screen);
  std::string_view file_label;  // "LOCATION": "Adding to LOCATION", ...
  // Called when a data field is completed forwards (by a key or by the edit-all pass).
  // False: the value cannot be kept and the input stays on that field.
  bool (*on_field)(AppContext&, Window&, int field) = nullptr;
  // Called before an add or change is stored: a non-empty text refuses the record with that
  // text on the message line and the input on the first data field.
  std::string_view (*refuse)(AppContext&) = nullptr;
  std::span<const FormKey> keys = {};
};

// The fields the loop works with, numbered as Accept numbers them (from 1).
struct FormFields {
  int first = 0;    // first data field: where the input goes after a refusal
  int store = 0;    // zero-width entry after the data fields
  int confirm = 0;  // pause field that confirms a delete
  friend constexpr bool operator==(const FormFields&, const FormFields&) = default;
};

// Finds them on a screen of the pattern above; a screen without it is a fault of the program.
constexpr FormFields form_fields(const ScreenDef& screen) {
  auto guard = [](const Element* e) { return e && e->kind == Element::Entry && e->width == 0; };
  FormFields f;
  int n = 0;
  const Element* first = nullptr;
  const Element* last = nullptr;
  const Element* before_last = nullptr;
  for (const Element& e : screen.elements) {
    if (!e.input()) continue;
    ++n;
    if (n == 1) first = &e;
    if (f.first == 0 && n > 1 && !guard(&e)) f.first = n;
    before_last = last;
    last = &e;
  }
  if (!guard(first) || f.first == 0 || f.first >= n - 1 || last->kind != Element::Pause || !last->back_completes ||
      !guard(before_last))
    throw std::logic_error("form screen: entry guard, data fields, store guard, confirmation");
  f.store = n - 1;
  f.confirm = n;
  return f;
}

void run_form(AppContext& ctx, const FormDef& form);

// The text the stop shows for an unexpected store error, cut to its 32 characters.
std::string store_error_message(std::string_view error, int action, std::string_view file_label);

}  // namespace dt
