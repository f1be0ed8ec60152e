// Files that real spreadsheets write: a sheet made here as an .ods, saved as CSV by LibreOffice
// the way a day-first, decimal-comma locale saves it (semicolons, 25.12.1992, 1.234,50), and by
// Gnumeric's ssconvert (commas, 1992/12/25, 1234.5), imports to the same days and cents.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/cli_fixture.h"
#include "e2e/tmux_session.h"
#include "runtime/value/format.h"

namespace dt::testing {
namespace {

using test::run_command;
using test::shell_quote;
using test::TempDir;

// Builds one spreadsheet with a Python script, has a real spreadsheet program save it as CSV,
// imports that CSV and compares the export with one expected text. Both tests share the sheet and
// kExpected, so two very different CSV dialects must end as the same records. Before importing,
// each test checks that the CSV really has the dialect it is about. A test is skipped when its
// program is not installed.
class ImportSpreadsheetTest : public CliTest {};
DT_SQLITE_ONLY(ImportSpreadsheetTest);

// The sheet: dates in a German day-first style, values in a German number style with two
// decimals and groups, a note of two lines and a name with an umlaut.
constexpr const char* kMakeOds = R"PY(
import sys, zipfile
rows = [("1992-04-12", "Old Mill", "Wheat Penny", "3.5", ["under the oak", "by the fence"]),
        ("1992-12-25", "M\u00fcller's Field", "Ring", "1234.5", [])]
def cell(v, t="string", style=None, attr=""):
    s = f' table:style-name="{style}"' if style else ""
    return f'<table:table-cell{s} office:value-type="{t}"{attr}>' + "".join(f"<text:p>{p}</text:p>" for p in v) + "</table:table-cell>"
body = "<table:table-row>" + "".join(cell([h]) for h in ["DATE", "LOCATION", "FIND", "VALUE", "NOTES"]) + "</table:table-row>"
for day, loc, item, value, notes in rows:
    body += ("<table:table-row>" + cell([day], "date", "cdate", f' office:date-value="{day}"') + cell([loc]) + cell([item])
             + cell([value], "float", "cmoney", f' office:value="{value}"') + cell(notes) + "</table:table-row>")
ns = " ".join(f'xmlns:{k}="urn:oasis:names:tc:opendocument:xmlns:{v}"' for k, v in
              [("office", "office:1.0"), ("style", "style:1.0"), ("text", "text:1.0"), ("table", "table:1.0"),
               ("number", "datastyle:1.0")])
de = 'number:language="de" number:country="DE"'
content = f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document-content {ns} office:version="1.2"><office:automatic-styles>
<number:date-style style:name="dmy" {de}><number:day number:style="long"/><number:text>.</number:text>
<number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/></number:date-style>
<number:number-style style:name="euro" {de}><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
<style:style style:name="cdate" style:family="table-cell" style:data-style-name="dmy"/>
<style:style style:name="cmoney" style:family="table-cell" style:data-style-name="euro"/>
</office:automatic-styles><office:body><office:spreadsheet><table:table table:name="Finds">{body}</table:table>
</office:spreadsheet></office:body></office:document-content>'''
manifest = '''<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>'''
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
    z.writestr("META-INF/manifest.xml", manifest)
    z.writestr("content.xml", content)
)PY";

// The sheet has no DETECTOR or DEPTH column, so these come out as empty and 0. 1234.5 gains its
// second decimal, and the two paragraphs of the note become two lines inside one quoted field.
const std::string kExpected =
    "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n"
    "1992-04-12,Old Mill,Wheat Penny,,0,3.50,\"under the oak\r\nby the fence\"\r\n"
    "1992-12-25,M\xC3\xBCller's Field,Ring,,0,1234.50,\r\n";

// Binary mode keeps the line ends as the program wrote them. A file that cannot be opened gives an
// empty string, which then fails the dialect checks in the tests.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// True when the program is there; a missing one fails the test where CI requires it.
bool have(const char* program) {
  // The shell's own lookup decides, by its exit status, so the program itself is not started.
  if (run_command(std::string("command -v ") + program + " >/dev/null").status == 0) return true;
  // Being set is enough, whatever the value. The failure does not stop the test, which still goes
  // on to skip, but it is reported as failed.
  if (std::getenv("DIGTALLY_TEST_SPREADSHEETS_REQUIRED") != nullptr) ADD_FAILURE() << program << " is not installed";
  return false;
}

std::filesystem::path make_sheet(const TempDir& work) {
  // The temporary stream closes at the end of this statement, so the script is whole on disk
  // before python3 reads it.
  std::ofstream(work.path() / "make_ods.py") << kMakeOds;
  const auto ods = work.path() / "finds.ods";
  const auto r = run_command("python3 " + shell_quote((work.path() / "make_ods.py").string()) + " " +
                             shell_quote(ods.string()) + " 2>&1");
  // An ASSERT cannot be used in a function that returns a value, so the path is returned even
  // after a failure, and the conversion that follows then fails too.
  EXPECT_EQ(r.status, 0) << r.out;
  return ods;
}

TEST_P(ImportSpreadsheetTest, LibreOfficeDayFirstSemicolonFileWithDecimalCommas) {
  if (!have("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir work;
  const auto ods = make_sheet(work);
  // A profile of its own, so no user's LibreOffice is touched or waited for.
  const std::string profile = "file://" + (work.path() / "profile").string();
  // In the filter options, 59 is the character code of the semicolon and 34 that of the double
  // quote. The cells are saved as they are shown, which is what brings out the German dates and
  // numbers.
  const auto r = run_command("cd " + shell_quote(work.path().string()) +
                             " && soffice -env:UserInstallation=" + shell_quote(profile) +
                             " --headless --convert-to 'csv:Text - txt - csv (StarCalc):59,34,76' finds.ods 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string csv = slurp(work.path() / "finds.csv");
  // These two checks guard the premise: if the cell styles were not applied, the file would hold
  // other forms and the import would prove nothing about day-first dates or decimal commas.
  ASSERT_NE(csv.find("25.12.1992;"), std::string::npos) << "not the day-first file this test is about: " << csv;
  ASSERT_NE(csv.find(";1.234,50"), std::string::npos) << csv;

  // Both options matter. The first row's date is saved as 12.04.1992, which read month first would
  // be a valid December 4 and pass unnoticed; the comma option makes 1.234,50 come out as 1234.50.
  // No separator is named, so the import must cope with the semicolons without being told.
  cli::ImportOptions dmy_comma;
  dmy_comma.dates = DateOrder::Dmy;
  dmy_comma.decimal_comma = true;
  const Ran in = import_csv("finds", csv, dmy_comma);
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(export_csv("finds").out, kExpected);
}

TEST_P(ImportSpreadsheetTest, GnumericCsvOfTheSameSheet) {
  if (!have("ssconvert")) GTEST_SKIP() << "Gnumeric's ssconvert is not installed";
  TempDir work;
  const auto ods = make_sheet(work);
  const auto out = work.path() / "finds.csv";
  // HOME points into the work directory, so settings in the user's own home play no part in the
  // conversion.
  const auto r = run_command("HOME=" + shell_quote(work.path().string()) + " ssconvert " + shell_quote(ods.string()) +
                             " " + shell_quote(out.string()) + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string csv = slurp(out);
  ASSERT_NE(csv.find("1992/12/25,"), std::string::npos) << "not the year-first file this test is about: " << csv;
  // No options are given: year-first dates, commas between fields and decimal points must be read
  // by default.
  const Ran in = import_csv("finds", csv);
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(export_csv("finds").out, kExpected);
}

}  // namespace
}  // namespace dt::testing
