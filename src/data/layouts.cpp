/*
 * Turns the record structs into constant descriptions that the store and the browses work from.
 * Each struct member becomes a FieldDef through FieldOf, which reads type, size and offset off the
 * member itself. Labels are then looked up in those field tables to give the indexes that keys,
 * tallies, kept sums and search lists are made of. The KeyDefs wrap the index lists, and the
 * FileDefs join fields and keys under a file name. Data flows one way, from struct to file, so a
 * new field starts in the record and its field table.
 */
#include "data/layouts.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "data/records.h"

namespace dt {
namespace {

// A field's type and width follow from its member's type, so a layout cannot disagree with
// the record it describes. The store copies Long as 4 bytes and Decimal as 8.
template <class T>
struct FieldOf;
// The primary template has no body, so a record member of a type without a specialization here
// stops the build.
template <>
struct FieldOf<std::int32_t> {
  static constexpr FieldDef def(const char* label, std::size_t off, bool memo) {
    return {label, FieldType::Long, 0, 0, 0, off, memo, false};
  }
};
template <std::size_t N>
struct FieldOf<FixedString<N>> {
  // The length N is also the field's byte count in the record, which holds only while the string
  // carries no length byte or terminator.
  static_assert(sizeof(FixedString<N>) == N);
  static constexpr FieldDef def(const char* label, std::size_t off, bool memo) {
    return {label, FieldType::String, static_cast<int>(N), 0, 0, off, memo, false};
  }
};
template <int D, int P>
struct FieldOf<Decimal<D, P>> {
  // The digits D and places P describe the number without changing its storage: DEPTH as
  // Decimal<3, 0> and VALUE as Decimal<7, 2> both take 8 bytes.
  static_assert(sizeof(Decimal<D, P>) == sizeof(std::int64_t));
  static constexpr FieldDef def(const char* label, std::size_t off, bool memo) {
    return {label, FieldType::Decimal, 0, D, P, off, memo, false};
  }
};

// Works on a copy and returns it, so it can wrap a DT_FIELD inside a constexpr table; the macro
// itself passes false for memo.
constexpr FieldDef memo(FieldDef f) {
  f.memo = true;
  return f;
}
// Marks a field kept apart from the main record, in the table that gets a row only when one of
// these fields is set.
constexpr FieldDef companion(FieldDef f) {
  f.companion = true;
  return f;
}

// The member's name is the field's label.
#define DT_FIELD(Rec, member) FieldOf<decltype(Rec::member)>::def(#member, offsetof(Rec, member), false)

// Position in this table is the field's index in a Row and in the key lists below: DATE is 0,
// LOCATION 1, up to VALUE at 5 and NOTES at 6.
constexpr FieldDef kFinFields[] = {
    DT_FIELD(FinRecord, DATE),
    DT_FIELD(FinRecord, LOCATION),
    DT_FIELD(FinRecord, FIND),
    DT_FIELD(FinRecord, DETECTOR),
    DT_FIELD(FinRecord, DEPTH),
    DT_FIELD(FinRecord, VALUE),
    memo(DT_FIELD(FinRecord, NOTES)),
    companion(DT_FIELD(FinRecord, LATITUDE)),
    companion(DT_FIELD(FinRecord, LONGITUDE)),
    companion(DT_FIELD(FinRecord, ACCURACY)),
    companion(DT_FIELD(FinRecord, FIXED_BY)),
    companion(DT_FIELD(FinRecord, SCHEME_REF)),
    companion(DT_FIELD(FinRecord, STATUS)),
};
constexpr FieldDef kNamFields[] = {
    DT_FIELD(NamRecord, LNAME), DT_FIELD(NamRecord, FNAME),          DT_FIELD(NamRecord, ADDRESS),
    DT_FIELD(NamRecord, CITY),  DT_FIELD(NamRecord, STATE),          DT_FIELD(NamRecord, ZIPCODE),
    DT_FIELD(NamRecord, PHONE), memo(DT_FIELD(NamRecord, COMMENTS)),
};
constexpr FieldDef kLocFields[] = {DT_FIELD(LocRecord, LOCATION)};
constexpr FieldDef kIteFields[] = {DT_FIELD(IteRecord, FIND)};
constexpr FieldDef kDetFields[] = {DT_FIELD(DetRecord, DETECTOR)};
constexpr FieldDef kDepFields[] = {DT_FIELD(DepRecord, DEPTH)};

#undef DT_FIELD

// A key component by its label; a label the layout lacks fails the build.
template <std::size_t N>
constexpr int field(const FieldDef (&fields)[N], std::string_view label) {
  for (std::size_t i = 0; i < N; ++i)
    if (label == fields[i].label) return static_cast<int>(i);
  // In a constexpr initializer, reaching this throw is not a constant expression, which is how a
  // misspelt label becomes a compile error.
  throw std::logic_error("no such field");
}
constexpr int fin(std::string_view label) { return field(kFinFields, label); }

// Each finds key holds the same six fields: its own first, then the others in record order. A
// browse takes component 0 as the field its locator and tally search on.
constexpr int kFinByDate[] = {fin("DATE"), fin("LOCATION"), fin("FIND"), fin("DETECTOR"), fin("DEPTH"), fin("VALUE")};
constexpr int kFinByLocation[] = {fin("LOCATION"), fin("DATE"),  fin("FIND"),
                                  fin("DETECTOR"), fin("DEPTH"), fin("VALUE")};
constexpr int kFinByFind[] = {fin("FIND"), fin("DATE"), fin("LOCATION"), fin("DETECTOR"), fin("DEPTH"), fin("VALUE")};
constexpr int kFinByDetector[] = {fin("DETECTOR"), fin("DATE"),  fin("LOCATION"),
                                  fin("FIND"),     fin("DEPTH"), fin("VALUE")};
constexpr int kFinByDepth[] = {fin("DEPTH"), fin("DATE"), fin("LOCATION"), fin("FIND"), fin("DETECTOR"), fin("VALUE")};
// Comes out as 5, 0, 1, 2, 3, 4, so finds of equal value follow by date, then location.
constexpr int kFinByValue[] = {fin("VALUE"), fin("DATE"), fin("LOCATION"), fin("FIND"), fin("DETECTOR"), fin("DEPTH")};
constexpr int kFinKept[] = {fin("DEPTH"), fin("VALUE")};  // the browses' totals
// The tallies: the first component of each finds key (the date by month; years add months).
constexpr TallyDef kFinTallies[] = {
    {"MONTH", fin("DATE"), TallyGroup::Month},  {"LOCATION", fin("LOCATION"), TallyGroup::Field},
    {"FIND", fin("FIND"), TallyGroup::Field},   {"DETECTOR", fin("DETECTOR"), TallyGroup::Field},
    {"DEPTH", fin("DEPTH"), TallyGroup::Field}, {"VALUE", fin("VALUE"), TallyGroup::Band},
};
constexpr int kNamName[] = {field(kNamFields, "LNAME"), field(kNamFields, "FNAME")};
// The texts a search looks through.
constexpr int kFinText[] = {fin("LOCATION"), fin("FIND"), fin("DETECTOR"), fin("NOTES")};
// ZIPCODE and PHONE are left out, so a search does not look through them.
constexpr int kNamText[] = {field(kNamFields, "LNAME"), field(kNamFields, "FNAME"), field(kNamFields, "ADDRESS"),
                            field(kNamFields, "CITY"),  field(kNamFields, "STATE"), field(kNamFields, "COMMENTS")};
constexpr int kLocByLocation[] = {field(kLocFields, "LOCATION")};
constexpr int kIteByFind[] = {field(kIteFields, "FIND")};
constexpr int kDetByDetector[] = {field(kDetFields, "DETECTOR")};
constexpr int kDepByDepth[] = {field(kDepFields, "DEPTH")};

}  // namespace

// Defined outside the unnamed namespace because the header declares them extern. Key names repeat
// between files, as BY_LOCATION does here and in LOCATION.DAT, so a name identifies a key only
// within its file.
const KeyDef FIN_BY_DATE{"BY_DATE", kFinByDate};
const KeyDef FIN_BY_LOCATION{"BY_LOCATION", kFinByLocation};
const KeyDef FIN_BY_FIND{"BY_FIND", kFinByFind};
const KeyDef FIN_BY_DETECTOR{"BY_DETECTOR", kFinByDetector};
const KeyDef FIN_BY_DEPTH{"BY_DEPTH", kFinByDepth};
const KeyDef FIN_BY_VALUE{"BY_VALUE", kFinByValue};
const KeyDef NAM_NAME{"NAME", kNamName};
const KeyDef LOC_BY_LOCATION{"BY_LOCATION", kLocByLocation};
const KeyDef ITE_BY_FIND{"BY_FIND", kIteByFind};
const KeyDef DET_BY_DETECTOR{"BY_DETECTOR", kDetByDetector};
const KeyDef DEP_BY_DEPTH{"BY_DEPTH", kDepByDepth};

namespace {
// The key in front matters: record_words describes a record by its file's first key fields, here
// date, location and find.
const KeyDef* const kFinKeys[] = {&FIN_BY_DATE,     &FIN_BY_LOCATION, &FIN_BY_FIND,
                                  &FIN_BY_DETECTOR, &FIN_BY_DEPTH,    &FIN_BY_VALUE};
const KeyDef* const kNamKeys[] = {&NAM_NAME};
const KeyDef* const kLocKeys[] = {&LOC_BY_LOCATION};
const KeyDef* const kIteKeys[] = {&ITE_BY_FIND};
const KeyDef* const kDetKeys[] = {&DET_BY_DETECTOR};
const KeyDef* const kDepKeys[] = {&DEP_BY_DEPTH};
}  // namespace

// Held as labels, not indexes, and not passed through fin(), so renaming one of these members
// means changing the text here as well.
constexpr MapFields kFinMap{"LATITUDE", "LONGITUDE", "FIXED_BY"};
const FileDef FINDS_DAT{"FINDS.DAT", "FIN",       kFinFields, kFinKeys, kFinKept, kFinText,
                        fin("DATE"), kFinTallies, "position", true,     &kFinMap};
// The empty braces fill the place of the kept sums, so that kNamText lands in the place of the
// search texts.
const FileDef NAME_DAT{"NAME.DAT", "NAM", kNamFields, kNamKeys, {}, kNamText};
const FileDef LOCATION_DAT{"LOCATION.DAT", "LOC", kLocFields, kLocKeys};
const FileDef ITEM_DAT{"ITEM.DAT", "ITE", kIteFields, kIteKeys};
const FileDef DETECTOR_DAT{"DETECTOR.DAT", "DET", kDetFields, kDetKeys};
const FileDef DEPTH_DAT{"DEPTH.DAT", "DEP", kDepFields, kDepKeys};

std::span<const FileDef* const> data_files() {
  // Static, so the returned span stays valid after the call.
  static const FileDef* const kAll[] = {&FINDS_DAT, &NAME_DAT, &LOCATION_DAT, &ITEM_DAT, &DETECTOR_DAT, &DEPTH_DAT};
  return kAll;
}

const FileDef PHOTOS_DAT = {"PHOTOS.DAT", "photo", {}, {}};

std::vector<const FileDef*> data_files_in(const std::filesystem::path& dir, const std::filesystem::path& also) {
  std::vector<const FileDef*> out(data_files().begin(), data_files().end());
  std::error_code ec;
  // The overloads taking ec report failure without throwing. An empty `also` must be skipped,
  // since joining it to the name would give a relative path and test the current directory. The
  // six files are listed without any check that they exist, and PHOTOS.DAT is added once even when
  // both directories have it.
  if (std::filesystem::exists(dir / PHOTOS_DAT.name, ec) ||
      (!also.empty() && std::filesystem::exists(also / PHOTOS_DAT.name, ec)))
    out.push_back(&PHOTOS_DAT);
  return out;
}

}  // namespace dt
