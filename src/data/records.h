#pragma once
// The record buffers of the six files. Member names are the field labels.
#include <cstdint>

#include "runtime/value/decimal.h"
#include "runtime/value/fixed_string.h"

namespace dt {

// FINDS.DAT, prefix FIN: one record per find.
struct FinRecord {
  std::int32_t DATE = 0;  // day number
  FixedString<15> LOCATION;
  FixedString<20> FIND;
  FixedString<20> DETECTOR;
  Decimal<3, 0> DEPTH;
  Decimal<7, 2> VALUE;
  FixedString<100> NOTES;  // memo: 4 lines of 25
  // Where it came out of the ground: kept in a table of their own, a row only when any is
  // set, so files without positions look as they always did.
  Decimal<11, 8> LATITUDE;     // WGS84 degrees
  Decimal<11, 8> LONGITUDE;    // WGS84 degrees
  Decimal<5, 1> ACCURACY;      // metres; 0 = not known
  FixedString<5> FIXED_BY;     // "typed", "gpx", "photo", "gps"; blank: the find has no position
  FixedString<20> SCHEME_REF;  // the recording scheme's reference
  FixedString<13> STATUS;      // "" not reported, "reported", "recorded", "treasure case"
};

inline bool has_position(const FinRecord& r) { return !r.FIXED_BY.blank(); }

// NAME.DAT, prefix NAM.
struct NamRecord {
  FixedString<20> LNAME;
  FixedString<10> FNAME;
  FixedString<30> ADDRESS;
  FixedString<15> CITY;
  FixedString<2> STATE;
  FixedString<5> ZIPCODE;
  Decimal<13, 0> PHONE;
  FixedString<4000> COMMENTS;  // memo: 100 lines of 40
};

struct LocRecord {
  FixedString<15> LOCATION;
};
struct IteRecord {
  FixedString<20> FIND;
};
struct DetRecord {
  FixedString<20> DETECTOR;
};
struct DepRecord {
  Decimal<3, 0> DEPTH;
};

}  // namespace dt
