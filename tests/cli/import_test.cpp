// Import: every cause of refusal names its line and column and keeps nothing; lookups the
// finds need are added; one bad row among many good ones writes nothing.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "runtime/value/date.h"
#include "runtime/value/format.h"

#include "cli/cli_fixture.h"

namespace dt::testing {
namespace {

using ImportTest = CliTest;
// The tests under this name run on SQLite files and on PostgreSQL, so a raw query below comes as a
// pair: first the one for the table in FINDS.DAT, then the one for the database's table, such as
// history and "FINDS_history".
DT_BOTH_ENGINES(ImportTest);

// On a database the import is one transaction over every file.
class ImportServerTest : public CliTest {};
// Has a name of its own because its test refuses rows with a plpgsql trigger, which needs a
// server.
DT_POSTGRES_ONLY(ImportServerTest);

// The seven columns stand in the order export writes them, so the same string heads the input
// files and an expected export. A change here moves both sides.
const std::string kHeader = "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\r\n";
// Seven valid fields, the last one empty. Put ahead of a bad row it moves the reported line down
// by one: header 1, this row 2, bad row 3.
const std::string kGood = "2026-10-19,Old Mill,Wheat Penny,Scout 250,4,12.50,\r\n";

// How a case's file is read: the options of `digtally import`, today in 2027.
cli::ImportOptions reading(const char* dates = "mdy", bool decimal_comma = false, const char* charset = "",
                           char delimiter = 0, bool ignore_unknown = false) {
  cli::ImportOptions o;
  // The result is dereferenced unchecked, so dates must be a name that date_order_named knows; the
  // cases use mdy and dmy.
  o.dates = *date_order_named(dates);
  o.decimal_comma = decimal_comma;
  // Left empty, the character set is worked out from the file: the UTF-16 cases rely on their byte
  // order mark alone.
  o.csv.charset = charset;
  // Zero leaves the delimiter to be found from the file, as the semicolon and tab cases rely on;
  // another character overrides that.
  o.csv.delimiter = delimiter;
  o.ignore_unknown = ignore_unknown;
  // A fixed day keeps two-digit years from changing with the clock: 4/12/27 is read as 2027 and
  // 4/12/30 as 1930. The year decides and not the day, since 12 April 2027 is itself after this 1
  // March.
  o.today = day_number(2027, 3, 1);
  return o;
}

// UTF-16LE with its byte order mark, of text below U+0100.
std::string utf16le(std::string_view latin1) {
  std::string s = "\xFF\xFE";
  // A byte becomes a two-byte unit with a zero high byte, so \xE9 is written E9 00, which is
  // U+00E9. The braces make a list of two chars, so the zero is appended and not taken as the end
  // of a string.
  for (char c : latin1) s += {c, '\0'};
  return s;
}

// Each way a file may be refused names its line, its column and its cause, with the option
// that would read it when there is one, and keeps nothing; each way one is read stores what it
// says. The export of the imported find shows what was stored.
TEST_P(ImportTest, EachInputRefusedWithItsCauseAndHintOrStoredAsItSays) {
  // One row of the table below. The loop picks its checks by whether refused is null, so an
  // imported case has to give stored, which is compared with a std::string and may not be null
  // there.
  struct Case {
    // The defaults let a row stop early: a refused case read with the usual options needs three
    // arguments, an imported one four.
    Case(const char* w, std::string file, const char* r, const char* s = nullptr, cli::ImportOptions h = reading())
        : what(w), csv(std::move(file)), refused(r), stored(s), how(std::move(h)) {}
    const char* what;
    std::string csv;      // the file, header included
    // Looked for as one piece in standard error, so several lines have to come out together and in
    // this order.
    const char* refused;  // the messages and hints; nullptr: imported
    // Rows stand in export's order, by date and not by place in the file: the years 1992, 2027 and
    // 1930 of one case come back as 1930, 1992, 2027.
    const char* stored;   // imported: the finds as export writes them, then what standard error says
    cli::ImportOptions how;
  };
  // A memo's box holds 4 lines of 25. One copy of these 54 characters wraps to 3 lines. Two copies
  // with a blank between wrap to "Found under the old oak" (23), "by the north fence in the" (25),
  // "clay Found under the old" (24), "oak by the north fence in" (25) and "the clay", the fifth
  // line that gets the memo refused.
  const std::string box = "Found under the old oak by the north fence in the clay";
  // Refusals come first, then the files that are read. Some literals are split after a hex escape,
  // as in "\xC2\x9B" "2J", because the escape would otherwise take the hex digits that follow into
  // itself. A hint of another date order is expected where that order fits the whole column:
  // 12/04/1992 and 25/12/1992 both fit day first, while 2/30/26 fits neither order.
  const Case kCases[] = {
      {"date that does not exist", kHeader + kGood + "2026-02-30,Old Mill,Ring,Scout 250,4,1.00,\r\n",
       "line 3, DATE: 2026-02-30 is not a date"},
      {"typed date that does not exist", kHeader + "2/30/26,Old Mill,Ring,Scout 250,4,1.00,\r\n",
       "line 2, DATE: 2/30/26 is not a month/day/year date"},
      {"day-first dates read month first",
       kHeader + "12/04/1992,Old Mill,Ring,Scout 250,4,1.00,\r\n25/12/1992,Old Mill,Ring,Scout 250,4,1.00,\r\n",
       "line 3, DATE: 25/12/1992 is not a month/day/year date\nall dates read as day/month/year: try --dates dmy"},
      {"value over 9999.99", kHeader + kGood + kGood + "2026-10-19,Old Mill,Ring,Scout 250,4,12000.00,\r\n",
       "line 4, VALUE: 12000.00 is more than 9999.99"},
      {"negative value", kHeader + "2026-10-19,Old Mill,Ring,Scout 250,4,-3.00,\r\n",
       "line 2, VALUE: -3.00 is negative"},
      {"negative value in parentheses", kHeader + "2026-10-19,Old Mill,Ring,Scout 250,4,($3.00),\r\n",
       "line 2, VALUE: ($3.00) is negative"},
      {"value with three decimals", kHeader + "2026-10-19,Old Mill,Ring,Scout 250,4,3.005,\r\n",
       "line 2, VALUE: 3.005 is not an amount of dollars and cents"},
      {"groups not of three digits", kHeader + "2026-10-19,Old Mill,Ring,Scout 250,4,\"1,2345\",\r\n",
       "line 2, VALUE: 1,2345 is not an amount of dollars and cents"},
      {"decimal comma", kHeader + "2026-10-19,Old Mill,Ring,Scout 250,4,\"3,50\",\r\n",
       "line 2, VALUE: 3,50 has a decimal comma, not a point\nthe values have a decimal comma: try --decimal-comma"},
      {"decimal point with --decimal-comma", "DATE;VALUE\r\n2026-10-19;3.50\r\n",
       "line 2, VALUE: 3.50 has a decimal point, not a comma\n"
       "the values have a decimal point: try without --decimal-comma",
       nullptr, reading("mdy", true)},
      {"depth with a decimal comma", kHeader + "2026-10-19,Old Mill,Ring,Scout 250,\"4,5\",1.00,\r\n",
       "line 2, DEPTH: 4,5 is not a whole number"},
      {"depth over 99", kHeader + "2026-10-19,Old Mill,Ring,Scout 250,120,1.00,\r\n",
       "line 2, DEPTH: 120 is more than 99"},
      {"text wider than its field", kHeader + "2026-10-19,Abandoned Quarry,Ring,Scout 250,4,1.00,\r\n",
       "line 2, LOCATION: \"Abandoned Quarry\" is 16 characters, more than 15"},
      {"character outside code page 437",
       kHeader + "2026-10-19,Old Mill,\xE2\x82\xAC"
                 "5 coin,Scout 250,4,1.00,\r\n",
       "line 2, FIND: \xE2\x82\xAC (U+20AC) is not a code page 437 character"},
      {"control character", kHeader + "2026-10-19,Old\tMill,Ring,Scout 250,4,1.00,\r\n",
       "line 2, LOCATION: a control character (U+0009)"},
      {"not UTF-8", kHeader + "2026-10-19,Caf\xE9,Ring,Scout 250,4,1.00,\r\n",
       "line 2, LOCATION: not UTF-8 text (byte 0xE9)\n"
       "the file is not UTF-8: name its character set with --encoding cp1252, latin1 or cp437"},
      {"byte the character set has not", "LOCATION\r\nOld Mill\r\nCaf\x81\r\n",
       "line 3: byte 0x81 is not a CP1252 character", nullptr, reading("mdy", false, "CP1252")},
      {"UTF-16 cut inside a character", utf16le("LOCATION\r\nOld Mill\r\n") + "x",
       "line 3: the file ends inside a UTF-16LE character"},
      {"too many fields", kHeader + "2026-10-19,Old Mill,Ring,Scout 250,4,1.00,,extra\r\n",
       "line 2: 8 fields, more than the 7 columns of the header"},
      {"unbalanced quotes", kHeader + kGood + "2026-10-19,\"Old Mill,Ring,Scout 250,4,1.00,\r\n" + kGood,
       "line 3: unbalanced quotes"},
      {"quote inside an unquoted field", kHeader + "2026-10-19,Old \"Mill\",Ring,Scout 250,4,1.00,\r\n",
       "line 2: unbalanced quotes"},
      {"memo that does not fit its box even wrapped",
       kHeader + "2026-10-19,Old Mill,Ring,Scout 250,4,1.00,\"" + box + " " + box + "\"\r\n",
       "line 2, NOTES: does not fit in the box: 5 lines of 25, more than 4"},
      {"too many memo lines", kHeader + "2026-10-19,Old Mill,Ring,Scout 250,4,1.00,\"a\r\nb\r\nc\r\nd\r\ne\"\r\n",
       "line 2, NOTES: does not fit in the box: 5 lines of 25, more than 4"},
      // The record after a memo of three lines starts on line 5; after Excel's sep= line the
      // header is line 2.
      {"line of a record after a multi-line memo",
       kHeader +
           "2026-10-19,Old Mill,Ring,Scout 250,4,1.00,\"a\r\nb\r\nc\"\r\n2026-10-19,Old Mill,Ring,Scout 250,4,x,\r\n",
       "line 5, VALUE: x is not an amount of dollars and cents"},
      {"line of a record after a sep= line", "sep=;\r\nDATE;VALUE\r\n2026-10-19;x\r\n",
       "line 3, VALUE: x is not an amount of dollars and cents"},
      {"line break in a one-line field", kHeader + "2026-10-19,\"Old\r\nMill\",Ring,Scout 250,4,1.00,\r\n",
       "line 2, LOCATION: a line break in a one-line field"},
      {"unknown column", "DATE,COLOR\r\n2026-10-19,red\r\n",
       "line 1: unknown column \"COLOR\" (FINDS.DAT has DATE, LOCATION, FIND, DETECTOR, DEPTH, VALUE, NOTES)\n"
       "--ignore-unknown imports the other columns and leaves these out"},
      {"column named twice", "DATE,date\r\n2026-10-19,2026-10-20\r\n", "line 1: column DATE named twice"},
      {"empty file", "", "line 1: no header row"},
      // What a hostile file would have the terminal do shows as codes: no title, no clear.
      {"terminal title in a date", kHeader + "\x1B]0;T\x07x,Old Mill,Ring,Scout 250,4,1.00,\r\n",
       "line 2, DATE: (U+001B)]0;T(U+0007)x is not a month/day/year date"},
      {"clear-screen in a value", kHeader + "2026-10-19,Old Mill,Ring,Scout 250,4,1\x1B[2J,\r\n",
       "line 2, VALUE: 1(U+001B)[2J is not an amount of dollars and cents"},
      {"C1 control in a depth",
       kHeader + "2026-10-19,Old Mill,Ring,Scout 250,\xC2\x9B"
                 "2J,1.00,\r\n",
       "line 2, DEPTH: (U+009B)2J is not a whole number"},
      {"line break in a quoted date", kHeader + "\"2026\r\n-10-19\",Old Mill,Ring,Scout 250,4,1.00,\r\n",
       "line 2, DATE: 2026(U+000D)(U+000A)-10-19 is not a month/day/year date"},
      {"byte that is not UTF-8 in a depth", kHeader + "2026-10-19,Old Mill,Ring,Scout 250,\xFF,1.00,\r\n",
       "line 2, DEPTH: (byte 0xFF) is not a whole number"},
      {"NUL in a header name", std::string("DA") + '\0' + "TE,LOC\x1B[2J\r\n",
       "line 1: unknown column \"DA(U+0000)TE\" (FINDS.DAT has DATE, LOCATION, FIND, DETECTOR, DEPTH, VALUE, NOTES)\n"
       "line 1: unknown column \"LOC(U+001B)[2J\" (FINDS.DAT has DATE, LOCATION, FIND, DETECTOR, DEPTH, VALUE, NOTES)"},

      {"currency signs before and after, groups of three",
       "DATE,VALUE\r\n2026-10-19,\"\xC2\xA3"
       "1,234.50\"\r\n2026-10-20,3.50 \xE2\x82\xAC\r\n2026-10-21,$0.75\r\n",
       nullptr, "2026-10-19,,,,0,1234.50,\r\n2026-10-20,,,,0,3.50,\r\n2026-10-21,,,,0,0.75,\r\n"},
      {"decimal comma, dots and blanks grouping, semicolons sniffed",
       "DATE;VALUE\r\n2026-10-19;1.234,50\r\n2026-10-20;1 234,50 \xE2\x82\xAC\r\n2026-10-21;0,5\r\n", nullptr,
       "2026-10-19,,,,0,1234.50,\r\n2026-10-20,,,,0,1234.50,\r\n2026-10-21,,,,0,0.50,\r\n", reading("mdy", true)},
      {"day-first dates with --dates dmy", "DATE\tLOCATION\r\n12.04.1992\tOld Mill\r\n25/12/92\tCreek\r\n", nullptr,
       "1992-04-12,Old Mill,,,0,0.00,\r\n1992-12-25,Creek,,,0,0.00,\r\n", reading("dmy")},
      {"year first in any order, two-digit years not after this year", "DATE\r\n1992/04/12\r\n4/12/27\r\n4/12/30\r\n",
       nullptr, "1930-04-12,,,,0,0.00,\r\n1992-04-12,,,,0,0.00,\r\n2027-04-12,,,,0,0.00,\r\n"},
      {"Excel's sep= line", "sep=;\r\nDATE;LOCATION\r\n1992-04-12;Mill, Old\r\n", nullptr,
       "1992-04-12,\"Mill, Old\",,,0,0.00,\r\n"},
      {"--delimiter over what the header suggests", "DATE|LOCATION\r\n1992-04-12|Old Mill\r\n", nullptr,
       "1992-04-12,Old Mill,,,0,0.00,\r\n", reading("mdy", false, "", '|')},
      {"UTF-16 with its byte order mark", utf16le("LOCATION\r\nCaf\xE9\r\n"), nullptr, ",Caf\xC3\xA9,,,0,0.00,\r\n"},
      {"Windows-1252",
       "LOCATION,VALUE\r\nCaf\xE9,\x80"
       "3.50\r\n",
       nullptr, ",Caf\xC3\xA9,,,0,3.50,\r\n", reading("mdy", false, "CP1252")},
      {"code page 437", "LOCATION\r\nCaf\x82 \xCE\r\n", nullptr, ",Caf\xC3\xA9 \xE2\x95\xAC,,,0,0.00,\r\n",
       reading("mdy", false, "CP437")},
      {"unknown columns left out and named", "GPS,LOCATION,Photo\r\n\"51.5,-0.1\",Old Mill,p1.jpg\r\n", nullptr,
       ",Old Mill,,,0,0.00,\r\n"
       "digtally import: columns left out: \"GPS\", \"Photo\"\n",
       reading("mdy", false, "", 0, true)},
      {"memo wrapped at its last blank that fits, a long word broken",
       "NOTES\r\n\"Found under the old oak by the north fence\r\nabcdefghijklmnopqrstuvwxyz0123\"\r\n", nullptr,
       ",,,,0,0.00,\"Found under the old oak\r\nby the north fence\r\nabcdefghijklmnopqrstuvwxy\r\nz0123\"\r\n"},
  };
  for (const Case& c : kCases) {
    // Names the case in a failure, since the whole table shares the checks below.
    SCOPED_TRACE(c.what);
    fresh();  // an empty directory with one find already in it
    {
      AppContext& c0 = station();
      created_shared(c0.FINDS, c0.store);
      // The find that was there before: a refused import has to leave it as the one record, and
      // for an imported case its row is taken out of the export by its location. A new case must
      // therefore not use Park as a location.
      put_find(c0, 69035, "Park");
      // Closed so that the import meets the file with no station on it; a station that stays has a
      // test of its own below.
      c0.FINDS.close();
    }
    const Ran r = import_csv("finds", c.csv, c.how);
    if (!c.refused) {
      // An ASSERT leaves the whole test, so the remaining cases do not run once a good file is
      // refused.
      ASSERT_EQ(r.status, 0) << r.err;
      std::string stored;
      const std::string e = export_csv("finds").out;
      // Walks the export a record at a time, starting behind the header's CRLF. The walk counts on
      // the last record ending in CRLF too, as end is taken from find unchecked.
      for (std::size_t at = e.find("\r\n") + 2, end; at < e.size(); at = end + 2) {
        end = e.find("\r\n", at);
        // An odd number of quotes up to end means that the CRLF lies inside a quoted field, so the
        // record goes on. The wrapped memo has one quote before its first CRLF and its second only
        // after z0123, three steps further. A doubled quote inside a field adds two and leaves the
        // parity as it was.
        while (std::count(e.begin() + static_cast<long>(at), e.begin() + static_cast<long>(end), '"') % 2)
          end = e.find("\r\n", end + 2);  // a line break inside a memo
        const std::string line = e.substr(at, end + 2 - at);
        if (line.find(",Park,") == std::string::npos) stored += line;
      }
      // Standard error is part of the comparison, so a case that lists no message also checks that
      // there was none.
      EXPECT_EQ(stored + r.err, c.stored);
      continue;
    }
    // 1 is the status for a refused file; where the store fails, the tests below expect 3.
    EXPECT_EQ(r.status, 1);
    // The added newline pins the end of the last message: more text on the same line would fail
    // the check.
    EXPECT_NE(r.err.find(std::string(c.refused) + "\n"), std::string::npos) << r.err;
    // The cast keeps bytes above 0x7F, such as those of the euro sign, from being negative where
    // char is signed and so failing the comparison. A carriage return fails here as ESC does: line
    // feed is the one control byte let through.
    for (char ch : r.err)
      EXPECT_TRUE(ch == '\n' || (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F)) << "a raw control byte";
    EXPECT_NE(r.err.find("nothing imported into FINDS.DAT"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(count(&AppContext::FINDS), 1);
    // Park has no row here either, because put_find writes the find without its lookup.
    EXPECT_EQ(count(&AppContext::LOCATION), 0) << "no lookup kept from a refused import";
  }
}

// OLD MILL is in the lookup beforehand, and the file brings Old Mill, Creek Bed and creek bed.
// Matching ignores letter case, so one location is added; Wheat Penny and Ring make the two items.
// The finds keep the spelling of their own row, as the export at the end shows.
TEST_P(ImportTest, FindsAddTheirMissingLookupsAndMatchColumnsByName) {
  AppContext& c = station();
  created_shared(c.LOCATION, c.store);
  c.LOC.LOCATION = "OLD MILL";  // letter case does not make it another location
  c.LOCATION.add();
  ASSERT_EQ(c.store.errorcode(), 0);
  c.LOCATION.close();
  // Columns in another order, some missing, a byte order mark, a typed date, "$" in a value.
  const std::string csv =
      "\xEF\xBB\xBFvalue,Location,FIND,DATE\r\n"
      "$12.50,Old Mill,Wheat Penny,4/12/92\r\n"
      "3,Creek Bed,Ring,1992-05-03\r\n"
      "1.25,creek bed,Ring,\r\n";
  // No options are passed, and 4/12/92 still comes out as 12 April 1992: month first is the
  // default reading.
  const Ran r = import_csv("finds", csv);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "FINDS.DAT: 3 finds imported; added 1 location, 2 items\n");
  EXPECT_EQ(r.err, "") << "no progress bar and no noise when standard error is not a terminal";
  // OLD MILL from before and Creek Bed from the file.
  EXPECT_EQ(count(&AppContext::LOCATION), 2);
  // Written like any station's adds: each with its history row.
  EXPECT_EQ(raw_int("FINDS.DAT", {"SELECT count(*) FROM history WHERE op = 'add'",
                                  "SELECT count(*) FROM \"FINDS_history\" WHERE op = 'add'"}),
            3);
  const Ran e = export_csv("finds");
  // Export sorts by date with the undated find first, so the file's last row leads. Depth, for
  // which the file has no column, comes out as 0.
  EXPECT_EQ(e.out, kHeader +
                       ",creek bed,Ring,,0,1.25,\r\n"
                       "1992-04-12,Old Mill,Wheat Penny,,0,12.50,\r\n"
                       "1992-05-03,Creek Bed,Ring,,0,3.00,\r\n");
}

TEST_P(ImportTest, OneBadRowAmongManyWritesNothing) {
  std::string csv = kHeader;
  for (int i = 0; i < 3000; ++i) {
    // The remainder gives 40 different places ahead of the bad row, so lookups kept from the good
    // rows would show in the counts.
    csv += "2026-10-19,Place " + std::to_string(i % 40) + ",Ring,Scout 250,4,1.00,\r\n";
    if (i == 1500) csv += "2026-10-19,Old Mill,Ring,Scout 250,4,99999.00,\r\n";
  }
  const Ran r = import_csv("finds", csv);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 1503, VALUE: 99999.00 is more than 9999.99\n"), std::string::npos) << r.err;
  EXPECT_EQ(count(&AppContext::FINDS), 0);
  EXPECT_EQ(count(&AppContext::LOCATION), 0);
  EXPECT_EQ(count(&AppContext::ITEM), 0);
  // The history has to be empty too: finds added and then deleted again would leave the counts
  // above at 0 but show here.
  EXPECT_EQ(raw_int("FINDS.DAT", {"SELECT count(*) FROM history", "SELECT count(*) FROM \"FINDS_history\""}), 0);
}

TEST_P(ImportTest, ABigImportLeavesOneHistoryRowARecordInItsOrder) {
  // Several batches, each more rows than one statement takes.
  std::string csv = kHeader;
  // The value runs from 0.00 to 99.00 with the row's number, which ties a history row to the place
  // in the file it came from.
  for (int i = 0; i < 2500; ++i) csv += "2026-10-19,Old Mill,Ring,Scout 250,4," + std::to_string(i % 100) + ".00,\r\n";
  const Ran r = import_csv("finds", csv);
  ASSERT_EQ(r.status, 0) << r.err;
  // Row i becomes record i + 1 with a value of i % 100 dollars, held in cents. For i = 249 that is
  // record 250 and 4900, and (250 - 1) % 100 * 100 gives 4900. The condition id = recno demands
  // that the history was numbered in the order of the records.
  const Sql rows = {
      "SELECT count(*) FROM history WHERE id = recno AND op = 'add' AND \"a_VALUE\" = (recno - 1) % 100 * 100",
      "SELECT count(*) FROM \"FINDS_history\" WHERE id = recno AND op = 'add' AND \"a_VALUE\" = (recno - 1) % 100 * "
      "100"};
  EXPECT_EQ(raw_int("FINDS.DAT", rows), 2500);
  // The whole table, against the matching rows counted just before: equal numbers leave no room
  // for a row out of order or a second row for a record.
  EXPECT_EQ(raw_int("FINDS.DAT", {"SELECT count(*) FROM history", "SELECT count(*) FROM \"FINDS_history\""}), 2500);
}

// A to D fill records 1 to 4, then 3 and 1 are freed. E takes 1, F takes 3, and G, with no slot
// left, extends the file as 5.
TEST_P(ImportTest, TakesTheFreeSlotsFirstAsAddsDo) {
  AppContext& c = station();
  created_shared(c.FINDS, c.store);
  for (const char* loc : {"A", "B", "C", "D"}) put_find(c, 69035, loc);
  // Freed in the order 3, 1, so that filling the slots in the order they were freed would not give
  // the expected string.
  for (long recno : {3L, 1L}) {
    c.FINDS.get(recno);
    c.FINDS.del();
    ASSERT_EQ(c.store.errorcode(), 0);
  }
  c.FINDS.close();
  std::string csv = kHeader;
  for (const char* loc : {"E", "F", "G"}) csv += std::string("2026-10-19,") + loc + ",Ring,Scout 250,4,1.00,\r\n";
  const Ran imported = import_csv("finds", csv);
  ASSERT_EQ(imported.status, 0) << imported.err;
  AppContext& r = station();
  r.FINDS.share();
  std::string by_number;
  r.FINDS.set_by_number();
  // Reading past the last record sets errorcode and ends the loop. A read that failed early would
  // end it as well and leave by_number short, which the comparison shows.
  for (r.FINDS.next(); r.store.errorcode() == 0; r.FINDS.next())
    by_number += std::to_string(r.FINDS.pointer()) + r.FIN.LOCATION.trimmed() + " ";
  EXPECT_EQ(by_number, "1E 2B 3F 4D 5G ");
}

// On a database the lookups' additions and the records are one transaction: a server that
// refuses the records, as they go in or only at the commit, keeps none of the lookups either.
TEST_P(ImportServerTest, OnADatabaseAFailedImportKeepsNoLookups) {
  struct Case {
    const char* what;
    const char* when;
  };
  // NOT DEFERRABLE fires the trigger with the insert. INITIALLY DEFERRED lets the inserts succeed
  // and fires it at the commit, when the lookups have been written as well.
  const Case kCases[] = {{"refused as they go in", "NOT DEFERRABLE"}, {"refused at the commit", "INITIALLY DEFERRED"}};
  for (const Case& c : kCases) {
    // The second case needs a database without the first one's trigger, as CREATE FUNCTION fails
    // when the function is there already.
    fresh();
    AppContext& s = station();
    // Made beforehand because the trigger needs the table FINDS to exist.
    for (RecordFile* f : {&s.FINDS, &s.LOCATION, &s.ITEM, &s.DETECTOR, &s.DEPTH}) {
      f->create();
      ASSERT_EQ(s.store.errorcode(), 0) << f->name() << ": " << s.store.error();
    }
    // A constraint trigger, because PostgreSQL lets no other kind be deferred. Its exception
    // aborts the transaction it is raised in.
    pg_exec(
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'no'; END $$; "
        "CREATE CONSTRAINT TRIGGER refuse AFTER INSERT ON \"FINDS\" " +
        std::string(c.when) + " FOR EACH ROW EXECUTE FUNCTION refuse()");
    // Two rows with different locations, items, detectors and depths, none of them in the lookups
    // yet, so a lookup that was kept would show in its count.
    const Ran r = import_csv("finds", kHeader + kGood + "2026-10-20,Creek Bed,Ring,Ace 250,6,1.00,\r\n");
    EXPECT_EQ(r.status, 3) << c.what;
    EXPECT_NE(r.err.find("nothing imported"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(count(&AppContext::FINDS), 0) << c.what;
    EXPECT_EQ(count(&AppContext::LOCATION), 0) << c.what;
    EXPECT_EQ(count(&AppContext::ITEM), 0) << c.what;
    EXPECT_EQ(count(&AppContext::DETECTOR), 0) << c.what;
    EXPECT_EQ(count(&AppContext::DEPTH), 0) << c.what;
  }
}

TEST_P(ImportTest, RunsBesideAStationThatHoldsARecord) {
  AppContext& other = station();
  created_shared(other.FINDS, other.store);
  put_find(other, 69035, "Park");
  // hold() comes before get(), which then reads record 1 and holds it through the whole import.
  other.FINDS.hold();
  other.FINDS.get(1);
  ASSERT_EQ(other.store.errorcode(), 0) << other.store.error();
  const Ran r = import_csv("finds", kHeader + kGood + kGood);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(&AppContext::FINDS), 3);
  // The other station's hold is still its own: a third station cannot take the record.
  AppContext& third = station();
  third.FINDS.share();
  third.FINDS.hold(0);
  third.FINDS.get(1);
  // Being refused here shows that the first hold outlived the import's own use of the file.
  EXPECT_EQ(third.store.errorcode(), kRecordHeld);
}

}  // namespace
}  // namespace dt::testing

namespace dt::testing {
namespace {

// Pages are a file's: the server keeps its own.
class ImportFileTest : public CliTest {};
DT_SQLITE_ONLY(ImportFileTest);

// Three pages garbled in the middle of FINDS.DAT: the import refuses before adding anything.
TEST_P(ImportFileTest, RefusesADamagedFile) {
  {
    AppContext& c = station();
    created_shared(c.FINDS, c.store);
    c.FINDS.begin_writes();
    // The long note makes the records fill the more than 20 pages asked for below.
    for (int i = 0; i < 3000; ++i) put_find(c, 69035 + i, "Park", "Coin", 1, 0, "a note long enough to fill pages");
    c.FINDS.end_writes(true);
    c.FINDS.close();
  }
  const std::string path = dir_ + "/FINDS.DAT";
  const auto size = std::filesystem::file_size(path);
  constexpr std::size_t kPage = 4096;
  // With more than 20 pages the three in the middle stay well clear of the first, which holds
  // SQLite's file header.
  ASSERT_GT(size, 20 * kPage);
  {
    // in together with out opens the file for overwriting in place; out alone would empty it.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // The division rounds down to the start of a page: in a file of 101 pages the junk starts at
    // 50 * 4096 = 204800.
    f.seekp(static_cast<std::streamoff>((size / kPage / 2) * kPage));
    const std::string junk(3 * kPage, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // Taken after the stream has closed and flushed at the end of its block, so the garbling itself
  // does not count as a change.
  const auto before = std::filesystem::last_write_time(path);
  const Ran r = import_csv("finds", kHeader + kGood);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("DATA FILE IS DAMAGED"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("digtally check"), std::string::npos) << r.err;
  // An equal time means that the import did not write into the file, not even to take something
  // back.
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

}  // namespace
}  // namespace dt::testing
