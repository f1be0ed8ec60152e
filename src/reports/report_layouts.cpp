#include "reports/report_layouts.h"

#include <string>

namespace dt::report_layouts {
namespace {

constexpr const char* kProduct = "D I G T A L L Y";
constexpr const char* kHeadingA =
    "DATE     LOCATION        ITEM                 DETECTOR             DEPTH  VALUE";
constexpr const char* kHeadingB =
    "DATE     LOCATION        ITEM                 DETECTOR            DEPTH   VALUE";
constexpr const char* kHeadingC =
    "DATE     LOCATION        ITEM                 DETECTOR           DEPTH    VALUE";

int f(ReportField field) { return static_cast<int>(field); }

enum class Footer { PageNumber, Blank };

// What one finds report changes in the common layout.
struct FindsLayout {
  const char* name;
  const char* key;
  const char* title;
  int title_column;
  const char* heading;
  int detail_width;
  int value_column;
  int inches_label_column, inches_column, value_label_column, value_total_column;
  int totals_width;
  Footer footer;
};

constexpr FindsLayout kFinds[] = {
    {"RPT_DATE", "FIN:BY_DATE", "Treasures Found By Date", 30, kHeadingA, 79, 72, 10, 27, 40, 58, 72,
     Footer::PageNumber},
    {"RPT_LOCATION", "FIN:BY_LOCATION", "Items Found By Location", 30, kHeadingB, 81, 74, 11, 28, 40, 58, 72,
     Footer::Blank},
    {"RPT_FIND", "FIN:BY_FIND", "Treasures Found By Item", 30, kHeadingB, 79, 72, 10, 27, 39, 57, 71,
     Footer::Blank},
    {"RPT_DETECTOR", "FIN:BY_DETECTOR", "Treasures Found By Detector Used", 25, kHeadingB, 80, 73, 10, 27, 39,
     57, 71, Footer::Blank},
    {"RPT_DEPTH", "FIN:BY_DEPTH", "Treasures Found By Depth", 29, kHeadingC, 80, 73, 10, 27, 39, 57, 71,
     Footer::Blank},
    {"RPT_VALUE", "FIN:BY_VALUE", "Treasures Found By Value", 29, kHeadingA, 78, 71, 10, 27, 39, 57, 71,
     Footer::Blank},
};

const std::string kRule(80, '-');

ReportDef finds_report(const FindsLayout& l) {
  ReportDef def;
  def.name = l.name;
  def.key = l.key;
  def.body_length = 53;
  def.sums_finds = true;
  def.heading = SectionBuilder()
                    .text(33, kProduct).end("\n\r")
                    .text(l.title_column, l.title).end("\n\n\r")
                    .text(1, l.heading).end("\n\r")
                    .text(1, kRule).end("\r\n\r")
                    .build();
  def.detail = SectionBuilder()
                   .width(l.detail_width)
                   .field(1, 8, f(ReportField::FinDate))
                   .field(10, 15, f(ReportField::FinLocation))
                   .field(26, 20, f(ReportField::FinFind))
                   .field(47, 20, f(ReportField::FinDetector))
                   .field(68, 2, f(ReportField::FinDepth))
                   .field(l.value_column, 8, f(ReportField::FinValue))
                   .end("\r\n\r")
                   .build();
  def.closing = SectionBuilder()
                    .text(1, kRule).end("\n\r")
                    .width(l.totals_width)
                    .text(l.inches_label_column, "Total Inches Dug")
                    .field(l.inches_column, 10, f(ReportField::TotalInches))
                    .text(l.value_label_column, "Total Value Found")
                    .field(l.value_total_column, 15, f(ReportField::TotalValue))
                    .end("\r\n\r")
                    .build();
  if (l.footer == Footer::PageNumber) {
    def.footer = SectionBuilder().text(37, "PAGE").field(42, 3, f(ReportField::Page)).end("\r\n\r\f\r").build();
  } else {
    def.footer = SectionBuilder().end("\r\n\r\f\r").build();
  }
  return def;
}

ReportDef name_report() {
  ReportDef def;
  def.name = "PRINT_NAME";
  def.key = "NAM:NAME";
  def.body_length = 52;
  def.heading = SectionBuilder()
                    .text(33, kProduct).end("\n\r")
                    .text(29, "Name & Address Print Out").end("\n\n\r")
                    .text(11, "Last Name            First         Phone Number").end("\n\r")
                    .text(12, "Address                         City             St  Zip").end("\n\r")
                    .text(9, std::string(61, '-')).end("\r\n\r")
                    .build();
  def.detail = SectionBuilder()
                   .width(57)
                   .field(11, 20, f(ReportField::NamLname))
                   .field(32, 10, f(ReportField::NamFname))
                   .field(46, 12, f(ReportField::NamPhone))
                   .end("\n\r")
                   .width(69)
                   .field(12, 30, f(ReportField::NamAddress))
                   .field(44, 15, f(ReportField::NamCity))
                   .field(61, 2, f(ReportField::NamState))
                   .field(65, 5, f(ReportField::NamZipcode))
                   .end("\r\n\n\r")
                   .build();
  def.closing = SectionBuilder().end("\r").build();
  def.footer = SectionBuilder().text(66, "PAGE").field(71, 3, f(ReportField::Page)).end("\r\n\r\f\r").build();
  return def;
}

}  // namespace

const ReportDef& RPT_DATE() {
  static const ReportDef def = finds_report(kFinds[0]);
  return def;
}
const ReportDef& RPT_LOCATION() {
  static const ReportDef def = finds_report(kFinds[1]);
  return def;
}
const ReportDef& RPT_FIND() {
  static const ReportDef def = finds_report(kFinds[2]);
  return def;
}
const ReportDef& RPT_DETECTOR() {
  static const ReportDef def = finds_report(kFinds[3]);
  return def;
}
const ReportDef& RPT_DEPTH() {
  static const ReportDef def = finds_report(kFinds[4]);
  return def;
}
const ReportDef& RPT_VALUE() {
  static const ReportDef def = finds_report(kFinds[5]);
  return def;
}
const ReportDef& PRINT_NAME() {
  static const ReportDef def = name_report();
  return def;
}

}  // namespace dt::report_layouts
