/*
 * Applies the field and key descriptions of a FileDef to raw record buffers and to rows. Entry i
 * of a Row belongs to field i of the layout, and a field's offset says where its bytes lie in the
 * buffer: `width` bytes for a string, 4 for a Long, 8 for a Decimal. Numbers are brought into
 * their field's range on the way, so a value too large ends at the limit instead of wrapping.
 */
#include "runtime/store/layout.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/value/cp437.h"
#include "runtime/value/decimal.h"

namespace dt {

std::int64_t FieldDef::max_value() const {
  switch (type) {
    case FieldType::Long: return INT32_MAX;
    // The value is scaled: DECIMAL(7,2) gives 9999999, which stands for 99999.99.
    case FieldType::Decimal: return pow10i(digits) - 1;
    case FieldType::String: return 0;
  }
  return 0;
}

std::int64_t FieldDef::min_value() const {
  switch (type) {
    case FieldType::Long: return INT32_MIN;
    case FieldType::Decimal: return -(pow10i(digits) - 1);
    case FieldType::String: return 0;
  }
  return 0;
}

int FileDef::memo_field() const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].memo) return static_cast<int>(i);
  return -1;
}

int FileDef::field_index(const char* label) const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (std::strcmp(fields[i].label, label) == 0) return static_cast<int>(i);
  return -1;
}

int FileDef::key_index(const KeyDef& key) const {
  // Compares addresses, not contents: a copy of a KeyDef is not found.
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == &key) return static_cast<int>(i);
  return -1;
}

unsigned char highest_string_byte() {
  // Picks the byte with the highest Unicode code point, since UTF-8 text sorts in code point
  // order. 0xFF is a no-break space (U+00A0) in code page 437 and sorts below the box-drawing
  // characters. Worked out once, on the first call.
  static const unsigned char best = [] {
    unsigned char b = 0x7E;
    for (int c = 0x80; c <= 0xFF; ++c)
      if (cp437_to_unicode(static_cast<unsigned char>(c)) > cp437_to_unicode(b)) b = static_cast<unsigned char>(c);
    return b;
  }();
  return best;
}

unsigned char lowest_string_byte() { return 0x01; }

namespace {

// For every number of every record a pass reads: the bound worked out once.
std::int64_t clamp_to(const FieldDef& f, std::int64_t v) {
  // Handled apart because this range is not symmetric: it reaches one further below zero than
  // above. A num of 3000000000 becomes 2147483647.
  if (f.type == FieldType::Long) return std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX);
  const std::int64_t top = f.max_value();  // a DECIMAL's range is symmetric
  return std::clamp(v, -top, top);
}

}  // namespace

void clear_buffer(const FileDef& file, void* buffer, ClearMode mode) {
  auto* base = static_cast<unsigned char*>(buffer);
  for (const auto& f : file.fields) {
    unsigned char* p = base + f.offset;
    switch (f.type) {
      case FieldType::String: {
        unsigned char c = ' ';
        // The memo is filled with spaces in every mode; only the other strings take the extreme
        // bytes.
        if (!f.memo && mode == ClearMode::Lowest) c = lowest_string_byte();
        if (!f.memo && mode == ClearMode::Highest) c = highest_string_byte();
        std::memset(p, c, static_cast<std::size_t>(f.width));
        break;
      }
      case FieldType::Long: {
        const std::int32_t v = mode == ClearMode::Blank ? 0 : (mode == ClearMode::Lowest ? INT32_MIN : INT32_MAX);
        // Copied as bytes, so the buffer's address and offsets need not suit an integer's
        // alignment.
        std::memcpy(p, &v, sizeof v);
        break;
      }
      case FieldType::Decimal: {
        const std::int64_t v =
            mode == ClearMode::Blank ? 0 : (mode == ClearMode::Lowest ? f.min_value() : f.max_value());
        std::memcpy(p, &v, sizeof v);
        break;
      }
    }
  }
}

Row row_from_buffer(const FileDef& file, const void* buffer) {
  Row row;
  row_from_buffer(file, buffer, row);
  return row;
}

void row_from_buffer(const FileDef& file, const void* buffer, Row& row) {
  const auto* base = static_cast<const unsigned char*>(buffer);
  // Only the half of each FieldValue that suits the field's type is written below, and operator==
  // compares both halves. A reused row should therefore come from the same layout, or old values
  // stay in the other half.
  row.resize(file.fields.size());
  for (std::size_t i = 0; i < file.fields.size(); ++i) {
    const auto& f = file.fields[i];
    const unsigned char* p = base + f.offset;
    switch (f.type) {
      case FieldType::String:
        row[i].text.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(f.width));
        break;
      case FieldType::Long: {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        row[i].num = v;
        break;
      }
      case FieldType::Decimal: {
        std::int64_t v;
        std::memcpy(&v, p, sizeof v);
        // Eight bytes can hold more digits than the field declares, so the value is clamped. A
        // Long needs no clamp here, as its four bytes cover exactly its range.
        row[i].num = clamp_to(f, v);
        break;
      }
    }
  }
}

// The row must have an entry for every field; its size is not checked.
void row_to_buffer(const FileDef& file, const Row& row, void* buffer) {
  auto* base = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < file.fields.size(); ++i) {
    const auto& f = file.fields[i];
    unsigned char* p = base + f.offset;
    switch (f.type) {
      case FieldType::String: {
        const auto w = static_cast<std::size_t>(f.width);
        // Text longer than the field is cut and shorter text is padded: "ABC" in a width of 5 gets
        // two spaces. No NUL is written.
        const std::size_t n = std::min(row[i].text.size(), w);
        std::memcpy(p, row[i].text.data(), n);
        if (n < w) std::memset(p + n, ' ', w - n);  // a read's text comes padded already
        break;
      }
      case FieldType::Long: {
        const auto v = static_cast<std::int32_t>(clamp_to(f, row[i].num));
        std::memcpy(p, &v, sizeof v);
        break;
      }
      case FieldType::Decimal: {
        const std::int64_t v = clamp_to(f, row[i].num);
        std::memcpy(p, &v, sizeof v);
        break;
      }
    }
  }
}

bool key_empty(const FileDef& file, const KeyDef& key, const Row& row) {
  // One filled component is enough to keep the record in the key: number 0 with text "A" is not
  // empty, number 0 with only spaces is.
  for (int c : key.components) {
    const auto& f = file.fields[static_cast<std::size_t>(c)];
    const auto& v = row[static_cast<std::size_t>(c)];
    if (f.type == FieldType::String) {
      if (v.text.find_first_not_of(' ') != std::string::npos) return false;
    } else if (v.num != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace dt
