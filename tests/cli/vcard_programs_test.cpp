// The cards and the CSV against real programs: khard and python3-vobject read what export
// writes, cards that khard and vobject write (2.1 and 3.0) import, and csvkit's csvclean finds
// no fault in any --csv output (Debian's own python3, which has the package). A program that is not installed skips,
// unless DIGTALLY_TEST_VCARD_TOOLS_REQUIRED says it must be there (CI).
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "e2e/tmux_session.h"

namespace dt::testing {
namespace {

using VcardProgramsTest = CliTest;
DT_BOTH_ENGINES(VcardProgramsTest);

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in,
// and here that has to be the test body. The probe's output is dropped and its exit status alone
// decides. Setting the variable to anything, even an empty value, turns the skip into a failure,
// since getenv returns null just for an unset one.
#define DT_NEEDS(probe, what)                                                                       \
  if (test::run_command(std::string(probe) + " >/dev/null 2>&1").status != 0) {                     \
    if (std::getenv("DIGTALLY_TEST_VCARD_TOOLS_REQUIRED")) FAIL() << (what) << " is not installed"; \
    GTEST_SKIP() << (what) << " is not installed";                                                  \
  }

std::string q(const std::string& s) { return test::shell_quote(s); }

// Fills the shared record NAM and adds it through NAME without looking at the result, so the
// caller checks the store's errorcode after its last call. Text goes in as code page 437 bytes,
// where \x81 is ü and \x82 is é. The phone is its digits as one number: 2175551234 is exported as
// 217-555-1234, 5551234 as 555-1234, and 0 reads back as no phone.
void add_name(AppContext& c, const char* last, const char* first, const char* address, const char* city,
              std::int64_t phone, const std::string& comments) {
  // Starts from a blank record, so that a name without a city does not keep the state and ZIP code
  // of the name before it.
  c.NAM = NamRecord{};
  c.NAM.LNAME = last;
  c.NAM.FNAME = first;
  c.NAM.ADDRESS = address;
  c.NAM.CITY = city;
  // The comma puts both assignments under the one if. Without a city the state and ZIP code stay
  // blank too, which lets Baker stand for a name with no address at all.
  if (*city) c.NAM.STATE = "IL", c.NAM.ZIPCODE = "62704";
  c.NAM.PHONE.set_scaled(phone);
  c.NAM.COMMENTS = comments;
  c.NAME.add();
}

// python3-vobject's reading of each card: FN|family|given|street|city|region|code|tel|note.
constexpr const char* kVobjectRead = R"(
import sys, vobject
for card in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):
    n = card.n.value
    adr = card.adr.value if hasattr(card, 'adr') else vobject.vcard.Address()
    tel = card.tel.value if hasattr(card, 'tel') else ''
    note = card.note.value.replace('\n', '/') if hasattr(card, 'note') else ''
    print('|'.join([card.fn.value, n.family, n.given, adr.street, adr.city, adr.region, adr.code, tel, note]))
)";

TEST_P(VcardProgramsTest, KhardAndVobjectReadEveryCard) {
  DT_NEEDS("command -v khard", "khard");
  DT_NEEDS("/usr/bin/python3 -c 'import vobject'", "python3-vobject");
  AppContext& c = station();
  created_shared(c.NAME, c.store);
  // Comments are laid out in rows of 40 characters. This text is 29 bytes, so it is padded to 40
  // and the box drawing starts the second row. On export the padding goes and a newline parts the
  // rows, which the vobject script prints as a slash. The semicolon, comma and backslash that
  // follow are characters vCard text has to escape.
  std::string long_note = "Hunts the creek by the \x92 mill";
  long_note.resize(40, ' ');
  long_note += std::string(20, '\xCD') + "; then home, \\ done";
  add_name(c, "M\x81ller, Jr.", "Ann", "12 Oak St; Apt 4", "Springfield", 2175551234, long_note);
  add_name(c, "Baker", "", "", "", 5551234, "");
  add_name(c, "O'Neil", "S\x82", "1 Mill Rd", "Salem", 0, "likes gold");
  ASSERT_EQ(c.store.errorcode(), 0);
  c.NAME.close();
  const Ran r = export_vcard();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string all = dir_ + "/all.vcf", book = dir_ + "/book", conf = dir_ + "/khard.conf";
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before another program opens it.
  std::ofstream(all, std::ios::binary) << r.out;
  // khard keeps one card a file.
  std::filesystem::create_directory(book);
  int n = 0;
  // Cuts the export after each END:VCARD line. The 11 is the length of that text with its CRLF (9
  // + 2), so each piece keeps its ending and the next search starts at the following BEGIN.
  for (std::size_t from = 0, end; (end = r.out.find("END:VCARD\r\n", from)) != std::string::npos; from = end + 11)
    std::ofstream(book + "/" + std::to_string(++n) + ".vcf", std::ios::binary) << r.out.substr(from, end + 11 - from);
  // With /bin/false as both editors, a khard command that tries to open one fails at once and does
  // not wait for input.
  std::ofstream(conf) << "[addressbooks]\n[[club]]\npath = " << book
                      << "\n[general]\neditor = /bin/false\nmerge_editor = /bin/false\n";
  // HOME points into the test's folder, which keeps khard away from the settings of whoever runs
  // the test.
  const std::string khard = "HOME=" + q(dir_) + " khard -c " + q(conf);
  const test::CommandResult list = test::run_command(khard + " list 2>&1");
  ASSERT_EQ(list.status, 0) << list.out;
  for (const char* name : {"Ann Müller, Jr.", "Baker", "Sé O'Neil"}) {
    EXPECT_NE(list.out.find(name), std::string::npos) << name << "\n" << list.out;
    const test::CommandResult show = test::run_command(khard + " show " + q(name) + " 2>&1");
    EXPECT_EQ(show.status, 0) << show.out;
    EXPECT_NE(show.out.find(std::string("Name: ") + name), std::string::npos) << show.out;
    // Both searches give the same position when the first UID in the output is the field itself,
    // or when there is none. A warning that mentions the UID ahead of the field moves the first
    // position and fails the check.
    EXPECT_EQ(show.out.find("UID"), show.out.find("UID: urn:uuid:")) << "a warning about the UID:\n" << show.out;
  }
  EXPECT_EQ(list.out.find("warn"), std::string::npos) << list.out;

  const std::string script = dir_ + "/read.py";
  std::ofstream(script) << kVobjectRead;
  const test::CommandResult read = test::run_command("/usr/bin/python3 " + q(script) + " " + q(all) + " 2>&1");
  ASSERT_EQ(read.status, 0) << read.out;
  std::string box;
  for (int i = 0; i < 20; ++i) box += "═";
  // Cards come out in order of last name, so Baker leads although it was added second. O'Neil's
  // phone was 0, hence the empty column before the note.
  EXPECT_EQ(read.out,
            "Baker|Baker||||||555-1234|\n"
            "Ann Müller, Jr.|Müller, Jr.|Ann|12 Oak St; Apt 4|Springfield|IL|62704|217-555-1234|"
            "Hunts the creek by the Æ mill/" +
                box +
                "; then home, \\ done\n"
                "Sé O'Neil|O'Neil|Sé|1 Mill Rd|Salem|IL|62704||likes gold\n");
}

// vobject writes 3.0 cards; a 2.1 card in quoted-printable (as phones write them) is read by
// vobject first, so both readers must agree on it.
constexpr const char* kVobjectWrite = R"(
import sys, quopri, vobject
c = vobject.vCard()
c.add('n').value = vobject.vcard.Name(family='Smith, Jr.', given='Al')
c.add('fn').value = 'Al Smith, Jr.'
a = c.add('adr'); a.value = vobject.vcard.Address(street='5 Elm St; Rear', city='Salem', region='OR', code='97301')
c.add('tel').value = '(503) 555-0199'
c.add('note').value = 'one, two; three\nsecond line'
sys.stdout.write(c.serialize())
qp = lambda s, cs: quopri.encodestring(s.encode(cs)).decode().replace('=\n', '=\r\n')
sys.stdout.write('BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:' + qp('Müller;Jörg', 'latin-1') +
  '\r\nFN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:' + qp('Jörg Müller', 'latin-1') + '\r\nTEL;HOME;VOICE:555-1234\r\nNOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:' +
  qp('Café by the ' + 'long road ' * 3, 'utf-8') + '\r\nEND:VCARD\r\n')
)";

TEST_P(VcardProgramsTest, CardsKhardAndVobjectWriteImport) {
  DT_NEEDS("command -v khard", "khard");
  DT_NEEDS("/usr/bin/python3 -c 'import vobject'", "python3-vobject");
  const std::string book = dir_ + "/book", conf = dir_ + "/khard.conf", yaml = dir_ + "/new.yaml";
  std::filesystem::create_directory(book);
  std::ofstream(conf) << "[addressbooks]\n[[club]]\npath = " << book
                      << "\n[general]\neditor = /bin/false\nmerge_editor = /bin/false\n";
  // The new contact comes from a file, so khard needs no editor to make it.
  std::ofstream(yaml) << "First name : Carl\nLast name : Dunn\nPhone :\n    home : 217-555-9876\n"
                         "Address :\n    home :\n        Street : 5 Elm St\n        City : Salem\n"
                         "        Region : OR\n        Code : 97301\nNote : likes the river, really\n";
  const test::CommandResult made =
      test::run_command("HOME=" + q(dir_) + " khard -c " + q(conf) + " new -a club -i " + q(yaml) + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;
  std::string cards;
  // Gathers whatever khard wrote without relying on how it names its files.
  for (const auto& e : std::filesystem::directory_iterator(book)) {
    std::ifstream in(e.path(), std::ios::binary);
    cards.append(std::istreambuf_iterator<char>(in), {});
  }
  const std::string script = dir_ + "/write.py";
  std::ofstream(script) << kVobjectWrite;
  // Standard error is not merged in here, unlike in the other calls: this output becomes the card
  // file and is imported, and a Python warning in it would spoil the cards.
  const test::CommandResult written = test::run_command("/usr/bin/python3 " + q(script));
  ASSERT_EQ(written.status, 0) << written.out;
  std::ofstream(dir_ + "/written.vcf", std::ios::binary) << written.out;
  std::ofstream(dir_ + "/read.py") << kVobjectRead;
  const test::CommandResult vobject_read =
      test::run_command("/usr/bin/python3 " + q(dir_ + "/read.py") + " " + q(dir_ + "/written.vcf") + " 2>&1");
  ASSERT_EQ(vobject_read.status, 0) << vobject_read.out;
  EXPECT_NE(vobject_read.out.find("|Müller|Jörg|"), std::string::npos) << vobject_read.out;
  EXPECT_NE(vobject_read.out.find("Café by the long road long road long road"), std::string::npos) << vobject_read.out;

  // One import takes khard's card and the two from the script in a single text, which makes the
  // three names counted below.
  const Ran r = import_vcard(cards + written.out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "NAME.DAT: 3 names imported\n");
  // Shows the import's changes: (503) 555-0199 becomes 503-555-0199, and notes are wrapped at 40
  // characters. "Café by the long road long road long" has 36, and " road" would make 41, so the
  // last word moves to a second row, exported as a line break inside the quotes.
  EXPECT_EQ(export_csv("names").out,
            "LNAME,FNAME,ADDRESS,CITY,STATE,ZIPCODE,PHONE,COMMENTS\r\n"
            "Dunn,Carl,5 Elm St,Salem,OR,97301,217-555-9876,\"likes the river, really\"\r\n"
            "Müller,Jörg,,,,,555-1234,\"Café by the long road long road long\r\nroad\"\r\n"
            "\"Smith, Jr.\",Al,5 Elm St; Rear,Salem,OR,97301,503-555-0199,\"one, two; three\r\nsecond line\"\r\n");
}

// Every --csv output and export is clean CSV to csvkit.
TEST_P(VcardProgramsTest, CsvcleanFindsNoFaultInAnyCsvOutput) {
  DT_NEEDS("command -v csvclean", "csvkit");
  // The first find's note has doubled quotes and a line break, and its location a comma, so the
  // outputs that show them need quoting. The second find leaves its note empty.
  ASSERT_EQ(import_csv("finds",
                       "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n"
                       "1992-04-12,\"Mill, Old\",Ring,Ace,4,1.25,\"hoard \"\"big\"\"\r\nsecond line\"\r\n"
                       "1992-05-03,Creek,Dime,Ace,2,0.10,\r\n")
                .status,
            0);
  // The program runs as a process of its own, so on PostgreSQL it is told of the test's database
  // through its environment.
  std::string env = pg() ? "DIGTALLY_DATABASE=" + q(conninfo_) + " " : "";
  for (const char* args : {"export finds", "search ring --csv", "search ace --csv", "tally --by location --csv",
                           "tally --by month --csv --since 1992-01-01", "history --csv"}) {
    SCOPED_TRACE(args);
    const std::string file = dir_ + "/out.csv";
    // The && runs csvclean only if the program succeeded, so a failure of either shows in the
    // status. The last redirection covers csvclean alone, which keeps the program's own messages
    // out of the CSV file. With -n csvclean writes no output files.
    const test::CommandResult r = test::run_command(env + DIGTALLY_BINARY + " " + args + " --dir " + q(dir_) + " >" +
                                                    q(file) + " && csvclean -n " + q(file) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "No errors.\n");
  }
}

}  // namespace
}  // namespace dt::testing
