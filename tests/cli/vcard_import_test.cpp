// Address-book cards into the name book: the three versions' forms, every refusal with its card
// and field, --truncate, and the round trip names -> vCard -> names.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"

namespace dt::testing {
namespace {

using VcardImportTest = CliTest;
// Feeds vCard text to the import and reads the name book back as CSV, so each check covers
// parsing, fitting to the fields and storing together. Messages are compared whole, since they
// must lead a user to the right card and field. Imports add to what the book holds, so tests call
// fresh() wherever a later step needs an empty one.
DT_BOTH_ENGINES(VcardImportTest);

constexpr const char* kHeader = "LNAME,FNAME,ADDRESS,CITY,STATE,ZIPCODE,PHONE,COMMENTS\r\n";

TEST_P(VcardImportTest, ReadsTheFormsOfEachVersion) {
  // The fold in the first card splits a word: line break and one blank go, and "An" and "n" join
  // to "Ann", with the middle name after it. Its second address wins by PREF, and the apartment
  // follows the street.
  const std::string cards =
      // 3.0: a fold inside N, escapes, the preferred of two addresses, a long note wrapped.
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith\\, Jr.;An\r\n n;Marie;Dr.;\r\nFN:Dr. Ann Marie Smith\r\n"
      "ADR;TYPE=WORK:;;1 Mill Rd;Salem;OR;97301;\r\n"
      "item1.ADR;TYPE=\"HOME,PREF\":;Apt 4;12 Oak St;Springfield;IL;62704;USA\r\n"
      "TEL;TYPE=CELL:+1 (217) 555-1234\r\nEMAIL;TYPE=INTERNET:ann@example.org\r\n"
      "NOTE:Finds coins at the\\nold mill\\; likes the creek\\, a long line that goes on past forty\r\n"
      "ORG:Club\r\nEND:VCARD\r\n"
      // 2.1: quoted-printable in two charsets, a soft line break, bare parameters, LF ends.
      "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=F6rg\n"
      "TEL;HOME;VOICE:555-1234\nNOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Line one=0D=0A=\nline two caf=C3=A9\n"
      "END:VCARD\n\n"
      // 4.0: no N, a tel: URI marked preferred.
      "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Carl Baker\r\nTEL:555-0000\r\nTEL;VALUE=uri;PREF=1:tel:+1-555-867-5309\r\n"
      "END:VCARD\r\n";
  const Ran r = import_vcard(cards);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "NAME.DAT: 3 names imported\n");
  // Data without a field is reported but does not fail the import. The TEL left out is the third
  // card's 555-0000: PREF=1 puts the later number first.
  EXPECT_EQ(r.err,
            "digtally import: left out, the name book has no field for them: ADR beyond the first in 1 card, "
            "ADR country in 1 card, N prefix in 1 card, ORG in 1 card, TEL beyond the first in 1 card\n");
  // Rows come in name order, not card order. Carl Baker has only FN, whose last word became LNAME.
  // The first card's note breaks before "that", which would take its second line from 38
  // characters to 43, past the 40 of a memo line; the e-mail address follows on a line of its own.
  EXPECT_EQ(export_csv("names").out,
            std::string(kHeader) + "Baker,Carl,,,,,555-867-5309,\r\n" +
                "Müller,Jörg,,,,,555-1234,\"Line one\r\nline two café\"\r\n" +
                "\"Smith, Jr.\",Ann Marie,\"12 Oak St, Apt 4\",Springfield,IL,62704,217-555-1234,"
                "\"Finds coins at the\r\nold mill; likes the creek, a long line\r\nthat goes on past forty\r\n"
                "ann@example.org\"\r\n");
}

TEST_P(VcardImportTest, EachRefusalNamesItsCardAndKeepsNothing) {
  const std::string good = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Good;One;;;\r\nEND:VCARD\r\n";
  auto card = [](const std::string& lines) { return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n"; };
  struct Case {
    std::string cards;
    std::string refusal;    // the message before the summary line
    std::string truncated;  // with --truncate: its report, or empty when still refused
  };
  // Cases that need a broken frame, such as a wrong VERSION or no END, are spelled out without
  // card().
  const Case kCases[] = {
      {card("N:Baker;Al;;;\r\nADR:;;1 Rd;Springfield Heights;IL;62704;\r\n"),
       "card 2 (line 5), CITY from ADR: \"Springfield Heights\" is 19 characters, more than 15",
       "card 2 (line 5), CITY from ADR: cut to \"Springfield Hei\""},
      {card("N:Baker;Al;;;\r\nTEL:+44 20 7946 0958\r\n"),
       "card 2 (line 5), PHONE from TEL: \"+44 20 7946 0958\" is not a phone number of 7 or 10 digits",
       "card 2 (line 5), PHONE from TEL: \"+44 20 7946 0958\" left out"},
      {card("N:\xe6\x9d\x8e;;;;\r\n"), "card 2 (line 5), LNAME from N: 李 (U+674E) is not a code page 437 character",
       ""},
      {card("ORG:Club\r\n"), "card 2 (line 5): no name (N or FN)", ""},
      {"BEGIN:VCARD\r\nVERSION:5.0\r\n", "card 2 (line 6): VERSION:5.0 is not one of 2.1, 3.0 and 4.0", ""},
      {"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Baker;;;;\r\n", "card 2 (line 5): no END:VCARD", ""},
      {card("N;CHARSET=X-NONE:Baker;;;;\r\n"), "card 2 (line 7): N: CHARSET=X-NONE is not a character set known here",
       ""},
      {card("just some words\r\n"), "card 2 (line 7): not a vCard line (NAME:value)", ""},
      {"N:Baker\r\n", "(line 5): text outside a card (BEGIN:VCARD ... END:VCARD)", ""},
      {card("NOTE;TYPE=\"HOME:x\r\n"), "card 2 (line 7): a parameter's quotes are not closed", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.cards);
    const Ran r = import_vcard(good + c.cards);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.refusal + "\ndigtally import: nothing imported into NAME.DAT: 1 problem refused\n");
    // The good card comes first, so this shows that a refusal of the second card keeps the first
    // out too.
    EXPECT_LE(count(&AppContext::NAME), 0);
    if (c.truncated.empty()) continue;
    // The same cards again: the refused run left nothing behind, so the two names counted below
    // both come from this one.
    const Ran t = import_vcard(good + c.cards, true);
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.err, c.truncated + "\n");
    // A phone number left out whole counts as a cut value as well.
    EXPECT_EQ(t.out, "NAME.DAT: 2 names imported; 1 value cut to fit (--truncate)\n");
    EXPECT_EQ(count(&AppContext::NAME), 2);
    fresh();
  }
}

// Random names with every character the escapes and folds must carry (commas, semicolons,
// backslashes, colons, three-octet box drawing, blanks inside) come back field for field,
// folded or not.
TEST_P(VcardImportTest, NamesRoundTripThroughVcards) {
  // The fixed seed lets a failure be repeated with the same standard library;
  // uniform_int_distribution may draw other numbers in another.
  std::mt19937 rng(28);
  // Each entry is one code page 437 byte, so a text of n glyphs is n characters in its field,
  // though \xCD takes three octets in the card's UTF-8.
  const std::vector<std::string> glyphs = {"a", "Z", " ", ",", ";", "\\", ":", "\"", "\x82", "\xCD", "\x81", "7", "'"};
  auto text = [&](std::size_t width, bool may_be_empty) {
    std::string s;
    const std::size_t n = std::uniform_int_distribution<std::size_t>(may_be_empty ? 0 : 1, width)(rng);
    for (std::size_t i = 0; i < n; ++i) s += glyphs[rng() % glyphs.size()];
    // A required text of blanks alone would be no name at all, so its first blank becomes x; n is
    // at least 1 here, so s[0] exists.
    if (!may_be_empty && s.find_first_not_of(' ') == std::string::npos) s[0] = 'x';
    return s;
  };
  AppContext& c = station();
  created_shared(c.NAME, c.store);
  for (int i = 0; i < 40; ++i) {
    c.NAM = NamRecord{};
    c.NAM.LNAME = text(20, false) + std::to_string(i);
    c.NAM.FNAME = text(10, true);
    c.NAM.ADDRESS = text(30, true);
    c.NAM.CITY = text(15, true);
    c.NAM.STATE = text(2, true);
    c.NAM.ZIPCODE = text(5, true);
    // In turn no phone, seven digits and ten digits: i = 0 gives none, 1 gives 5551235, 2 gives
    // 2175550002.
    c.NAM.PHONE.set_scaled(i % 3 == 0 ? 0 : i % 3 == 1 ? 5551234 + i : 2175550000LL + i);
    std::string memo;
    for (int line = 0; line < i % 5; ++line) {
      std::string l = text(40, true);
      // Memo lines have no separator, only their width, so each is filled to 40: i = 7 gives two
      // lines, 80 characters.
      l.resize(40, ' ');
      memo += l;
    }
    c.NAM.COMMENTS = memo;
    c.NAME.add();
  }
  ASSERT_EQ(c.store.errorcode(), 0);
  c.NAME.close();
  // Serves twice: as the source of the expected rows and to refill the book for the second pass.
  const std::string before = export_csv("names").out;
  for (bool fold : {true, false}) {
    SCOPED_TRACE(fold);
    const Ran out = export_vcard(fold);
    ASSERT_EQ(out.status, 0) << out.err;
    // The book still holds the 40 names, so the cards are added beside their originals.
    const Ran in = import_vcard(out.out);
    ASSERT_EQ(in.status, 0) << in.err;
    // Silence matters here: a value cut or left out would be reported.
    EXPECT_EQ(in.err, "");
    // Each name now twice, side by side in name order.
    std::string expected = kHeader;
    for (std::size_t from = std::string(kHeader).size(), end; from < before.size(); from = end) {
      end = before.find("\r\n", from);
      // An odd number of quotes so far means the line break lies inside a quoted field, so the
      // record runs on to the next one. Quotes within a field are doubled and leave the parity
      // alone.
      while (std::count(before.begin() + static_cast<long>(from), before.begin() + static_cast<long>(end), '"') % 2)
        end = before.find("\r\n", end + 2);
      // Takes in the record's own line break, so that the two copies stand as separate rows.
      end += 2;
      expected += before.substr(from, end - from) + before.substr(from, end - from);
    }
    EXPECT_EQ(export_csv("names").out, expected);
    fresh();
    // Puts back the single set of names, or the unfolded pass would start with every name already
    // doubled.
    ASSERT_EQ(import_csv("names", before).status, 0);
  }
}

}  // namespace
}  // namespace dt::testing
