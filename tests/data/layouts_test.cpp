// The layouts describe the record buffers exactly: every field fits its member.
#include <gtest/gtest.h>

#include "data/app_context.h"
#include "data/layouts.h"

namespace dt {
namespace {

// Walks a table of six file definitions, holding each one's key count, memo label, field extents
// and key components against the record struct. It then takes one finds record from buffer to row
// and back, comparing member by member with a copy taken first.
TEST(Layouts, FieldsMatchTheBuffers) {
  struct Case {
    const FileDef* file;
    std::size_t buffer_size;
    int keys;
    const char* memo;
  };
  const Case kCases[] = {
      {&FINDS_DAT, sizeof(FinRecord), 6, "NOTES"},    {&NAME_DAT, sizeof(NamRecord), 1, "COMMENTS"},
      {&LOCATION_DAT, sizeof(LocRecord), 1, nullptr}, {&ITEM_DAT, sizeof(IteRecord), 1, nullptr},
      {&DETECTOR_DAT, sizeof(DetRecord), 1, nullptr}, {&DEPTH_DAT, sizeof(DepRecord), 1, nullptr},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(static_cast<int>(c.file->keys.size()), c.keys) << c.file->name;
    // A negative index means no memo field; that and a null expectation both become an empty
    // string, so they match.
    const int memo = c.file->memo_field();
    EXPECT_EQ(memo >= 0 ? std::string(c.file->fields[static_cast<std::size_t>(memo)].label) : std::string(),
              c.memo ? c.memo : "");
    for (const auto& f : c.file->fields) {
      // Bytes taken in the buffer: the declared width for a string, 4 for a Long, 8 for any other
      // type.
      const std::size_t size = f.type == FieldType::String ? static_cast<std::size_t>(f.width)
                               : f.type == FieldType::Long ? 4
                                                           : 8;
      // A field may end exactly at the buffer's end: a Long at offset 8 needs at least 12 bytes.
      EXPECT_LE(f.offset + size, c.buffer_size) << c.file->name << " " << f.label;
    }
    // Key components are indexes into the same file's field list, and none may name a memo.
    for (const KeyDef* k : c.file->keys)
      for (int comp : k->components) EXPECT_FALSE(c.file->fields[static_cast<std::size_t>(comp)].memo);
  }
  // A round trip through a row leaves every member as it was.
  AppContext ctx;
  ctx.FIN.DATE = 69035;
  ctx.FIN.LOCATION = "Creek";
  ctx.FIN.DEPTH.set_scaled(-12);
  ctx.FIN.VALUE.set_scaled(99999);
  ctx.FIN.NOTES = "n";
  const FinRecord before = ctx.FIN;
  Row row = row_from_buffer(FINDS_DAT, &ctx.FIN);
  // Unless the buffer changes here, the comparisons would pass even if row_to_buffer wrote
  // nothing.
  ctx.FINDS.clear(ClearMode::Highest);
  row_to_buffer(FINDS_DAT, row, &ctx.FIN);
  EXPECT_EQ(ctx.FIN.DATE, before.DATE);
  EXPECT_EQ(ctx.FIN.LOCATION, before.LOCATION);
  EXPECT_EQ(ctx.FIN.FIND, before.FIND);
  EXPECT_EQ(ctx.FIN.DETECTOR, before.DETECTOR);
  EXPECT_EQ(ctx.FIN.DEPTH, before.DEPTH);
  EXPECT_EQ(ctx.FIN.VALUE, before.VALUE);
  EXPECT_EQ(ctx.FIN.NOTES, before.NOTES);
}

}  // namespace
}  // namespace dt
