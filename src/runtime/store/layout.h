#pragma once
// A record layout described as data: fields with type and width, keys with components, an
// optional memo. One generic store serves every file through these descriptions.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dt {

enum class FieldType { Long, String, Decimal };

struct FieldDef {
  const char* label;  // column name, e.g. "DATE"
  FieldType type;
  int width;           // STRING(n): n
  int digits;          // DECIMAL(d,p): d
  int places;          // DECIMAL(d,p): p
  std::size_t offset;  // of the member within the record buffer
  bool memo;           // kept with the record in its own memo storage
  // Kept in the file's companion table (FileDef::companion), a row only when any of its
  // fields is set: fields that came after the file's first release, which its readers
  // never see.
  bool companion = false;

  std::int64_t max_value() const;  // largest value the type holds (scaled for DECIMAL)
  std::int64_t min_value() const;
};

struct KeyDef {
  const char* name;                 // e.g. "BY_DATE"
  std::span<const int> components;  // field indexes, most significant first
};

// A per-group tally the file keeps with every write, beside the kept totals: the record count
// and the kept sums for each group of one field. Groups compare as the keys do (strings
// without regard to letter case).
enum class TallyGroup {
  Field,  // the field's own value
  Month,  // year * 100 + month of a day-number date; 0 for a date outside years 1-9999
  Band,   // value bands: below 1, 10, 100, 1000 whole units, and the rest (0 to 4)
};
struct TallyDef {
  const char* name;  // names the kept table, e.g. "LOCATION"
  int field;         // the grouped field
  TallyGroup group;
};

// A position's fields: latitude and longitude (scaled degrees) and the text field that is blank
// when the record has no position.
struct MapFields {
  const char* latitude;
  const char* longitude;
  const char* fixed_by;
};

struct FileDef {
  const char* name;    // "FINDS.DAT"
  const char* prefix;  // "FIN"
  std::span<const FieldDef> fields;
  std::span<const KeyDef* const> keys;
  // Number fields whose sums (and the record count) the file keeps up to date with every
  // write, so the totals need no pass over the file.
  std::span<const int> kept_sums = {};
  // Fields whose words the file keeps in a text index, kept with every write like the keys.
  std::span<const int> text_fields = {};
  // A number field that orders the matches of a text search (then the record number); -1:
  // they come in the order of the key the search goes through.
  int text_order = -1;
  // Tallies kept by the same writes (their sums are kept_sums).
  std::span<const TallyDef> tallies = {};
  // The companion table of the fields marked companion (its name, e.g. "position").
  const char* companion = nullptr;
  // Whether the file also keeps the waypoints of GPS files (runtime/store/waypoints.h).
  bool waypoints = false;
  // The companion fields a map counts (runtime/store/map_sql.h); null: the file has no map.
  const MapFields* map = nullptr;

  int memo_field() const;  // index of the memo field, -1 when none
  int field_index(const char* label) const;
  int key_index(const KeyDef& key) const;  // -1 when the key is not this file's
};

// One field's value as the store moves it: numbers as (scaled) integers, strings as their
// code page 437 bytes.
struct FieldValue {
  std::int64_t num = 0;
  std::string text;
  friend bool operator==(const FieldValue&, const FieldValue&) = default;
};
using Row = std::vector<FieldValue>;  // one entry per field of the layout, memo included

enum class ClearMode { Blank = 0, Lowest = -1, Highest = 1 };

// Code page 437 byte that sorts after every other in the store's string order (text is kept
// as UTF-8 and compared case-insensitively, so it is not 0xFF).
unsigned char highest_string_byte();
// Byte that sorts before every byte the store keeps (a stored NUL becomes a space).
unsigned char lowest_string_byte();

void clear_buffer(const FileDef& file, void* buffer, ClearMode mode);
Row row_from_buffer(const FileDef& file, const void* buffer);
void row_from_buffer(const FileDef& file, const void* buffer, Row& out);  // reuses out's storage
void row_to_buffer(const FileDef& file, const Row& row, void* buffer);
// True when every component of the key is empty (blank strings, zero numbers): such a
// record is left out of that key.
bool key_empty(const FileDef& file, const KeyDef& key, const Row& row);

}  // namespace dt
