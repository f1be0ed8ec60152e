// Export, import into an empty place, export again: the same bytes, for all six files, over
// generated records whose texts and memos hold quotes, commas, line breaks and the code page
// 437 characters above 127 (and its control-byte glyphs).
#include <random>
#include <string>

#include "cli/cli_fixture.h"

namespace dt::testing {
namespace {

using RoundTripTest = CliTest;
DT_BOTH_ENGINES(RoundTripTest);

class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}
  int below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  // Text of up to n code page 437 bytes: mostly letters, then the troublesome ones.
  std::string text(int n) {
    static const std::string kHard = std::string("\",; '\\") + "\x92\x81\xAB\xCE\xB0\xE1\x9B\xFE\x01\x0A\x0D\x7F\xFF";
    std::string s;
    const int len = below(n + 1);
    for (int i = 0; i < len; ++i) {
      const int k = below(10);
      s += k < 6   ? static_cast<char>('a' + below(26))
           : k < 8 ? static_cast<char>('A' + below(26))
                   : kHard[static_cast<std::size_t>(below(static_cast<int>(kHard.size())))];
    }
    return s;
  }
  // A memo of `lines` lines of `width`, some blank, each filled to a random length.
  std::string memo(int lines, int width) {
    std::string m;
    const int used = below(lines + 1);
    for (int l = 0; l < used; ++l) {
      std::string line = below(4) == 0 ? "" : text(width);
      line.resize(static_cast<std::size_t>(width), ' ');
      m += line;
    }
    return m;
  }

 private:
  std::mt19937 rng_;
};

// Where two exports part, with a little of both around it.
std::string where_they_differ(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const std::size_t from = i < 40 ? 0 : i - 40;
  return "at byte " + std::to_string(i) + ":\n  " + a.substr(from, 80) + "\n  " + b.substr(from, 80);
}

void fill(AppContext& c, unsigned seed) {
  Gen g(seed);
  Store& s = c.store;
  for (RecordFile* f : {&c.FINDS, &c.NAME, &c.LOCATION, &c.ITEM, &c.DETECTOR, &c.DEPTH}) {
    f->create();
    f->share();
    ASSERT_EQ(s.errorcode(), 0) << f->name() << s.error();
  }
  for (int i = 0; i < 150; ++i) {
    c.FIN.DATE = g.below(8) == 0 ? 0 : 4 + g.below(90000);
    c.FIN.LOCATION = g.text(15);
    c.FIN.FIND = g.text(20);
    c.FIN.DETECTOR = g.below(3) ? "Scout 250" : g.text(20);
    c.FIN.DEPTH.set_scaled(g.below(100));
    c.FIN.VALUE.set_scaled(g.below(1000000));
    c.FIN.NOTES = g.memo(4, 25);
    if (i == 7) {  // every key field empty: in no key, still exported
      c.FIN = FinRecord{};
      c.FIN.NOTES = "only a note";
    }
    c.FINDS.add();
    ASSERT_EQ(s.errorcode(), 0);
    // The lookups hold what the finds carry, as the entry form makes sure.
    c.LOC.LOCATION = c.FIN.LOCATION.view();
    c.LOCATION.add();
    c.ITE.FIND = c.FIN.FIND.view();
    c.ITEM.add();
    c.DET.DETECTOR = c.FIN.DETECTOR.view();
    c.DETECTOR.add();
    c.DEP.DEPTH = c.FIN.DEPTH;
    c.DEPTH.add();
    if (i % 3 == 0) {
      c.NAM.LNAME = g.text(20);
      c.NAM.FNAME = g.text(10);
      c.NAM.ADDRESS = g.text(30);
      c.NAM.CITY = g.text(15);
      c.NAM.STATE = g.text(2);
      c.NAM.ZIPCODE = g.text(5);
      c.NAM.PHONE.set_scaled(g.below(3) ? static_cast<std::int64_t>(g.below(1000000)) * 10000 + g.below(10000) : 0);
      c.NAM.COMMENTS = g.memo(100, 40);
      c.NAME.add();
      c.LOC.LOCATION = g.text(15);
      c.LOCATION.add();
      c.ITE.FIND = g.text(20);
      c.ITEM.add();
      c.DET.DETECTOR = g.text(20);
      c.DETECTOR.add();
      c.DEP.DEPTH.set_scaled(g.below(100));
      c.DEPTH.add();
      ASSERT_EQ(s.errorcode(), 0);
    }
  }
  for (RecordFile* f : {&c.FINDS, &c.NAME, &c.LOCATION, &c.ITEM, &c.DETECTOR, &c.DEPTH}) f->close();
}

TEST_P(RoundTripTest, ExportImportExportGivesTheSameBytes) {
  // The lookups go first, so importing the finds finds every value already there.
  const char* const kOrder[] = {"locations", "items", "detectors", "depths", "names", "finds"};
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    fresh();
    fill(station(), seed);
    std::vector<std::string> first;
    for (const char* what : kOrder) {
      const Ran r = export_csv(what);
      ASSERT_EQ(r.status, 0) << what << r.err;
      first.push_back(r.out);
    }
    std::vector<std::string> by_key;
    for (const cli::KeyChoice& k : cli::csv_file("finds")->keys) by_key.push_back(export_csv("finds", k.key).out);
    fresh();
    for (std::size_t i = 0; i < std::size(kOrder); ++i) {
      const Ran r = import_csv(kOrder[i], first[i]);
      ASSERT_EQ(r.status, 0) << kOrder[i] << "\n" << r.err;
      EXPECT_EQ(r.out.find("added"), std::string::npos) << r.out;
    }
    for (std::size_t i = 0; i < std::size(kOrder); ++i) {
      const std::string again = export_csv(kOrder[i]).out;
      EXPECT_TRUE(again == first[i]) << kOrder[i] << " " << where_they_differ(first[i], again);
    }
    std::size_t k = 0;
    for (const cli::KeyChoice& key : cli::csv_file("finds")->keys) {
      const std::string again = export_csv("finds", key.key).out;
      EXPECT_TRUE(again == by_key[k]) << key.name << " " << where_they_differ(by_key[k], again);
      ++k;
    }
  }
}

// Texts a spreadsheet would run get a ' before them, and only they; import takes it off again,
// so the round trip gives back every text, those that began with a ' included.
TEST_P(RoundTripTest, SpreadsheetSafeGuardsFormulasAndComesBackExactly) {
  {
    AppContext& c = station();
    created_shared(c.FINDS, c.store);
    put_find(c, 69040, "=1+2", "@SUM(A1)", 4, 1250, "=HYPERLINK(\"http://x\")   second line");
    put_find(c, 69041, "+1 field", "-2 coins", 5, 0, "-");
    put_find(c, 69042, "'=quoted", "''@twice", 6, 1, "'plain quote");
    put_find(c, 69043, "'", "a=b", 7, 999999, "");
    c.FINDS.close();
  }
  const Ran plain = export_csv("finds");
  const Ran safe = export_csv("finds", nullptr, true);
  ASSERT_EQ(safe.status, 0) << safe.err;
  EXPECT_EQ(safe.out,
            "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n"
            "1990-01-06,'=1+2,'@SUM(A1),Garrett,4,12.50,\"'=HYPERLINK(\"\"http://x\"\")\r\nsecond line\"\r\n"
            "1990-01-07,'+1 field,'-2 coins,Garrett,5,0.00,'-\r\n"
            "1990-01-08,''=quoted,'''@twice,Garrett,6,0.01,'plain quote\r\n"
            "1990-01-09,',a=b,Garrett,7,9999.99,\r\n");
  fresh();
  const Ran in = import_csv("finds", safe.out, spreadsheet_safe());
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(export_csv("finds").out, plain.out);
  // Without the option a file is read as it is: the quotes stay.
  fresh();
  ASSERT_EQ(import_csv("finds", safe.out).status, 0);
  EXPECT_NE(export_csv("finds").out.find(",'=1+2,"), std::string::npos);
}

}  // namespace
}  // namespace dt::testing
