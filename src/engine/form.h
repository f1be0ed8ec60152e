#pragma once
// The record update form: one loop for every form that adds, changes or deletes one record
// as ACTION_CODE asks (1, 2, 3) and answers 0 when it wrote, or leaves the code as it was.
// A form is a FormDef constant; the loop and its store step are the same for all of them.
//
//   Window open_upd_loc(AppContext& c) {
//     return c.screen->open(UPD_LOC_SCREEN, {var(c.MESSAGE_LINE), var(c.LOC.LOCATION)});
//   }
//   constexpr FormDef UPD_LOC_FORM{&AppContext::LOCATION, [](AppContext& c) -> void* { return &c.LOC; },
//                                  open_upd_loc, "LOCATION", 2, 3, 4};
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
#include <string>
#include <string_view>

#include "runtime/screen/screen.h"

namespace dt {

struct AppContext;
class RecordFile;

inline constexpr std::string_view kChangedElsewhere = "CHANGED BY ANOTHER STATION";
inline constexpr std::string_view kWaitingForHold = "Waiting: record held elsewhere";
// The bottom row under a delete confirmation that met a change by another station.
inline constexpr std::string_view kDeleteOtherVersion = "The other station's version is shown: Enter deletes it, Ctrl+Esc keeps it";

struct FormDef {
  RecordFile AppContext::*file;
  void* (*record)(AppContext&);  // the file's record buffer
  // Opens the form's screen with its variables bound (the message field first).
  Window (*open)(AppContext&);
  std::string_view file_label;  // "LOCATION": "Adding to LOCATION", ...
  int first_field;              // first data field: where the input goes after a refusal
  int store_field;              // zero-width entry after the data fields
  int confirm_field;            // pause field that confirms a delete
  // Called when a data field is completed forwards (by a key or by the edit-all pass).
  // False: the value cannot be kept and the input stays on that field.
  bool (*on_field)(AppContext&, Window&, int field) = nullptr;
  // Called before an add or change is stored: a non-empty text refuses the record with that
  // text on the message line and the input on the first data field.
  std::string_view (*refuse)(AppContext&) = nullptr;
};

void run_form(AppContext& ctx, const FormDef& form);

// The text the stop shows for an unexpected store error, cut to its 32 characters.
std::string store_error_message(std::string_view error, int action, std::string_view file_label);

}  // namespace dt
