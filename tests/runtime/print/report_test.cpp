/*
 * Checks how sections are laid out as bytes and how a report splits them into pages. The builder
 * produces a fixed image with field positions; Report sends such images to a real PrinterSink and
 * keeps the page and line counters, which belong to the fixture and are shared with the field
 * source. The sink has to be ended before its file is read back, as printed() does.
 */
#include "runtime/print/report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace dt {
namespace {

namespace fs = std::filesystem;

// Numbers every field with the page counter it sees.
class PageFields final : public FieldSource {
 public:
  explicit PageFields(const std::int32_t& page) : page_(page) {}
  void fill(int, char* dest, std::size_t width) override {
    // The number is padded or cut to the field width, so page 1 in a field of width 1 gives "1".
    std::string s = std::to_string(page_);
    s.resize(width, ' ');
    std::copy(s.begin(), s.end(), dest);
  }

 private:
  // A reference, so each fill sees the counter as it stands at that moment.
  const std::int32_t& page_;
};

class ReportRules : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/digtally-rules-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    sink_ = std::make_unique<PrinterSink>((dir_ / "p.prn").string());
  }
  void TearDown() override {
    // The sink goes first, while the directory it prints into still exists.
    sink_.reset();
    fs::remove_all(dir_);
  }
  std::string printed() {
    sink_->end();
    std::ifstream in(dir_ / "p.prn", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::unique_ptr<PrinterSink> sink_;
  // Values no report would produce, so the tests can tell that the report sets both counters.
  std::int32_t page = -7;
  std::int16_t line = -7;
};

TEST(SectionBuilderTest, PlacesTextAndFieldsAtColumnsAndCountsLines) {
  const Section s =
      SectionBuilder().text(3, "AB").field(6, 2, 9).width(8).end("\r\n").text(2, "C").end("\n\n\r").build();
  EXPECT_EQ(s.image, "  AB    \r\n C\n\n\r");
  EXPECT_EQ(s.lines, 3);
  ASSERT_EQ(s.fields.size(), 1u);
  EXPECT_EQ(s.fields[0].offset, 5u);
  EXPECT_EQ(s.fields[0].width, 2u);
}

TEST_F(ReportRules, OneSectionReportWritesOnlyItsByte) {
  const Section cr = SectionBuilder().end("\r").build();
  Report r(ReportLayout{59, nullptr, nullptr}, *sink_, page, line);
  r.open();
  r.print(cr);
  r.close();
  r.close();  // closing a closed report does nothing
  EXPECT_EQ(printed(), "\r");
  EXPECT_EQ(page, 1);
  EXPECT_EQ(line, 1);
}

TEST_F(ReportRules, PageBreaksFeedToTheFooterLineAndNumberPages) {
  // Body of 3 lines: a two-line section after two one-line sections goes to page 2.
  const Section head = SectionBuilder().text(1, "H").end("\n").build();
  const Section foot = SectionBuilder().text(1, "F").field(2, 1, 0).end("\f").build();
  const Section one = SectionBuilder().text(1, "1").end("\n").build();
  const Section two = SectionBuilder().text(1, "2").end("\n").text(1, "2").end("\n").build();
  PageFields fields(page);
  Report r(ReportLayout{3, &head, &foot}, *sink_, page, line, &fields);
  r.open();
  EXPECT_EQ(line, 2);
  r.print(one);
  r.print(one);
  EXPECT_EQ(r.body_used(), 2);
  r.print(two);
  EXPECT_EQ(page, 2);
  EXPECT_EQ(line, 4);
  r.print(one);
  r.close();
  EXPECT_EQ(printed(), "H\n1\n1\n\r\nF1\fH\n2\n2\n1\n\rF2\f");
  EXPECT_EQ(line, 5);
  EXPECT_FALSE(r.is_open());
}

}  // namespace
}  // namespace dt
