// The name book as vCards, read back by a small vCard parser (unfolded lines, properties
// split at the first unescaped colon and semicolons, escapes undone) and by abook.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "e2e/tmux_session.h"

namespace dt::testing {
namespace {

using VcardTest = CliTest;
DT_BOTH_ENGINES(VcardTest);

using Card = std::multimap<std::string, std::vector<std::string>>;  // name (parameters dropped) -> components

std::vector<std::string> split_value(const std::string& v) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char c = v[++i];
      parts.back() += c == 'n' || c == 'N' ? '\n' : c;
    } else if (v[i] == ';') {
      parts.emplace_back();
    } else {
      parts.back() += v[i];
    }
  }
  return parts;
}

// Checks that every line ends with CRLF on the way.
std::vector<Card> parse(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t eol = text.find("\r\n", from);
    EXPECT_NE(eol, std::string::npos) << "every line ends with CRLF";
    if (eol == std::string::npos) break;
    std::string line = text.substr(from, eol - from);
    from = eol + 2;
    if (!line.empty() && line[0] == ' ') {
      EXPECT_FALSE(lines.empty());
      lines.back() += line.substr(1);
    } else {
      lines.push_back(line);
    }
  }
  std::vector<Card> cards;
  for (const std::string& l : lines) {
    const std::size_t colon = l.find(':');
    std::string name = l.substr(0, colon);
    name = name.substr(0, name.find(';'));
    const std::string value = l.substr(colon + 1);
    if (name == "BEGIN") {
      EXPECT_EQ(value, "VCARD");
      cards.emplace_back();
    } else if (name != "END") {
      cards.back().emplace(name, split_value(value));
    }
  }
  return cards;
}

TEST_P(VcardTest, EveryNameIsACardThatReadsBack) {
  AppContext& c = station();
  created_shared(c.NAME, c.store);
  c.NAM.LNAME = "M\x81ller, Jr.";  // ü; a comma to escape
  c.NAM.FNAME = "Ann";
  c.NAM.ADDRESS = "12 Oak St; Apt 4";
  c.NAM.CITY = "Springfield";
  c.NAM.STATE = "IL";
  c.NAM.ZIPCODE = "62704";
  c.NAM.PHONE.set_scaled(2175551234);
  std::string comments = "Hunts the creek \x92 field";  // Æ
  comments.resize(40, ' ');
  comments += std::string(40, '\xCD');  // a long line of box drawing, three octets each
  comments += "last line";
  c.NAM.COMMENTS = comments;
  c.NAME.add();
  c.NAM = NamRecord{};
  c.NAM.LNAME = "Baker";
  c.NAME.add();
  ASSERT_EQ(c.store.errorcode(), 0);
  c.NAME.close();

  const Ran r = export_vcard();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Card> cards = parse(r.out);
  ASSERT_EQ(cards.size(), 2u);
  // Name order: Baker before Müller.
  const Card& baker = cards[0];
  EXPECT_EQ(baker.find("VERSION")->second[0], "3.0");
  EXPECT_EQ(baker.find("N")->second, (std::vector<std::string>{"Baker", "", "", "", ""}));
  EXPECT_EQ(baker.find("FN")->second[0], "Baker");
  EXPECT_EQ(baker.count("ADR") + baker.count("TEL") + baker.count("NOTE"), 0u) << "empty fields are left out";

  const Card& ann = cards[1];
  EXPECT_EQ(ann.find("N")->second, (std::vector<std::string>{"Müller, Jr.", "Ann", "", "", ""}));
  EXPECT_EQ(ann.find("FN")->second[0], "Ann Müller, Jr.");
  EXPECT_EQ(ann.find("ADR")->second,
            (std::vector<std::string>{"", "", "12 Oak St; Apt 4", "Springfield", "IL", "62704", ""}));
  EXPECT_EQ(ann.find("TEL")->second[0], "217-555-1234");
  std::string box;
  for (int i = 0; i < 40; ++i) box += "═";
  EXPECT_EQ(ann.find("NOTE")->second[0], "Hunts the creek Æ field\n" + box + "\nlast line");

  // VERSION right after BEGIN; lines folded at 75 octets, never inside a character; each
  // record keeps its UID in the next export, and the two differ.
  EXPECT_EQ(r.out.substr(0, 26), "BEGIN:VCARD\r\nVERSION:3.0\r\n");
  std::size_t folds = 0;
  for (std::size_t from = 0, eol; (eol = r.out.find("\r\n", from)) != std::string::npos; from = eol + 2) {
    const std::string line = r.out.substr(from, eol - from);
    EXPECT_LE(line.size(), 75u) << line;
    const std::size_t first = line.rfind(' ', 0) == 0 ? 1 : 0;
    folds += first;
    EXPECT_FALSE(line.size() > first && (static_cast<unsigned char>(line[first]) & 0xC0) == 0x80) << line;
  }
  EXPECT_GT(folds, 0u);
  EXPECT_EQ(ann.count("REV"), 1u);
  const std::string uid = ann.find("UID")->second[0];
  EXPECT_EQ(uid.size(), 45u) << uid;
  EXPECT_EQ(uid.rfind("urn:uuid:", 0), 0u) << uid;
  EXPECT_NE(uid, baker.find("UID")->second[0]);
  const std::vector<Card> again = parse(export_vcard().out);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].find("UID")->second[0], uid);
}

// abook's own format: "[0]" and key=value lines per card.
std::vector<std::map<std::string, std::string>> abook_entries(const std::string& text) {
  std::vector<std::map<std::string, std::string>> out;
  std::istringstream in(text);
  bool in_entry = false;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l[0] == '[') {
      in_entry = l != "[format]";
      if (in_entry) out.emplace_back();
    } else if (const std::size_t eq = l.find('='); in_entry && eq != std::string::npos) {
      out.back()[l.substr(0, eq)] = l.substr(eq + 1);
    }
  }
  return out;
}

// abook, an address book that reads vCards, takes every card with its name, address and phone
// whole. (It keeps the escapes of commas and semicolons, so none are in these fields.)
TEST_P(VcardTest, AbookReadsEveryNameAddressAndPhone) {
  if (test::run_command("command -v abook").status != 0) {
    if (std::getenv("DIGTALLY_TEST_ABOOK_REQUIRED") != nullptr) FAIL() << "abook is not installed";
    GTEST_SKIP() << "abook is not installed";
  }
  AppContext& c = station();
  created_shared(c.NAME, c.store);
  c.NAM.LNAME = "M\x81ller-Sch\x94nfeld";  // ü, ö
  c.NAM.FNAME = "Ann Marie";
  c.NAM.ADDRESS = "\x92\x92 Long Road " + std::string(16, '\x81');  // the address line passes 75 octets
  c.NAM.CITY = "Sp\x86ringfield";                                   // å
  c.NAM.STATE = "IL";
  c.NAM.ZIPCODE = "62704";
  c.NAM.PHONE.set_scaled(2175551234);
  c.NAME.add();
  c.NAM = NamRecord{};
  c.NAM.LNAME = "Baker";
  c.NAM.PHONE.set_scaled(5551234);
  c.NAME.add();
  ASSERT_EQ(c.store.errorcode(), 0);
  c.NAME.close();
  const Ran r = export_vcard(false);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string vcf = dir_ + "/names.vcf";
  std::ofstream(vcf, std::ios::binary) << r.out;

  // HOME: abook reads its settings from there, and must not see the user's.
  const test::CommandResult read =
      test::run_command("HOME=" + test::shell_quote(dir_) + " abook --convert --informat vcard --infile " +
                        test::shell_quote(vcf) + " --outformat abook 2>&1");
  ASSERT_EQ(read.status, 0) << read.out;
  using Entry = std::map<std::string, std::string>;
  const std::vector<Entry> expected = {
      {{"name", "Baker"}, {"phone", "555-1234"}},
      {{"name", "Ann Marie Müller-Schönfeld"},
       {"address", "ÆÆ Long Road üüüüüüüüüüüüüüüü"},
       {"city", "Spåringfield"},
       {"state", "IL"},
       {"zip", "62704"},
       {"phone", "217-555-1234"}},
  };
  EXPECT_EQ(abook_entries(read.out), expected) << read.out;
}

}  // namespace
}  // namespace dt::testing
