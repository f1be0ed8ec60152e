#pragma once
// A field's value as a short text for messages and listings (not the screens' fixed-width
// pictures): dates as the date format, money with "$", other numbers as digits, strings
// without their trailing blanks.
#include <string>

#include "runtime/store/layout.h"
#include "runtime/value/local_style.h"

namespace dt {

std::string field_text(const FieldDef& field, const FieldValue& value, const LocalStyle& style = {});
// The record in a few words: its file's first key fields (up to three), as for
// "Undone: change of find 11/20/91 Beach Coin".
std::string record_words(const FileDef& file, const Row& row, const LocalStyle& style = {});
// "find", "name", "location", ...: the file's name in the singular.
std::string record_noun(const FileDef& file);

}  // namespace dt
