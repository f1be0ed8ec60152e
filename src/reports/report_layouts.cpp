/*
 * Builds the definitions of the seven printed reports as data; nothing is printed here. The six
 * finds reports share one builder, finds_report, and differ only by their row in a table, while
 * the name print-out has a builder of its own. A builder first registers its values with the
 * definition and keeps the numbers it gets back, then lays out heading, detail, closing and footer
 * with those numbers. Each public function builds its definition on the first call and returns the
 * same object from then on, which the procedure of the same name passes to print_report.
 */
#include "reports/report_layouts.h"

#include <string>

#include "data/app_context.h"
#include "data/layouts.h"
#include "procedures.h"

namespace dt::report_layouts {
namespace {

// Fifteen characters, placed at column 33 by both builders: columns 33 to 47, about the middle of
// an 80-column line.
constexpr const char* kProduct = "D I G T A L L Y";
// The three headings differ only in where DEPTH starts: column 68 here, 67 in B and 66 in C. VALUE
// starts at column 75 in each.
constexpr const char* kHeadingA = "DATE     LOCATION        ITEM                 DETECTOR             DEPTH  VALUE";
constexpr const char* kHeadingB = "DATE     LOCATION        ITEM                 DETECTOR            DEPTH   VALUE";
constexpr const char* kHeadingC = "DATE     LOCATION        ITEM                 DETECTOR           DEPTH    VALUE";

// Both kinds end the page with a form feed; PageNumber also prints the page number.
enum class Footer { PageNumber, Blank };

// What one finds report changes in the common layout.
struct FindsLayout {
  const char* name;
  // Decides the order in which the finds are printed.
  const KeyDef* key;
  const char* title;
  int title_column;
  const char* heading;
  // Has to reach the end of the value field, which is 8 wide: value_column + 7. For RPT_DATE that
  // is 72 + 7 = 79.
  int detail_width;
  int value_column;
  // Each total starts one blank column after its label: "Total Inches Dug" at 10 ends at 25, and
  // its number starts at 27.
  int inches_label_column, inches_column, value_label_column, value_total_column;
  // Has to reach the end of the 15-wide money total: value_total_column + 14, so 58 + 14 = 72 for
  // RPT_DATE.
  int totals_width;
  Footer footer;
};

// The RPT_ functions below pick their row by position, so a row inserted or moved here means
// changing their indexes too.
constexpr FindsLayout kFinds[] = {
    {.name = "RPT_DATE",
     .key = &FIN_BY_DATE,
     .title = "Treasures Found By Date",
     .title_column = 30,
     .heading = kHeadingA,
     .detail_width = 79,
     .value_column = 72,
     .inches_label_column = 10,
     .inches_column = 27,
     .value_label_column = 40,
     .value_total_column = 58,
     .totals_width = 72,
     .footer = Footer::PageNumber},
    {.name = "RPT_LOCATION",
     .key = &FIN_BY_LOCATION,
     .title = "Items Found By Location",
     .title_column = 30,
     .heading = kHeadingB,
     .detail_width = 81,
     .value_column = 74,
     .inches_label_column = 11,
     .inches_column = 28,
     .value_label_column = 40,
     .value_total_column = 58,
     .totals_width = 72,
     .footer = Footer::Blank},
    {.name = "RPT_FIND",
     .key = &FIN_BY_FIND,
     .title = "Treasures Found By Item",
     .title_column = 30,
     .heading = kHeadingB,
     .detail_width = 79,
     .value_column = 72,
     .inches_label_column = 10,
     .inches_column = 27,
     .value_label_column = 39,
     .value_total_column = 57,
     .totals_width = 71,
     .footer = Footer::Blank},
    {.name = "RPT_DETECTOR",
     .key = &FIN_BY_DETECTOR,
     .title = "Treasures Found By Detector Used",
     .title_column = 25,
     .heading = kHeadingB,
     .detail_width = 80,
     .value_column = 73,
     .inches_label_column = 10,
     .inches_column = 27,
     .value_label_column = 39,
     .value_total_column = 57,
     .totals_width = 71,
     .footer = Footer::Blank},
    {.name = "RPT_DEPTH",
     .key = &FIN_BY_DEPTH,
     .title = "Treasures Found By Depth",
     .title_column = 29,
     .heading = kHeadingC,
     .detail_width = 80,
     .value_column = 73,
     .inches_label_column = 10,
     .inches_column = 27,
     .value_label_column = 39,
     .value_total_column = 57,
     .totals_width = 71,
     .footer = Footer::Blank},
    {.name = "RPT_VALUE",
     .key = &FIN_BY_VALUE,
     .title = "Treasures Found By Value",
     .title_column = 29,
     .heading = kHeadingA,
     .detail_width = 78,
     .value_column = 71,
     .inches_label_column = 10,
     .inches_column = 27,
     .value_label_column = 39,
     .value_total_column = 57,
     .totals_width = 71,
     .footer = Footer::Blank},
};

// Filled in during static initialisation. The reports that copy it are built on first call, so
// they must not be asked for from another file's static initialiser, which might run earlier.
const std::string kRule(80, '-');

// Works for any row of kFinds; only the value column, the totals line, the texts, the key and the
// footer vary.
ReportDef finds_report(const FindsLayout& l) {
  ReportDef def{.name = l.name,
                .title = l.title,
                .file = &AppContext::FINDS,
                .key = l.key,
                .verify = VERIFY_PRINT,
                .body_length = 53};
  // Each call registers a value and returns the number by which field() refers to it, so values
  // have to be registered before the sections that show them.
  const int date = def.value(field_value("DATE", pic_date()));
  const int location = def.value(field_value("LOCATION"));
  const int find = def.value(field_value("FIND"));
  const int detector = def.value(field_value("DETECTOR"));
  const int depth = def.value(field_value("DEPTH", pic_number(2)));
  const int value = def.value(field_value("VALUE", pic_money(8, 4)));
  // DEPTH and VALUE are registered a second time as sums, with wider pictures: 10 and 15
  // characters, the widths of their fields in the closing.
  const int inches = def.value(sum_of("DEPTH", pic_grouped(10, 8)));
  const int money = def.value(sum_of("VALUE", pic_money(15, 9, true)));
  // Feeds five lines, counting the blank one after the title. With a body_length of 53 that makes
  // 58, the same sum as the 6 and 52 of name_report.
  def.heading = SectionBuilder()
                    .text(33, kProduct)
                    .end("\n\r")
                    .text(l.title_column, l.title)
                    .end("\n\n\r")
                    .text(1, l.heading)
                    .end("\n\r")
                    .text(1, kRule)
                    .end("\r\n\r")
                    .build();
  // The fields up to depth are fixed and end at column 69. The lowest value_column in the table is
  // 71, so a blank column always stays between depth and value.
  def.detail = SectionBuilder()
                   .width(l.detail_width)
                   .field(1, 8, date)
                   .field(10, 15, location)
                   .field(26, 20, find)
                   .field(47, 20, detector)
                   .field(68, 2, depth)
                   .field(l.value_column, 8, value)
                   .end("\r\n\r")
                   .build();
  def.closing = SectionBuilder()
                    .text(1, kRule)
                    .end("\n\r")
                    .width(l.totals_width)
                    .text(l.inches_label_column, "Total Inches Dug")
                    .field(l.inches_column, 10, inches)
                    .text(l.value_label_column, "Total Value Found")
                    .field(l.value_total_column, 15, money)
                    .end("\r\n\r")
                    .build();
  // The page value is registered only when the footer shows it.
  if (l.footer == Footer::PageNumber) {
    const int page = def.value(page_number(pic_number(3)));
    def.footer = SectionBuilder().text(37, "PAGE").field(42, 3, page).end("\r\n\r\f\r").build();
  } else {
    def.footer = SectionBuilder().end("\r\n\r\f\r").build();
  }
  return def;
}

// Separate from finds_report because a name takes two printed lines and has no totals.
ReportDef name_report() {
  ReportDef def{.name = "PRINT_NAME",
                .title = "Name & Address Print Out",
                .file = &AppContext::NAME,
                .key = &NAM_NAME,
                .verify = VERIFY_PRINT,
                .body_length = 52};
  const int lname = def.value(field_value("LNAME"));
  const int fname = def.value(field_value("FNAME"));
  const int phone = def.value(field_value("PHONE", pic_phone()));
  const int address = def.value(field_value("ADDRESS"));
  const int city = def.value(field_value("CITY"));
  const int state = def.value(field_value("STATE"));
  const int zipcode = def.value(field_value("ZIPCODE"));
  const int page = def.value(page_number(pic_number(3)));
  // Two title lines match the two detail lines: First stands over column 32 and Phone over 46,
  // then City over 44, St over 61 and Zip over 65. The rule runs from column 9 to 69, where the
  // zip code ends.
  def.heading = SectionBuilder()
                    .text(33, kProduct)
                    .end("\n\r")
                    .text(29, "Name & Address Print Out")
                    .end("\n\n\r")
                    .text(11, "Last Name            First         Phone Number")
                    .end("\n\r")
                    .text(12, "Address                         City             St  Zip")
                    .end("\n\r")
                    .text(9, std::string(61, '-'))
                    .end("\r\n\r")
                    .build();
  // The width is set anew for each line to the end of its last field: 46 + 12 - 1 = 57, then 65 +
  // 5 - 1 = 69. The second line ends with two line feeds, which leaves a blank line between names.
  def.detail = SectionBuilder()
                   .width(57)
                   .field(11, 20, lname)
                   .field(32, 10, fname)
                   .field(46, 12, phone)
                   .end("\n\r")
                   .width(69)
                   .field(12, 30, address)
                   .field(44, 15, city)
                   .field(61, 2, state)
                   .field(65, 5, zipcode)
                   .end("\r\n\n\r")
                   .build();
  // No totals to print; the lone carriage return adds no line.
  def.closing = SectionBuilder().end("\r").build();
  def.footer = SectionBuilder().text(66, "PAGE").field(71, 3, page).end("\r\n\r\f\r").build();
  return def;
}

}  // namespace

// Shares its name with the procedure dt::RPT_DATE and is told apart by the namespace. The
// reference stays valid until the program ends.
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
// Row 5 here, after depth, although the report menu lists value before depth; the menu goes by
// procedure and not by row.
const ReportDef& RPT_VALUE() {
  static const ReportDef def = finds_report(kFinds[5]);
  return def;
}
const ReportDef& PRINT_NAME() {
  static const ReportDef def = name_report();
  return def;
}

}  // namespace dt::report_layouts
