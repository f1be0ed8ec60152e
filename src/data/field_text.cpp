/*
 * Turns field values into short texts and builds from them the few words that name a record. The
 * field's type, and for decimals its places, choose the format.
 */
#include "data/field_text.h"

#include <cctype>

#include "runtime/value/format.h"

namespace dt {
namespace {

std::string trimmed(std::string s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  // The length 2 puts the NUL itself in the set, so trailing NULs go as well as blanks.
  const auto e = s.find_last_not_of(" \0", std::string::npos, 2);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string field_text(const FieldDef& field, const FieldValue& value) {
  switch (field.type) {
    case FieldType::String: return trimmed(value.text);
    case FieldType::Long: return trimmed(format_date(static_cast<std::int32_t>(value.num)));  // the one LONG is a date
    case FieldType::Decimal:
      // For VALUE, with 7 digits and 2 places, the two sizes passed are 10 and 5.
      if (field.places == 2) return trimmed(format_money(value.num, field.digits + 3, field.digits - 2, false));
      if (field.places == 0) return std::to_string(value.num);
      break;
  }
  std::string s = std::to_string(value.num);
  return s;
}

std::string record_words(const FileDef& file, const Row& row) {
  std::string out;
  if (file.keys.empty()) return out;
  int n = 0;
  for (int c : file.keys[0]->components) {
    // Empty components count towards the three as well: a find without a location gives its date
    // and item, and the detector does not move up.
    if (n++ == 3) break;
    const auto i = static_cast<std::size_t>(c);
    if (i >= row.size()) break;
    const std::string t = field_text(file.fields[i], row[i]);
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
  // FINDS.DAT becomes "finds", then "find"; NAME.DAT has no final s and stays "name".
  if (s.size() > 1 && s.back() == 's') s.pop_back();
  return s;
}

}  // namespace dt
