#pragma once
// The CSV columns of the six record files and the text form of each field: what export
// writes and what import reads back (plus the looser forms a person types).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/store/layout.h"
#include "runtime/value/format.h"

namespace dt::cli {

enum class ColumnKind { Text, Date, Money, Depth, Phone, Memo, Latitude, Longitude, Metres };

struct ColumnDef {
  const char* label;  // the field's label, the CSV header name
  ColumnKind kind;
  int line_width = 0;  // Memo: the text box's line width and line count
  int lines = 0;
};

// A find's field whose value must be in a lookup file.
struct LookupDef {
  const char* label;  // field of the finds file
  const FileDef* file;
  const char* one;   // "location"
  const char* many;  // "locations"
};

struct KeyChoice {
  const char* name;  // as given to --by
  const KeyDef* key;
};

// One file as the commands know it: its command-line name, layout, columns in header
// order, the key orders --by may pick (the first is the default), and its lookups.
struct CsvFile {
  const char* name;  // "finds"
  const FileDef* def;
  std::span<const ColumnDef> columns;
  std::span<const KeyChoice> keys;
  std::span<const LookupDef> lookups;
  const char* one;   // "find"
  const char* many;  // "finds"
  // The finds: the columns with the position's (export --positions; import reads either).
  std::span<const ColumnDef> with_positions = {};
};

std::span<const CsvFile> csv_files();
const CsvFile* csv_file(std::string_view name);  // nullptr when not one of the six
const CsvFile* csv_file(const FileDef& def);     // the same by its layout
// "104,112 finds", "1 detector": a count of a file's records in the words of its kind.
std::string counted(const FileDef& def, std::int64_t n);

// Text of a field as export writes it: UTF-8, trailing blanks gone.
void export_field(const ColumnDef& col, const FieldValue& value, std::string& out);

// How the fields of one file read.
struct FieldReading {
  std::int32_t today = 0;  // the day number two-digit years are read against
  DateOrder dates = DateOrder::Mdy;
  bool decimal_comma = false;
};

// What a refusal may be set right by: an option of the import names it.
struct FieldHints {
  bool other_mark = false;  // an amount that reads with the other decimal mark
  bool not_utf8 = false;    // a text that is not UTF-8
};

// Reads a field's text into value. On refusal returns what is wrong, phrased to follow
// "line N, LABEL: ". A memo line longer than its text box is word-wrapped to the box's lines.
std::optional<std::string> import_field(const ColumnDef& col, const FieldDef& field, std::string_view text,
                                        const FieldReading& how, FieldValue& value, FieldHints* hints = nullptr);
// The forms export writes, month/day/year dates and a decimal point.
std::optional<std::string> import_field(const ColumnDef& col, const FieldDef& field, std::string_view text,
                                        std::int32_t today, FieldValue& value);

// Code page 437 text to UTF-8 with trailing blanks trimmed; control bytes show as their
// code page glyphs so that no line break or tab hides in a field.
void export_text(std::string_view cp437, std::string& out);

// UTF-8 to code page 437 bytes; refusal text when the text is not UTF-8 or holds a
// character code page 437 has not (control characters included).
std::optional<std::string> import_text(std::string_view utf8, std::string& cp437);

// --spreadsheet-safe: a text that a spreadsheet would run as a formula (it begins with =, +, -,
// @, a tab or a CR) gets a ' in front, which spreadsheets show as text. One that already begins
// with quotes before such a character gets one more, so that taking one off on import gives
// back every text exactly.
bool is_text_column(const ColumnDef& col);
bool is_position_column(const ColumnDef& col);  // LATITUDE, LONGITUDE, ACCURACY
void guard_formula(std::string& text);
std::string_view unguard_formula(std::string_view text);

// Today's day number from the system clock.
std::int32_t today_day_number();

}  // namespace dt::cli
