// digtally report findspots and report labels, read back by the programs that read PDFs
// (pdfinfo, pdftotext) and as text.
#include <cmath>
#include <cstdio>

#include "cli/cli_fixture.h"
#include "cli/report.h"
#include "reports/report_bytes.h"
#include "runtime/geo/position.h"
#include "runtime/value/cp437.h"

namespace dt::testing {
namespace {

using cli::ReportOptions;

// Runs command through the shell and returns what it printed, errors included. The exit status is
// dropped, so callers judge by the text alone: an empty string can mean that the pipe did not open
// or that nothing was printed.
std::string run_tool(const std::string& command) {
  std::string out;
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char b[4096];
  // The byte count from fread is passed to append, so zero bytes in the output are kept. A count
  // of 0 ends the loop at end of file and on a read error alike.
  for (std::size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) out.append(b, n);
  ::pclose(p);
  return out;
}

// Counts matches that don't overlap, since the search resumes after the whole of each match. what
// must not be empty: the position would then not advance and the loop would not end.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// Squeezes runs of blanks to one: pdftotext -layout spaces columns by its own measure.
std::string squeezed(const std::string& text) {
  // Only blanks are squeezed; line ends stay, so an expected row still has to stand on one line.
  // "Coin   1    TL" becomes "Coin 1 TL", and blanks at the start shrink to one.
  std::string out;
  for (const char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

// Each test starts with an empty FINDS, created and closed again by SetUp. add opens it shared,
// fills it and closes it, so the report command runs on the same station with no file left open by
// the fixture.
class FindspotReport : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // A fatal failure or a skip in the base SetUp returns from that function alone, so it is asked
    // for here before the station is used.
    if (HasFatalFailure() || IsSkipped()) return;
    station().FINDS.create();
    ASSERT_EQ(station().store.errorcode(), 0) << station().store.error();
    station().FINDS.close();
  }
  // Finds 1..n of the sample; those given a position sit a few metres apart near Cambridge.
  void add(int n, const std::string& location, bool positions = true) {
    // Numbering restarts at 1 with each call: two calls for different locations give finds with
    // the same sample number and position, told apart by their location.
    AppContext& c = station();
    c.FINDS.share();
    for (int i = 1; i <= n; ++i) {
      c.FIN = test::sample_find(i);
      c.FIN.LOCATION = utf8_to_cp437(location);
      if (positions && i != 2) {  // the second of each batch has none
        // Degrees are kept as whole numbers of 1e-8. Rounding matters, because a product that
        // falls just under a whole number would lose a unit by truncation: at(1) has latitude
        // 52.2056, stored as 5220560000.
        c.FIN.LATITUDE.scaled = std::llround(at(i).lat * 1e8);
        c.FIN.LONGITUDE.scaled = std::llround(at(i).lon * 1e8);
        c.FIN.FIXED_BY = "typed";
        c.FIN.SCHEME_REF = "CAM-" + std::to_string(1000 + i);
        // Four finds give one of each status: 1 reported, 3 recorded, 4 treasure case, and 2,
        // which skips this block, counts as not reported.
        c.FIN.STATUS = i == 3 ? "recorded" : i == 4 ? "treasure case" : "reported";
      }
      c.FINDS.add();
    }
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    c.FINDS.close();
  }
  // Serves both the stored positions and the expected grid references, so the two can't drift
  // apart. Find 1 lies at 52.2056, 0.1223; find 3 is back at longitude 0.1218. A step is roughly
  // 30 m on either axis.
  static geo::LatLon at(int i) { return {52.2053 + 0.0003 * i, 0.1218 + 0.0005 * (i % 3)}; }
  Ran report(ReportOptions o) {
    Captured out, err;
    const int rc = cli::run_report_command(station(), o, {out.f, err.f});
    return {rc, out.text(), err.text()};
  }
  // The PDF's text, pages apart, blanks squeezed; empty when the tools are missing.
  std::string pdf_text(const std::string& pdf, const std::string& pages = "") {
    // pages holds pdftotext options such as "-f 2 -l 2", and the last "-" sends the text to
    // standard output. The unnamed stream closes at the end of its statement, so the file is
    // complete before the tool reads it.
    const std::string path = dir_ + "/check.pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    return squeezed(run_tool("pdftotext -layout " + pages + " " + path + " -"));
  }
  std::string pdf_info(const std::string& pdf) {
    const std::string path = dir_ + "/check.pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    return run_tool("pdfinfo " + path);
  }
};
DT_BOTH_ENGINES(FindspotReport);

// The location's finds in date order with grid reference, depth, value, scheme reference and
// status, then the totals; in the PDF and the text alike, and no other location's finds.
TEST_P(FindspotReport, RowsAndTotalsInPdfAndText) {
  // Find 1 of Old Mill matches row1 in all but its location, so a leak would show in the totals or
  // by the name, not in the rows.
  add(4, "Church Field");
  add(1, "Old Mill");
  const std::string row1 = "1 1992-01-01 Coin 1 " + geo::grid_text(at(1)) + " 1 $12.37 CAM-1001 reported";
  const std::string row2 = "2 1992-01-08 Coin 2 no position 2 $24.74 not reported";
  const std::string row4 = "4 1992-01-22 Coin 4 " + geo::grid_text(at(4)) + " 4 $49.48 CAM-1004 treasure case";
  // The sums follow from the sample: depths 1 + 2 + 3 + 4 make 10, and values of 12.37 times the
  // find's number make 12.37 * 10 = 123.70. Find 2 has no position, which leaves 3.
  const std::string totals = "Finds: 4 With a position: 3 Total depth: 10 in Total value: $123.70";
  const std::string statuses = "Not reported: 1 Reported: 1 Recorded: 1 Treasure case: 1";
  // The expected rows are built with grid_text itself, so this pins its result to the real 100 km
  // square before they are relied on.
  ASSERT_EQ(geo::grid_text(at(1)).substr(0, 3), "TL ");

  // The location is asked for in lower case, yet the heading must show it as stored.
  const Ran text = report({.which = "findspots", .format = "text", .location = "church field"});
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string t = squeezed(text.out);
  for (const std::string& want : {row1, row2, row4, totals, statuses, std::string("Findspots: Church Field")})
    EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << text.out;
  EXPECT_LT(t.find(row1), t.find(row4));
  EXPECT_EQ(t.find("Old Mill"), std::string::npos);
  // Searched in the raw output: squeezing would have removed the blanks that mark the map's rows.
  EXPECT_NE(text.out.find("|   "), std::string::npos) << "a map" << text.out;
  EXPECT_NE(text.out.find(" m "), std::string::npos) << "a scale bar" << text.out;

  const std::string file = dir_ + "/spots.pdf";
  // No format is given here, and the file must still come out as a PDF.
  const Ran pdf = report({.which = "findspots", .output = file, .location = "Church Field", .paper = "a4"});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  const std::string bytes = test::read_bytes(file);
  ASSERT_EQ(bytes.substr(0, 5), "%PDF-");
  // Placed after the checks on status and leading bytes, so those run on machines without the
  // tools.
  if (run_tool("command -v pdftotext pdfinfo").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  EXPECT_NE(pdf_info(bytes).find("Title:           Findspots: Church Field"), std::string::npos);
  const std::string p = pdf_text(bytes);
  for (const std::string& want : {row1, row2, row4, totals, statuses})
    EXPECT_NE(p.find(want), std::string::npos) << want << "\n" << p;
  EXPECT_EQ(p.find("Old Mill"), std::string::npos);
  EXPECT_NE(p.find(" m\n"), std::string::npos) << "the scale bar's length" << p;
}

// 9 finds make two pages of labels: 8 and 1.
TEST_P(FindspotReport, NineLabelsMakeTwoPages) {
  add(9, "Church Field");
  const Ran text = report({.which = "labels", .format = "text"});
  ASSERT_EQ(text.status, 0) << text.err;
  // The form feed stands between pages and not after the last, so two pages have one.
  EXPECT_EQ(occurrences(text.out, "\f"), 1U);
  EXPECT_EQ(occurrences(text.out.substr(0, text.out.find('\f')), "| No. "), 8U);
  EXPECT_NE(text.out.find("| No. 9   1992-02-26"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(geo::grid_text(at(9))), std::string::npos);
  // The start date counts as within the range. Finds are a week apart, which puts find 8 on
  // 1992-02-19 and find 9 on 1992-02-26: two labels.
  const Ran since = report({.which = "labels", .format = "text", .since = "1992-02-19"});
  EXPECT_EQ(occurrences(since.out, "| No. "), 2U) << since.out;

  // Through a command as the other reports print: the same bytes; a failing one is named.
  const std::string piped = dir_ + "/piped.txt";
  // A leading "|" sends the report to a shell command instead of a file.
  const Ran cmd = report({.which = "labels", .output = "|cat > '" + piped + "'", .format = "text"});
  ASSERT_EQ(cmd.status, 0) << cmd.err;
  EXPECT_EQ(test::read_bytes(piped), text.out);
  // The command's own exit status becomes the report's, and the message quotes the command.
  const Ran failing = report({.which = "labels", .output = "|exit 3", .format = "text"});
  EXPECT_EQ(failing.status, 3);
  EXPECT_NE(failing.err.find("exit 3"), std::string::npos) << failing.err;

  const Ran pdf = report({.which = "labels", .format = "pdf", .paper = "a4"});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  if (run_tool("command -v pdftotext pdfinfo").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  // The line end in the sought text keeps 2 from matching a count such as 20.
  EXPECT_NE(pdf_info(pdf.out).find("Pages:           2\n"), std::string::npos) << pdf_info(pdf.out);
  EXPECT_EQ(occurrences(pdf_text(pdf.out, "-f 1 -l 1"), "No. "), 8U);
  const std::string second = pdf_text(pdf.out, "-f 2 -l 2");
  EXPECT_EQ(occurrences(second, "No. "), 1U);
  EXPECT_NE(second.find("Coin 9"), std::string::npos);
  EXPECT_NE(second.find(geo::grid_text(at(9))), std::string::npos) << second;
}

// Names with quotes, brackets, backslashes and markup characters come out as typed, in the
// PDF's text and title; a location with no positions says so where the map would be.
TEST_P(FindspotReport, OddNamesAndNoPositions) {
  // Each part is special somewhere: brackets and the backslash in PDF strings, <b> and & in
  // markup, %s in a printf format.
  const std::string odd = R"(<b>"F\d"(1)&%s)";
  add(2, odd, false);
  const Ran text = report({.which = "findspots", .format = "text", .location = odd});
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string none = "No find at " + odd + " has a position.";
  EXPECT_NE(text.out.find(none), std::string::npos) << text.out;
  EXPECT_NE(squeezed(text.out).find("Finds: 2 With a position: 0"), std::string::npos);
  const Ran pdf = report({.which = "findspots", .format = "pdf", .location = odd});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  if (run_tool("command -v pdftotext pdfinfo").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  // The title in the document's properties and the heading on the page are checked apart, as each
  // is encoded in its own way.
  EXPECT_NE(pdf_info(pdf.out).find("Findspots: " + odd), std::string::npos) << pdf_info(pdf.out);
  const std::string p = pdf_text(pdf.out);
  EXPECT_NE(p.find("Findspots: " + odd), std::string::npos) << p;
  EXPECT_NE(p.find(none), std::string::npos) << p;
}

// A wrong request ends with status 2 and one that finds nothing with status 1. Both leave standard
// output empty, so a pipe gets no partial report, and the message must match to the last
// character.
TEST_P(FindspotReport, RefusalsAndTheSeedReportsStayWithoutPositions) {
  add(3, "Church Field");
  struct Case {
    ReportOptions o;
    int status;
    const char* err;
  } const kCases[] = {
      {{.which = "findspots", .format = "text"}, 2, "digtally report: findspots needs --location NAME\n"},
      {{.which = "findspots", .format = "text", .location = "Nowhere"}, 1, "digtally report: no finds at Nowhere\n"},
      {{.which = "labels", .format = "text", .since = "2020-01-01"}, 1, "digtally report: no finds to label\n"},
      {{.which = "labels", .format = "prn"}, 2, "digtally report: labels is made as text or pdf, not prn\n"},
  };
  for (const Case& c : kCases) {
    const Ran r = report(c.o);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  const Ran seed = report({.which = "location", .format = "text"});
  ASSERT_EQ(seed.status, 0) << seed.err;
  // The finds in the store do have positions and scheme references, so their absence here is the
  // report's doing. The first six characters of the grid reference are enough to notice one,
  // whatever digits follow.
  EXPECT_EQ(seed.out.find(geo::grid_text(at(1)).substr(0, 6)), std::string::npos) << seed.out;
  EXPECT_EQ(seed.out.find("CAM-"), std::string::npos);
}

}  // namespace
}  // namespace dt::testing
