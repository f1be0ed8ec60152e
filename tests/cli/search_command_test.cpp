// `digtally search` through the real binary: the matches in date order as text or CSV, and
// the exit statuses, on both engines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <string>

#include "runtime/store/store_fixture.h"

namespace dt {
namespace {

using testing::EngineTest;

// Runs the program as a user would: finds are written in this process and the file closed, then a
// shell command line starts the binary in the same directory or against the same database. Its two
// output streams come back as one text beside the exit status, and the test compares both exactly.
std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  // A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class SearchCommand : public EngineTest {
 protected:
  struct Outcome {
    int status;
    std::string out;
  };
  Outcome search(const std::string& args) {
    std::string cmd = "cd " + shell_quoted(dir_) + " && ";
    // Without PostgreSQL the variable is unset, or one inherited from the caller's environment
    // would reach the program.
    cmd += pg() ? "DIGTALLY_DATABASE=" + shell_quoted(conninfo_) + " " : "unset DIGTALLY_DATABASE; ";
    cmd += std::string(DIGTALLY_BINARY) + " search " + args + " 2>&1";
    Outcome o{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return o;
    char buf[4096];
    // Reads to the end before pclose, so a long output cannot fill the pipe and block the program.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) o.out.append(buf, n);
    const int st = pclose(p);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return o;
  }
};

TEST_P(SearchCommand, PrintsTheMatchesAndSaysWhenThereAreNone) {
  {
    AppContext& c = station();
    created_shared(c.FINDS, c.store);
    // Added out of date order, so the expected text also proves the sorting; "old" matches here
    // through the notes, in the next find through the location.
    put_find(c, 69056, "Church Field", "Mercury Dime", 4, 1000, "under the old oak, \"big\" one");
    put_find(c, 69046, "Old Mill", "Wheat Penny", 2, 5, "Caf\x82 lawn");
    put_find(c, 69066, "Beach", "Ring", 6, 20000, "");
    c.FINDS.close();
  }
  const Outcome text = search("old");
  EXPECT_EQ(text.status, 0) << text.out;
  EXPECT_EQ(text.out,
            " 1/12/90  Old Mill         Wheat Penny           Garrett                2     $0.05  Caf\xC3\xA9 lawn\n"
            " 1/22/90  Church Field     Mercury Dime          Garrett                4    $10.00  under the old oak, "
            "\"big\" one\n");
  const Outcome csv = search("cafe --csv");
  EXPECT_EQ(csv.status, 0) << csv.out;
  EXPECT_EQ(
      csv.out,
      "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n1990-01-12,Old Mill,Wheat Penny,Garrett,2,0.05,Caf\xC3\xA9 "
      "lawn\r\n");
  const Outcome none = search("zebra");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "Nothing found for zebra\n");
  // A single hyphen does not make an option: 1 means no match, where --bogus below gives 2.
  EXPECT_EQ(search("-old").status, 1);
  // Repeated words are one; past the cap the search is refused and says why.
  std::string many;
  for (int i = 0; i < 800; ++i) many += " old";
  const Outcome repeated = search(many);
  EXPECT_EQ(repeated.status, 0) << repeated.out;
  EXPECT_EQ(repeated.out, text.out);
  // Seventeen different words, one over the cap.
  const Outcome too_many = search("a b c d e f g h i j k l m n o p q");
  EXPECT_EQ(too_many.status, 1);
  EXPECT_EQ(too_many.out, "digtally search: too many words: at most 16 to look for\n");
  EXPECT_EQ(search("").status, 2);
  EXPECT_EQ(search("old --bogus").status, 2);
}

DT_BOTH_ENGINES(SearchCommand);

}  // namespace
}  // namespace dt
