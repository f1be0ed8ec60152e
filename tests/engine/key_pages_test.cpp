// The README's key table and the help file's key pages are what the key tables say; the
// rooms' tables name each key once and say what every key does.
#include "engine/key_pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/key_table.h"

namespace dt {
namespace {

// Compares generated text with stored text: a rewrite function takes a whole document and returns
// a whole document, so a document is current when its rewrite equals itself. The first test
// applies this to the files on disk through read_doc, the second walks the tables the keys come
// from, and the third feeds short made-up help texts to the same help rewrite.
std::string read_doc(const std::string& name) {
  std::ifstream in(std::string(DIGTALLY_SOURCE_SHARE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KeyPages, ReadmeAndHelpFileSayWhatTheTablesSay) {
  const struct {
    const char* file;
    std::string (*rewrite)(std::string_view);
    const char* marker;
  } kFiles[] = {{"../README.md", rewrite_readme, "<!-- keys -->"}, {"FIND.HLP", rewrite_help_file, "; keys browse"}};
  for (const auto& f : kFiles) {
    const std::string text = read_doc(f.file);
    // Without this check a document that lost its marker could come back untouched and pass the
    // comparison below.
    EXPECT_NE(text.find(f.marker), std::string::npos) << f.file;
    EXPECT_EQ(f.rewrite(text), text) << f.file << " differs from the key tables: run digtally_keydoc --write .";
  }
}

TEST(KeyPages, EveryRoomNamesEachKeyOnceAndSaysWhatItDoes) {
  using Room = std::span<const KeyDoc> (*)();
  const Room kRooms[] = {browse_keys, tally_keys, map_keys, form_keys, menu_keys};
  for (auto room : kRooms) {
    std::set<int> seen;
    for (const KeyDoc& k : room()) {
      // The set's insert reports false in second when the key is already there, so a duplicate
      // fails with its code.
      EXPECT_TRUE(seen.insert(k.key).second) << k.key;
      EXPECT_FALSE(k.what.empty()) << k.key;
    }
    // An empty table would go through the loop without a single check.
    EXPECT_FALSE(seen.empty());
  }
}

TEST(KeyPages, RewriteKeepsWhatIsNotAKnownBlock) {
  const struct {
    std::string in;
    bool changes;
  } kCases[] = {
      {".topic A\n; keys browse\nold\n; end keys\ntail\n", true},
      {".topic A\n; keys nosuchroom\nold\n; end keys\n", false},
      {".topic A\n; keys browse\nold, never ended\n", false},
  };
  for (const auto& c : kCases) {
    const std::string out = rewrite_help_file(c.in);
    EXPECT_EQ(out != c.in, c.changes) << c.in;
    if (c.changes) {
      EXPECT_EQ(out.find("old"), std::string::npos) << out;
      EXPECT_NE(out.find("; end keys\ntail\n"), std::string::npos) << out;
      EXPECT_NE(out.find(*help_key_page("browse")), std::string::npos) << out;
    }
  }
}

}  // namespace
}  // namespace dt
