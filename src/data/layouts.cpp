#include "data/layouts.h"

#include <cstddef>

#include "data/records.h"

namespace dt {
namespace {

constexpr FieldDef str(const char* label, int n, std::size_t off, bool memo = false) {
  return {label, FieldType::String, n, 0, 0, off, memo};
}
constexpr FieldDef dec(const char* label, int d, int p, std::size_t off) {
  return {label, FieldType::Decimal, 0, d, p, off, false};
}
constexpr FieldDef lng(const char* label, std::size_t off) { return {label, FieldType::Long, 0, 0, 0, off, false}; }

// FINDS.DAT field indexes
enum { F_DATE, F_LOCATION, F_FIND, F_DETECTOR, F_DEPTH, F_VALUE };
const FieldDef kFinFields[] = {
    lng("DATE", offsetof(FinRecord, DATE)),
    str("LOCATION", 15, offsetof(FinRecord, LOCATION)),
    str("FIND", 20, offsetof(FinRecord, FIND)),
    str("DETECTOR", 20, offsetof(FinRecord, DETECTOR)),
    dec("DEPTH", 3, 0, offsetof(FinRecord, DEPTH)),
    dec("VALUE", 7, 2, offsetof(FinRecord, VALUE)),
    str("NOTES", 100, offsetof(FinRecord, NOTES), true),
};
constexpr int kFinByDate[] = {F_DATE, F_LOCATION, F_FIND, F_DETECTOR, F_DEPTH, F_VALUE};
constexpr int kFinByLocation[] = {F_LOCATION, F_DATE, F_FIND, F_DETECTOR, F_DEPTH, F_VALUE};
constexpr int kFinByFind[] = {F_FIND, F_DATE, F_LOCATION, F_DETECTOR, F_DEPTH, F_VALUE};
constexpr int kFinByDetector[] = {F_DETECTOR, F_DATE, F_LOCATION, F_FIND, F_DEPTH, F_VALUE};
constexpr int kFinByDepth[] = {F_DEPTH, F_DATE, F_LOCATION, F_FIND, F_DETECTOR, F_VALUE};
constexpr int kFinKept[] = {F_DEPTH, F_VALUE};  // the browses' totals
// The tallies: the first component of each finds key (the date by month; years add months).
constexpr TallyDef kFinTallies[] = {
    {"MONTH", F_DATE, TallyGroup::Month},       {"LOCATION", F_LOCATION, TallyGroup::Field},
    {"FIND", F_FIND, TallyGroup::Field},        {"DETECTOR", F_DETECTOR, TallyGroup::Field},
    {"DEPTH", F_DEPTH, TallyGroup::Field},      {"VALUE", F_VALUE, TallyGroup::Band},
};
constexpr int kFinByValue[] = {F_VALUE, F_DATE, F_LOCATION, F_FIND, F_DETECTOR, F_DEPTH};

const FieldDef kNamFields[] = {
    str("LNAME", 20, offsetof(NamRecord, LNAME)),
    str("FNAME", 10, offsetof(NamRecord, FNAME)),
    str("ADDRESS", 30, offsetof(NamRecord, ADDRESS)),
    str("CITY", 15, offsetof(NamRecord, CITY)),
    str("STATE", 2, offsetof(NamRecord, STATE)),
    str("ZIPCODE", 5, offsetof(NamRecord, ZIPCODE)),
    dec("PHONE", 13, 0, offsetof(NamRecord, PHONE)),
    str("COMMENTS", 4000, offsetof(NamRecord, COMMENTS), true),
};
constexpr int kNamName[] = {0, 1};

const FieldDef kLocFields[] = {str("LOCATION", 15, offsetof(LocRecord, LOCATION))};
const FieldDef kIteFields[] = {str("FIND", 20, offsetof(IteRecord, FIND))};
const FieldDef kDetFields[] = {str("DETECTOR", 20, offsetof(DetRecord, DETECTOR))};
const FieldDef kDepFields[] = {dec("DEPTH", 3, 0, offsetof(DepRecord, DEPTH))};
constexpr int kFirst[] = {0};

}  // namespace

const KeyDef FIN_BY_DATE{"BY_DATE", kFinByDate};
const KeyDef FIN_BY_LOCATION{"BY_LOCATION", kFinByLocation};
const KeyDef FIN_BY_FIND{"BY_FIND", kFinByFind};
const KeyDef FIN_BY_DETECTOR{"BY_DETECTOR", kFinByDetector};
const KeyDef FIN_BY_DEPTH{"BY_DEPTH", kFinByDepth};
const KeyDef FIN_BY_VALUE{"BY_VALUE", kFinByValue};
const KeyDef NAM_NAME{"NAME", kNamName};
const KeyDef LOC_BY_LOCATION{"BY_LOCATION", kFirst};
const KeyDef ITE_BY_FIND{"BY_FIND", kFirst};
const KeyDef DET_BY_DETECTOR{"BY_DETECTOR", kFirst};
const KeyDef DEP_BY_DEPTH{"BY_DEPTH", kFirst};

namespace {
const KeyDef* const kFinKeys[] = {&FIN_BY_DATE, &FIN_BY_LOCATION, &FIN_BY_FIND, &FIN_BY_DETECTOR, &FIN_BY_DEPTH, &FIN_BY_VALUE};
const KeyDef* const kNamKeys[] = {&NAM_NAME};
const KeyDef* const kLocKeys[] = {&LOC_BY_LOCATION};
const KeyDef* const kIteKeys[] = {&ITE_BY_FIND};
const KeyDef* const kDetKeys[] = {&DET_BY_DETECTOR};
const KeyDef* const kDepKeys[] = {&DEP_BY_DEPTH};
}  // namespace

const FileDef FINDS_DAT{"FINDS.DAT", "FIN", kFinFields, kFinKeys, kFinKept, kFinTallies};
const FileDef NAME_DAT{"NAME.DAT", "NAM", kNamFields, kNamKeys};
const FileDef LOCATION_DAT{"LOCATION.DAT", "LOC", kLocFields, kLocKeys};
const FileDef ITEM_DAT{"ITEM.DAT", "ITE", kIteFields, kIteKeys};
const FileDef DETECTOR_DAT{"DETECTOR.DAT", "DET", kDetFields, kDetKeys};
const FileDef DEPTH_DAT{"DEPTH.DAT", "DEP", kDepFields, kDepKeys};

}  // namespace dt
