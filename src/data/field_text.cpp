/*
 * Turns stored values into short text for people: field_text formats one field by its type and the
 * user's style, record_words joins the leading fields of a record's first key, and record_noun
 * makes a word from the file's name.
 */
#include "data/field_text.h"

#include <cctype>

#include "runtime/value/format.h"
#include "runtime/value/trim.h"

namespace dt {
namespace {

// A stored text may end in NULs where the record was never filled.
constexpr std::string_view kStoredBlanks(" \0", 2);

}  // namespace

std::string field_text(const FieldDef& field, const FieldValue& value, const LocalStyle& style) {
  switch (field.type) {
    // The left trim takes the leading blanks, the right one trailing spaces and NULs alike.
    case FieldType::String: return std::string(trim_right(trim_left(value.text), kStoredBlanks));
    case FieldType::Long:
      return std::string(
          trim(format_date(static_cast<std::int32_t>(value.num), style.dates)));  // the one LONG is a date
    case FieldType::Decimal:
      if (field.places == 2)
        return std::string(trim(format_money(value.num, field.digits + 3, field.digits - 2, false, style.money_sign)));
      if (field.places == 0) return std::to_string(value.num);
      break;
  }
  std::string s = std::to_string(value.num);
  return s;
}

std::string record_words(const FileDef& file, const Row& row, const LocalStyle& style) {
  std::string out;
  if (file.keys.empty()) return out;
  int n = 0;
  for (int c : file.keys[0]->components) {
    // A blank component still uses up one of the three places, so fewer than three words may come
    // back.
    if (n++ == 3) break;
    const auto i = static_cast<std::size_t>(c);
    if (i >= row.size()) break;
    const std::string t = field_text(file.fields[i], row[i], style);
    if (t.empty()) continue;
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

std::string record_noun(const FileDef& file) {
  std::string s = file.name;
  if (const auto dot = s.find('.'); dot != std::string::npos) s.resize(dot);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // FINDS.DAT has become finds by now and leaves as find; a lone s is kept.
  if (s.size() > 1 && s.back() == 's') s.pop_back();
  return s;
}

}  // namespace dt
