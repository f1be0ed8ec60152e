// digtally report: each form of the report to each destination, checked with the programs
// that read them (pdfinfo, pdffonts, pdftotext, pdftoppm); the rules that pick the form.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "cli/cli_fixture.h"
#include "cli/report.h"
#include "reports/report_bytes.h"
#include "runtime/value/cp437.h"

namespace dt::testing {
namespace {

namespace fs = std::filesystem;
using cli::ReportOptions;

struct ToolRun {
  int status;
  std::string out;
};

ToolRun tool(const std::string& command) {
  ToolRun r{-1, {}};
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char b[4096];
  for (std::size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) r.out.append(b, n);
  r.status = ::pclose(p);
  return r;
}

bool have(const char* program) { return tool(std::string("command -v ") + program + " >/dev/null").status == 0; }

// The text form as a reader of the printer's bytes would write it down: CRs gone, each page's
// lines without trailing blanks or trailing empty lines, a form feed after each page.
std::string text_of(const std::string& prn) {
  std::string out;
  std::istringstream pages(prn);
  for (std::string page; std::getline(pages, page, '\f');) {
    std::vector<std::string> lines;
    std::istringstream in(page);
    for (std::string l; std::getline(in, l);) {
      std::erase(l, '\r');
      while (!l.empty() && l.back() == ' ') l.pop_back();
      lines.push_back(l);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) continue;
    for (const std::string& l : lines) out += l + "\n";
    out += '\f';
  }
  return out;
}

// The words of each non-empty line, pages kept apart: pdftotext -layout places the columns of
// a table by its own measure, a blank more or less between them, so blanks count as one.
std::vector<std::string> word_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    std::istringstream words(line);
    std::string joined;
    for (std::string w; words >> w;) joined += (joined.empty() ? "" : " ") + w;
    if (!joined.empty()) lines.push_back(joined);
    line.clear();
  };
  for (const char c : text) {
    if (c == '\n' || c == '\f') {
      flush();
      if (c == '\f') lines.emplace_back("<page>");
    } else {
      line += c;
    }
  }
  flush();
  while (!lines.empty() && lines.back() == "<page>") lines.pop_back();
  return lines;
}

class ReportCommand : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    AppContext& c = station();
    c.FINDS.create();
    c.FINDS.share();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    c.NAME.create();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  }
  void add_finds(int n) {
    AppContext& c = station();
    c.FINDS.share();
    for (int i = 1; i <= n; ++i) {
      c.FIN = test::sample_find(i);
      c.FINDS.add();
    }
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    c.FINDS.close();
  }
  Ran report(ReportOptions o) {
    Captured out, err;
    if (o.which.empty()) o.which = "date";
    const int rc = cli::run_report_command(station(), o, {out.f, err.f});
    return {rc, out.text(), err.text()};
  }
  // The tools that read a PDF; skipped without them, except where the printing tests must run.
  bool pdf_tools() {
    for (const char* t : {"pdfinfo", "pdffonts", "pdftotext", "pdftoppm"}) {
      if (have(t)) continue;
      if (std::getenv("DIGTALLY_TEST_CUPS_REQUIRED") != nullptr) ADD_FAILURE() << t << " is not installed";
      return false;
    }
    return true;
  }
  // A PDF of the report: its pages, paper, embedded font, text, and a page that renders.
  void check_pdf(const std::string& pdf, int pages, const char* paper, const std::string& text) {
    const std::string path = dir_ + "/check.pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    const ToolRun info = tool("pdfinfo " + path);
    EXPECT_NE(info.out.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(std::string("(") + paper + ")"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Title:           Treasures Found By Date"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("CreationDate:"), std::string::npos) << info.out;
    const ToolRun fonts = tool("pdffonts " + path);
    EXPECT_NE(fonts.out.find("DejaVuSansMono"), std::string::npos) << fonts.out;
    EXPECT_EQ(fonts.out.find(" no "), std::string::npos) << "every font embedded, with its text: " << fonts.out;
    const ToolRun layout = tool("pdftotext -layout " + path + " -");
    EXPECT_EQ(word_lines(layout.out), word_lines(text));
    EXPECT_EQ(tool("pdftoppm -png -r 50 -f 1 -l 1 " + path + " " + dir_ + "/page").status, 0);
  }
};
DT_BOTH_ENGINES(ReportCommand);

TEST_P(ReportCommand, EachFormReachesEachDestination) {
  add_finds(53);  // two pages: the totals start the second
  const std::string prn = test::golden("rpt_date_53.prn");
  const std::string text = text_of(prn);
  const bool pdf = pdf_tools();
  for (const char* format : {"prn", "text", "pdf"}) {
    if (std::string_view(format) == "pdf" && !pdf) continue;
    for (const char* to : {"file", "stdout", "command"}) {
      SCOPED_TRACE(std::string(format) + " to " + to);
      const std::string file = dir_ + "/out." + to;
      ReportOptions o{.format = format, .paper = "a4"};
      if (std::string_view(to) == "file") o.output = file;
      if (std::string_view(to) == "command") o.output = "|cat > '" + file + "'";
      const Ran r = report(o);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const std::string got = std::string_view(to) == "stdout" ? r.out : test::read_bytes(file);
      if (std::string_view(format) == "pdf") {
        check_pdf(got, 2, "A4", text);
      } else {
        EXPECT_TRUE(test::same_bytes(std::string_view(format) == "prn" ? prn : text, got));
      }
    }
  }
}

// Box-drawing and other code-page-437 characters come through text and PDF as themselves, on
// Letter paper when asked.
TEST_P(ReportCommand, BoxCharactersSurviveTextAndPdf) {
  AppContext& c = station();
  c.FINDS.share();
  c.FIN = test::sample_find(1);
  c.FIN.LOCATION = utf8_to_cp437("╔═╦═╗ Café ½");
  c.FIN.FIND = utf8_to_cp437("║ ░▒▓█ ║ αß");
  c.FINDS.add();
  ASSERT_EQ(c.store.errorcode(), 0);
  c.FINDS.close();
  const Ran text = report({.format = "text"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find(" 1/01/92 ╔═╦═╗ Café ½    ║ ░▒▓█ ║ αß"), std::string::npos) << text.out;
  if (!pdf_tools()) return;
  const Ran pdf = report({.format = "pdf", .paper = "letter"});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  check_pdf(pdf.out, 1, "letter", text.out);
}

TEST_P(ReportCommand, NarrowingKeepsTheFindsAskedFor) {
  add_finds(20);  // a week apart from 1/01/92; Old Mill when i % 3 is 0, Church Field when 2
  struct Case {
    ReportOptions o;
    int finds;  // detail lines printed
  } const kCases[] = {
      {{.since = "1992-02-01"}, 15},                         // the 6th (2/05/92) on
      {{.until = "1992-01-29"}, 5},                          // up to the 5th, that day included
      {{.since = "1992-01-15", .until = "02/05/92"}, 4},     // the 3rd to the 6th
      {{.location = "church field  "}, 7},                   // letter case and blanks aside
      {{.since = "1992-03-01", .location = "Old Mill"}, 3},  // the 12th, 15th, 18th
      {{.location = "Nowhere"}, 0},
  };
  for (const Case& c : kCases) {
    ReportOptions o = c.o;
    o.format = "text";
    const Ran r = report(o);
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = r.out.find("/92 ", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, static_cast<std::size_t>(c.finds)) << c.o.since << " " << c.o.until << " " << c.o.location;
    EXPECT_NE(r.out.find("Total Inches Dug"), std::string::npos);
  }
  const Ran bad = report({.since = "1992-02-30"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "digtally report: --since 1992-02-30 is not a date (2026-12-01 or 12/01/26)\n");
  const Ran names = report({.which = "names", .location = "Old Mill"});
  EXPECT_EQ(names.status, 2);
  EXPECT_EQ(names.err, "digtally report: --since, --until and --location narrow the finds reports only\n");
}

TEST(ReportFormat, TheFormIsChosenInTheIssuesOrder) {
  struct Case {
    ReportOptions o;
    bool terminal;
    const char* env;  // DIGTALLY_PRINTER_FORMAT, null when unset
    std::optional<PrintFormat> want;
  } const kCases[] = {
      {{.output = "r.pdf", .format = "text"}, false, nullptr, PrintFormat::Text},  // --format first
      {{.output = "r.PDF"}, true, "prn", PrintFormat::Pdf},                        // then the extension
      {{.output = "r.txt"}, false, nullptr, PrintFormat::Text},
      {{.output = "r.prn"}, true, nullptr, PrintFormat::Prn},
      {{.output = "report"}, true, "pdf", PrintFormat::Prn},  // a file named otherwise: the printer's bytes
      {{.output = "|lp"}, true, "text", PrintFormat::Text},   // a printer: the setting
      {{.output = "|lp"}, true, nullptr, PrintFormat::Prn},
      {{.output = "|lp"}, false, "ps", std::nullopt},
      {{}, true, "pdf", PrintFormat::Text},  // standard output: a terminal reads text
      {{.output = "-"}, false, nullptr, PrintFormat::Prn},
  };
  for (const Case& c : kCases) {
    const EnvLookup env = [&c](std::string_view) -> std::optional<std::string> {
      return c.env ? std::optional<std::string>(c.env) : std::nullopt;
    };
    std::string why;
    EXPECT_EQ(cli::report_format(c.o, c.terminal, env, why), c.want) << c.o.output << " " << (c.env ? c.env : "");
    if (!c.want) {
      EXPECT_EQ(why, "DIGTALLY_PRINTER_FORMAT=ps is not prn, text or pdf");
    }
  }
}

// The PDF's paper by default is the system's, as libpaper (and paperconf) reads it.
TEST(ReportFormat, ThePaperIsTheSystems) {
  const char* before = std::getenv("PAPERSIZE");
  const std::string saved = before ? before : "";
  for (const auto& [name, want] : {std::pair{"letter", Paper::Letter}, {"a4", Paper::A4}, {"legal", Paper::Letter}}) {
    setenv("PAPERSIZE", name, 1);
    EXPECT_EQ(system_paper(), want) << name;
  }
  if (before) setenv("PAPERSIZE", saved.c_str(), 1);
  else unsetenv("PAPERSIZE");
}

}  // namespace
}  // namespace dt::testing
