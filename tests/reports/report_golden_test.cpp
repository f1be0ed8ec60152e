// The printed reports against expected bytes in tests/golden/, which make_golden.py builds
// from the report rules alone. Sample records here follow the same formulas as there.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "data/app_context.h"
#include "data/layouts.h"
#include "engine/report.h"
#include "finds/tallies.h"
#include "reports/report_bytes.h"
#include "reports/report_layouts.h"
#include "reports/tally_report.h"
#include "runtime/print/page_format.h"
#include "runtime/print/report.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"

namespace dt {
namespace {

namespace fs = std::filesystem;

using test::golden;
using test::same_bytes;
using test::sample_find;
using test::sample_name;

// Numbers the records from 1, so that record i of a MemoryCursor built from the result equals
// make(i). The tests of the restored record compare against make with the same number.
template <class Rec>
std::vector<Rec> samples(Rec (*make)(int), int n) {
  std::vector<Rec> v;
  for (int i = 1; i <= n; ++i) v.push_back(make(i));
  return v;
}

// Keys arrive when a record is read, as if typed while the line before it printed.
class ScriptedConsole final : public Console {
 public:
  void present(const CellGrid&, int, int, bool) override {}
  bool key_waiting() override { return !keys.empty(); }
  // Ask key_waiting first: front() on an empty deque is undefined.
  int read_key() override {
    const int k = keys.front();
    keys.pop_front();
    return k;
  }
  bool wait_key(int) override { return !keys.empty(); }
  void beep() override {}
  // A fixed day keeps a printed date from changing with the day of the run.
  std::int32_t today() override { return day_number(2026, 12, 23); }
  std::int32_t clock() override { return 0; }
  std::deque<int> keys;
};

// Records in memory, in the order the key would deliver them.
template <class Rec>
class MemoryCursor final : public RecordCursor {
 public:
  // The buffer is held by reference and has to be the one the report reads its fields from, such
  // as ctx.FIN for a finds report. The number in current is the record to come back to after the
  // report, or 0 for none.
  MemoryCursor(Rec& buffer, std::vector<Rec> records, std::int64_t current)
      : buffer_(buffer), records_(std::move(records)), current_(current) {}

  std::int64_t current() override { return current_; }
  // Empties the buffer and goes before the first record; current_ stays as it was until a record
  // is read.
  void rewind() override {
    buffer_ = Rec{};
    pos_ = 0;
  }
  Read next(std::string& error) override {
    if (pos_ >= records_.size()) return Read::End;
    ++pos_;
    // Counted from 1, so the default 0 fails at no record. The failing read returns before the
    // copy, so buffer and current_ still belong to the record before it.
    if (static_cast<int>(pos_) == fail_at) {
      error = "ACCESS DENIED";
      return Read::Error;
    }
    buffer_ = records_[pos_ - 1];
    current_ = static_cast<std::int64_t>(pos_);
    // Puts the key in the console's queue during the read, so the engine can find it as soon as it
    // looks for keys after this record. Without a console the map has no effect.
    if (auto k = keys_at.find(static_cast<int>(pos_)); k != keys_at.end() && console)
      console->keys.push_back(k->second);
    return Read::Record;
  }
  // Counts the call even for record 0, where the buffer stays as the report left it. A number
  // beyond the records makes at() throw.
  void restore(std::int64_t record) override {
    ++restores;
    if (record == 0) return;
    buffer_ = records_.at(static_cast<std::size_t>(record - 1));
    current_ = record;
  }

  std::map<int, int> keys_at;  // record number -> key pressed when it is read
  ScriptedConsole* console = nullptr;
  int fail_at = 0;
  int restores = 0;

 private:
  Rec& buffer_;
  std::vector<Rec> records_;
  std::int64_t current_;
  std::size_t pos_ = 0;
};

// Keeps what the engine tells its monitor, so tests can check the number of printer checks, the
// page numbers announced and the error text.
class RecordingMonitor final : public ReportMonitor {
 public:
  void verify_print() override { ++checks; }
  void progress(std::int64_t page) override { pages.push_back(page); }
  void read_failed(std::string_view text) override { error = text; }
  int checks = 0;
  std::vector<std::int64_t> pages;
  std::string error;
};

using test::read_bytes;

// Gives each test its own directory and printer file, and a context wired to the scripted console.
// The run helpers build the sink and hand the engine the shared monitor, whose lists go on growing
// when a test prints more than once.
class ReportGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the real name over the six X characters.
    char tmpl[] = "/tmp/digtally-report-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ctx.console = &console;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path out() const { return dir_ / "printer.prn"; }
  std::string printed() const { return read_bytes(out()); }

  template <class Rec>
  ReportEnd run(const ReportDef& def, MemoryCursor<Rec>& cursor) {
    cursor.console = &console;
    // The sink is local, so it is gone before the caller reads the file with printed().
    PrinterSink sink(out().string());
    return run_report(ctx, def, cursor, sink, monitor);
  }
  ReportEnd run_finds(const ReportDef& def, std::vector<FinRecord> finds, std::int64_t current = 0) {
    MemoryCursor<FinRecord> c(ctx.FIN, std::move(finds), current);
    return run(def, c);
  }

  AppContext ctx;
  ScriptedConsole console;
  RecordingMonitor monitor;
  fs::path dir_;
};

TEST_F(ReportGolden, EmptyFileEveryFindsReport) {
  struct Case {
    const ReportDef& def;
    const char* golden;
  };
  using namespace report_layouts;
  const Case kCases[] = {
      {RPT_DATE(), "empty_rpt_date.prn"},   {RPT_LOCATION(), "empty_rpt_location.prn"},
      {RPT_FIND(), "empty_rpt_find.prn"},   {RPT_DETECTOR(), "empty_rpt_detector.prn"},
      {RPT_DEPTH(), "empty_rpt_depth.prn"}, {RPT_VALUE(), "empty_rpt_value.prn"},
  };
  for (const auto& c : kCases) {
    // Each report starts without the output file, so the comparison sees its bytes alone.
    fs::remove(out());
    EXPECT_EQ(run_finds(c.def, {}), ReportEnd::Completed) << c.golden;
    EXPECT_TRUE(same_bytes(golden(c.golden), printed())) << c.golden;
    EXPECT_EQ(ctx.REPORT_PAGE, 1) << c.golden;
    EXPECT_EQ(ctx.REPORT_LINE, 60) << c.golden;
  }
}

TEST_F(ReportGolden, TotalsStayOnPageOneAt51AndMoveToPageTwoAt53) {
  EXPECT_EQ(run_finds(report_layouts::RPT_DATE(), samples(sample_find, 51)), ReportEnd::Completed);
  EXPECT_TRUE(same_bytes(golden("rpt_date_51.prn"), printed()));
  EXPECT_EQ(ctx.REPORT_PAGE, 1);

  // Removed so that the second report does not mix with the first one's bytes.
  fs::remove(out());
  EXPECT_EQ(run_finds(report_layouts::RPT_DATE(), samples(sample_find, 53)), ReportEnd::Completed);
  EXPECT_TRUE(same_bytes(golden("rpt_date_53.prn"), printed()));
  EXPECT_EQ(ctx.REPORT_PAGE, 2);
  EXPECT_EQ(ctx.REPORT_LINE, 60);
  // Both runs are in the list: the first 1 is from the report of 51 finds, then 1 and 2 from the
  // report of 53.
  EXPECT_EQ(monitor.pages, (std::vector<std::int64_t>{1, 1, 2}));
}

TEST_F(ReportGolden, EqualKeysPrintInTheOrderTheKeyGives) {
  std::vector<FinRecord> finds = samples(sample_find, 3);
  // With one location for all three, the key cannot tell them apart; the report has to keep the
  // cursor's order.
  for (auto& f : finds) f.LOCATION = "Old Mill";
  EXPECT_EQ(run_finds(report_layouts::RPT_LOCATION(), finds), ReportEnd::Completed);
  EXPECT_TRUE(same_bytes(golden("rpt_location_equal_keys.prn"), printed()));
}

TEST_F(ReportGolden, WidestValuesFitAndWiderStoredValuesShowStarsButCount) {
  std::vector<FinRecord> finds = samples(sample_find, 3);
  // The first find has the widest values that fit, the second has one digit more in each field,
  // and the third has zeros.
  finds[0].DEPTH.set_scaled(99);
  finds[0].VALUE.set_scaled(999999);
  finds[1].DEPTH.set_scaled(999);
  finds[1].VALUE.set_scaled(9999999);
  finds[2].DEPTH.set_scaled(0);
  finds[2].VALUE.set_scaled(0);
  EXPECT_EQ(run_finds(report_layouts::RPT_DEPTH(), finds), ReportEnd::Completed);
  const std::string bytes = printed();
  EXPECT_TRUE(same_bytes(golden("rpt_depth_widest.prn"), bytes));
  // The sums include the values shown as stars: 99 + 999 + 0 = 1,098 for the depths, and 999999 +
  // 9999999 + 0 = 10999998 hundredths for the values.
  EXPECT_NE(bytes.find("     1,098"), std::string::npos);
  EXPECT_NE(bytes.find("$109,999.98"), std::string::npos);
}

// The golden bytes hold for the defaults; DIGTALLY_DATES=dmy and DIGTALLY_MONEY change only
// the dates' order and the sign's byte, in the same columns.
TEST_F(ReportGolden, TheUsersOwnDateAndMoneyChangeOnlyThoseBytes) {
  const std::vector<FinRecord> finds = samples(sample_find, 3);
  ASSERT_EQ(run_finds(report_layouts::RPT_DATE(), finds), ReportEnd::Completed);
  const std::string plain = printed();
  // The second value, a zero byte, asks for no money sign at all, which changes how the expected
  // text is built below.
  for (const char sign : {'\x9C', '\0'}) {
    fs::remove(out());
    ctx.style = {.dates = DateOrder::Dmy, .money_sign = sign};
    ASSERT_EQ(run_finds(report_layouts::RPT_DATE(), finds), ReportEnd::Completed);
    // The expected text is made from the default print-out by replacing dates and signs, so a
    // change in another byte or a shifted column fails the comparison.
    std::string want = plain;
    // Both forms of a date are eight characters, so nothing behind it moves; stepping on by 8
    // keeps a date just replaced from being matched again.
    for (const FinRecord& f : finds)
      for (std::size_t at = 0; (at = want.find(format_date(f.DATE), at)) != std::string::npos; at += 8)
        want.replace(at, 8, format_date(f.DATE, DateOrder::Dmy));
    // The loop needs no step of its own: each pass removes the dollar sign it found, by
    // overwriting or erasing it, and the next search goes on from the same place.
    for (std::size_t at = 0; (at = want.find('$', at)) != std::string::npos;) {
      if (sign) {
        want[at] = sign;
        continue;
      }
      // No sign: what stood left of it in the field moves one column right.
      std::size_t from = at;
      while (from > 0 && want[from - 1] == '-') --from;
      // The erased sign and the inserted blank keep the field's width: "-$12.50" becomes "-12.50"
      // and then " -12.50", seven characters before and after.
      want.erase(at, 1);
      want.insert(from, " ");
    }
    EXPECT_TRUE(same_bytes(want, printed())) << (sign ? "pound" : "none");
  }
  // Makes sure the sample has a date whose two forms differ; otherwise the replacement above could
  // pass without testing anything.
  EXPECT_NE(plain.find(" 1/15/92"), std::string::npos) << "the third find's date";
  EXPECT_NE(printed().find("15/01/92"), std::string::npos);
}

TEST_F(ReportGolden, CtrlEscOnPageTwoFinishesThePageWithoutTotals) {
  MemoryCursor<FinRecord> cursor(ctx.FIN, samples(sample_find, 60), 7);
  // The buffer starts with record 7, as it would if that record were current, so the test can tell
  // whether the report put it back.
  ctx.FIN = sample_find(7);
  // The x and the Esc must be read and dropped without stopping the report. Ctrl+Esc comes with
  // record 55, which is on page two because 53 finds fill page one.
  cursor.keys_at = {{10, 'x'}, {20, key::Esc}, {55, key::CtrlEsc}};
  EXPECT_EQ(run(report_layouts::RPT_DATE(), cursor), ReportEnd::Stopped);
  EXPECT_TRUE(same_bytes(golden("rpt_date_stop_page2.prn"), printed()));
  EXPECT_TRUE(console.keys.empty()) << "keys typed while printing reach nobody";
  EXPECT_EQ(ctx.FIN.FIND, sample_find(7).FIND) << "the record current before is read back";
  EXPECT_EQ(ctx.REPORT_PAGE, 2);
}

TEST_F(ReportGolden, ReadErrorEndsThePageAndReportsTheStoreText) {
  MemoryCursor<FinRecord> cursor(ctx.FIN, samples(sample_find, 30), 2);
  // Four finds are read before the fifth read fails; record 2, current before the report, must be
  // back in the buffer afterwards.
  cursor.fail_at = 5;
  EXPECT_EQ(run(report_layouts::RPT_DATE(), cursor), ReportEnd::ReadError);
  EXPECT_TRUE(same_bytes(golden("rpt_date_read_error.prn"), printed()));
  EXPECT_EQ(monitor.error, "ACCESS DENIED");
  EXPECT_EQ(ctx.FIN.FIND, sample_find(2).FIND);
}

// The tally print-out: 60 groups over two pages, the whole-log line after them, page numbers.
TEST_F(ReportGolden, TallyPrintOut) {
  std::vector<TallyLine> lines;
  TallyLine whole;
  whole.group = "Whole log";
  // Sets up the two sums that the loop adds to.
  whole.sums = {0, 0};
  for (int i = 1; i <= 60; ++i) {
    TallyLine l;
    char name[16];
    // Two digits keep the names in sorting order as well, with Site 02 before Site 10.
    std::snprintf(name, sizeof name, "Site %02d", i);
    l.group = name;
    l.count = i;
    l.sums = {2 * i + 1, (i * 7919) % 500000};
    // The whole-log line is added up from the groups: its count ends at 1 + 2 + ... + 60 = 1830
    // and its first sum at 2 * 1830 + 60 = 3720.
    whole.count += l.count;
    whole.sums[0] += l.sums[0];
    whole.sums[1] += l.sums[1];
    lines.push_back(l);
  }
  TallyCursor rows(lines, whole);
  PrinterSink sink(out().string());
  EXPECT_EQ(run_report(ctx, tally_report(TALLY_LOCATION), rows, sink, monitor), ReportEnd::Completed);
  EXPECT_TRUE(same_bytes(golden("print_tally_60.prn"), printed()));
  EXPECT_EQ(monitor.checks, 1) << "through the printer check";
}

TEST_F(ReportGolden, NamePrintOut) {
  struct Case {
    int names;
    const char* golden;
    int pages;
  };
  // Covers both sides of the page limit: 17 names fit on one page and the 18th starts a second. No
  // names at all still give one page.
  const Case kCases[] = {{0, "print_name_empty.prn", 1}, {17, "print_name_17.prn", 1}, {18, "print_name_18.prn", 2}};
  for (const auto& c : kCases) {
    fs::remove(out());
    MemoryCursor<NamRecord> cursor(ctx.NAM, samples(sample_name, c.names), 0);
    EXPECT_EQ(run(report_layouts::PRINT_NAME(), cursor), ReportEnd::Completed) << c.golden;
    EXPECT_TRUE(same_bytes(golden(c.golden), printed())) << c.golden;
    EXPECT_EQ(ctx.REPORT_PAGE, c.pages) << c.golden;
  }
  // The file now holds the last case, 18 names. A phone number of zero prints all its digits, and
  // one without an area code gets 000 in front.
  EXPECT_NE(printed().find("000-000-0000"), std::string::npos);
  EXPECT_NE(printed().find("000-555-1234"), std::string::npos);
}

TEST_F(ReportGolden, NoCurrentRecordLeavesTheReportsBuffer) {
  MemoryCursor<FinRecord> cursor(ctx.FIN, samples(sample_find, 2), 0);
  EXPECT_EQ(run(report_layouts::RPT_FIND(), cursor), ReportEnd::Completed);
  // The engine calls restore even when no record was current; the cursor then does nothing, so the
  // last find read stays in the buffer.
  EXPECT_EQ(cursor.restores, 1);
  EXPECT_EQ(monitor.checks, 1);
  EXPECT_EQ(ctx.FIN.FIND, sample_find(2).FIND);
}

TEST_F(ReportGolden, ThroughACommandTheWholeReportIsOneJob) {
  const fs::path jobs = dir_ / "jobs";
  MemoryCursor<FinRecord> cursor(ctx.FIN, samples(sample_find, 53), 0);
  cursor.console = &console;
  // The leading bar makes the destination a shell command. It writes one line to the jobs file
  // each time it starts, so a single line there shows that both pages went through one process.
  PrinterSink sink("|echo job >> '" + jobs.string() + "'; cat >> '" + out().string() + "'");
  EXPECT_EQ(run_report(ctx, report_layouts::RPT_DATE(), cursor, sink, monitor), ReportEnd::Completed);
  EXPECT_TRUE(same_bytes(golden("rpt_date_53.prn"), printed()));
  EXPECT_EQ(read_bytes(jobs), "job\n");
}

TEST_F(ReportGolden, DeviceAbortEndsCleanlyAndRestoresTheRecord) {
  fs::create_directory(dir_ / "a-directory");
  // Three moments of failure: before the first byte, in the middle of the pages and after the last
  // one. Each must end the same way, with one prompt and record 3 back in the buffer.
  const std::string kDestinations[] = {
      (dir_ / "a-directory").string(),  // cannot be opened
      "|head -c 100 > /dev/null",       // stops reading mid-report
      "|cat > /dev/null; exit 1",       // fails at the end
  };
  for (const auto& destination : kDestinations) {
    // With 53 finds to a page this makes 38 pages, enough for head to leave while the report is
    // still being written.
    MemoryCursor<FinRecord> cursor(ctx.FIN, samples(sample_find, 2000), 3);
    cursor.console = &console;
    int prompts = 0;
    PrinterSink sink(destination, [&](const DeviceError&) {
      ++prompts;
      return DeviceErrorChoice::Abort;
    });
    EXPECT_EQ(run_report(ctx, report_layouts::RPT_DATE(), cursor, sink, monitor), ReportEnd::DeviceAborted)
        << destination;
    // After the answer Abort the sink must not ask again, neither for later writes nor when it
    // closes.
    EXPECT_EQ(prompts, 1) << destination;
    EXPECT_EQ(ctx.FIN.FIND, sample_find(3).FIND) << destination;
  }
}

// Past 999 pages the footer's page number prints as stars, on every page after that; the
// counter itself goes on (a LONG), and so does the progress line.
// A report of another file is one more ReportDef: the engine reads its file's buffer by the
// field labels, sums and counts, and refuses a field the file does not have.
TEST_F(ReportGolden, AnyFileIsADescriptorAway) {
  ReportDef def{.name = "RPT_DEPTHS", .file = &AppContext::DEPTH, .key = &DEP_BY_DEPTH, .body_length = 5};
  // Each def.value call registers a value and returns the number by which the section builder
  // places it.
  const int depth = def.value(field_value("DEPTH", pic_number(3)));
  const int count = def.value(record_count(pic_zero_filled(4)));
  const int sum = def.value(sum_of("DEPTH", pic_grouped(6, 5)));
  // Column 2 and width 3 print the depth 7 as three blanks and the digit, and 999 as one blank and
  // three digits.
  def.detail = SectionBuilder().field(2, 3, depth).end("\r\n").build();
  // The count fills columns 1 to 4, the equals sign stands in column 6 and the sum ends in column
  // 13: 7 + 12 + 999 = 1,018.
  def.closing = SectionBuilder().field(1, 4, count).text(6, "=").field(8, 6, sum).end("\r\n").build();
  std::vector<DepRecord> depths(3);
  depths[0].DEPTH.set_scaled(7);
  depths[1].DEPTH.set_scaled(12);
  depths[2].DEPTH.set_scaled(999);
  MemoryCursor<DepRecord> cursor(ctx.DEP, depths, 0);
  EXPECT_EQ(run(def, cursor), ReportEnd::Completed);
  // Lone CR, three details, the totals, and the body's last line fed to its (empty) footer.
  EXPECT_EQ(printed(), "\r   7\r\n  12\r\n 999\r\n0003 =  1,018\r\n\r\n");

  // VALUE is a field of the finds and not of this file. The cursor is empty, so the refusal has to
  // come from the label itself and not from reading a record.
  ReportDef wrong{.name = "RPT_WRONG", .file = &AppContext::DEPTH, .key = &DEP_BY_DEPTH, .body_length = 5};
  wrong.detail = SectionBuilder().field(1, 5, wrong.value(field_value("VALUE", pic_number(5)))).end("\r\n").build();
  MemoryCursor<DepRecord> none(ctx.DEP, {}, 0);
  EXPECT_THROW(run(wrong, none), std::logic_error);
}

TEST_F(ReportGolden, PageNumbersThatNoLongerFitPrintStars) {
  // The counter is started high, as a report of 1.7M finds would leave it, once page 1 shows.
  struct HighStart final : public ReportMonitor {
    explicit HighStart(AppContext& c) : ctx(c) {}
    void progress(std::int64_t page) override {
      pages.push_back(page);
      // Writes the engine's own counter in the middle of the run, which is why the monitor holds a
      // reference to the context.
      if (page == 1) ctx.REPORT_PAGE = 32766;  // one short of where a SHORT wraps
    }
    AppContext& ctx;
    std::vector<std::int64_t> pages;
  } high(ctx);
  // Three full pages of 53 finds, then a fourth for the totals. Page 1 is announced twice, as 1
  // and again as 32766 once the counter has been moved; the pages after it follow as 32767 to
  // 32769.
  MemoryCursor<FinRecord> cursor(ctx.FIN, samples(sample_find, 53 * 3), 0);
  cursor.console = &console;
  PrinterSink sink(out().string());
  ASSERT_EQ(run_report(ctx, report_layouts::RPT_DATE(), cursor, sink, high), ReportEnd::Completed);
  EXPECT_EQ(ctx.REPORT_PAGE, 32769);
  EXPECT_EQ(high.pages, (std::vector<std::int64_t>{1, 32766, 32767, 32768, 32769}));
  const std::string bytes = printed();
  std::vector<std::string> numbers;
  // Takes the three columns behind each PAGE, the width of the footer's number, which gives one
  // entry for each of the four pages.
  for (std::size_t at = 0; (at = bytes.find("PAGE ", at)) != std::string::npos; at += 5)
    numbers.push_back(bytes.substr(at + 5, 3));
  EXPECT_EQ(numbers, (std::vector<std::string>{"***", "***", "***", "***"}));
  // The progress line is not held to three columns and shows the number in full.
  EXPECT_EQ(progress_text(40000), "Printing page 40000 ... Ctrl+Esc stops");
}

// A real printer system: a private cupsd with a raw queue whose device is a file. The report
// goes through `lp -d queue -o raw`, as a hobbyist sets it up, and must arrive byte for byte.
class CupsPrinter : public ReportGolden {
 protected:
  void SetUp() override {
    ReportGolden::SetUp();
    if (::access("/usr/sbin/cupsd", X_OK) != 0) {
      // With this variable set, a machine without the scheduler fails the test, so a run that is
      // meant to cover printing cannot pass by skipping it.
      if (std::getenv("DIGTALLY_TEST_CUPS_REQUIRED") != nullptr) FAIL() << "cupsd is not installed";
      GTEST_SKIP() << "cupsd is not installed";
    }
    cups_ = dir_ / "cups";
    // The empty entry makes the cups directory itself; bin is made on the way to bin/backend.
    for (const char* d : {"", "/spool", "/cache", "/state", "/tmp", "/log", "/out", "/bin/backend"})
      fs::create_directories(cups_.string() + d);
    // The scheduler drops to its own user for the device: it must reach the output file.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Open to all users with the sticky bit, as /tmp is: the scheduler's user can create files
    // here but not remove those of others.
    fs::permissions(cups_ / "out", fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(cups_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    // A Unix socket inside the test's directory needs no port, so this scheduler can run beside
    // one the system already has.
    socket_ = (cups_ / "cups.sock").string();
    std::ofstream(cups_ / "cupsd.conf") << "Listen " << socket_ << "\nLogLevel warn\nWebInterface No\n"
                                        << "Browsing No\nDefaultAuthType None\n"
                                        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                        << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                        << "</Policy>\n";
    // The spool, cache, state, temporary and log paths all lie under this root, so jobs and queues
    // of the test stay out of the system's own directories and go away with it.
    const std::string root = cups_.string();
    std::ofstream(cups_ / "cups-files.conf")
        << "FileDevice Yes\nServerRoot " << root << "\nServerBin " << root << "/bin\nRequestRoot " << root
        << "/spool\nCacheDir " << root << "/cache\nStateDir " << root << "/state\nTempDir " << root << "/tmp\nErrorLog "
        << root << "/log/error_log\nAccessLog " << root << "/log/access_log\nPageLog " << root
        << "/log/page_log\nPrintcap " << root << "/printcap\n";
    // Backends start through the scheduler's own helper.
    fs::create_directory_symlink("/usr/lib/cups/daemon", cups_ / "bin" / "daemon");
    fs::create_directory_symlink("/usr/lib/cups/filter", cups_ / "bin" / "filter");
    // The device: a file: URI alone does not do on a raw queue (the scheduler opens the file
    // only for a job that has a filter, and raw jobs have none), so the queue's backend is a
    // file writer of three lines.
    {
      // The inner block closes the stream, so the script is complete on disk before it is made
      // executable and used.
      std::ofstream b(cups_ / "bin" / "backend" / "tofile");
      // CUPS calls a backend without arguments to list its devices. For a job the sixth argument,
      // if given, names the file to print; otherwise the data comes on standard input. Cutting
      // tofile: off the URI leaves the path to append to.
      b << "#!/bin/sh\n[ $# -eq 0 ] && { echo 'direct tofile \"Unknown\" \"A file\"'; exit 0; }\n"
        << "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi >> \"${DEVICE_URI#tofile:}\"\n";
    }
    // Readable and executable for others, which makes CUPS run the backend as its unprivileged
    // user and not as root.
    fs::permissions(cups_ / "bin" / "backend" / "tofile", fs::perms::owner_all | fs::perms::group_read |
                                                              fs::perms::group_exec | fs::perms::others_read |
                                                              fs::perms::others_exec);
    const std::string start = "/usr/sbin/cupsd -c '" + root + "/cupsd.conf' -s '" + root + "/cups-files.conf'";
    ASSERT_EQ(std::system(start.c_str()), 0) << start;
    // Set once the scheduler has started and before the checks that can still fail, so TearDown
    // stops it even when the rest of the setup does not work out.
    started_ = true;
    // Points lpadmin and lp, which inherit the environment, at the private scheduler. It must be
    // set before the first of them runs, or they would talk to the system's own.
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    // The scheduler goes into the background, so its socket may appear after the command has
    // returned; this waits up to ten seconds.
    for (int i = 0; i < 200 && !fs::exists(socket_); ++i) ::usleep(50 * 1000);
    ASSERT_TRUE(fs::exists(socket_)) << read_bytes(cups_ / "log" / "error_log");
    const std::string add =
        "lpadmin -p digtally -E -v 'tofile:" + (cups_ / "out" / "printed.prn").string() + "' -m raw 2>/dev/null";
    ASSERT_EQ(std::system(add.c_str()), 0) << read_bytes(cups_ / "log" / "error_log");
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when there is no scheduler to stop. Stopping comes
    // before the base class removes the directory the scheduler still writes to.
    if (started_) {
      // The scheduler of this test only, by the pid it wrote.
      stop_pid(read_bytes(cups_ / "state" / "cupsd.pid"));
      unsetenv("CUPS_SERVER");
    }
    ReportGolden::TearDown();
  }
  static void stop_pid(const std::string& text) {
    const long pid = std::atol(text.c_str());
    // An empty or missing pid file gives 0, and kill with 0 would signal the test's own process
    // group; negative numbers address groups too, and 1 is the init process.
    if (pid <= 1 || ::kill(static_cast<pid_t>(pid), SIGTERM) != 0) return;
    // It saves its state on the way out: the directory may go only once it is gone.
    for (int i = 0; i < 200 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i) ::usleep(25 * 1000);
  }

  fs::path cups_;
  std::string socket_;
  bool started_ = false;
};

TEST_F(CupsPrinter, AReportThroughLpArrivesByteForByte) {
  const std::vector<FinRecord> finds = samples(sample_find, 200);  // four pages
  // The report is first printed to a plain file, and those bytes are what the queue has to
  // deliver.
  ASSERT_EQ(run_finds(report_layouts::RPT_DATE(), finds), ReportEnd::Completed);
  const std::string expected = printed();

  MemoryCursor<FinRecord> cursor(ctx.FIN, finds, 0);
  cursor.console = &console;
  PrinterSink sink("|lp -d digtally -o raw");
  ASSERT_EQ(run_report(ctx, report_layouts::RPT_DATE(), cursor, sink, monitor), ReportEnd::Completed);
  const fs::path arrived = cups_ / "out" / "printed.prn";
  // The lp command returns once the job is queued, not when it is printed, so this polls for up to
  // 30 seconds until the file has reached the expected size.
  for (int i = 0; i < 600 && (!fs::exists(arrived) || fs::file_size(arrived) < expected.size()); ++i)
    ::usleep(50 * 1000);
  ::usleep(200 * 1000);  // nothing more may follow
  EXPECT_TRUE(same_bytes(expected, read_bytes(arrived))) << read_bytes(cups_ / "log" / "error_log");
}

// An ordinary queue (its filters make a PDF of text, as a driverless printer's do) gets the
// report's text form, which its texttopdf lays out page for page.
TEST_F(CupsPrinter, ATextQueueGetsTheTextFormPageForPage) {
  if (::access("/usr/lib/cups/filter/texttopdf", X_OK) != 0 || std::system("command -v pdfinfo >/dev/null") != 0) {
    if (std::getenv("DIGTALLY_TEST_CUPS_REQUIRED") != nullptr) FAIL() << "texttopdf or pdfinfo is not installed";
    GTEST_SKIP() << "texttopdf or pdfinfo is not installed";
  }
  // A PDF printer: what it takes is a PDF, which texttopdf makes of text.
  std::ofstream(cups_ / "pdf.ppd") << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                                   << "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                                   << "*PCFileName: \"DIGPDF.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(PDF)\"\n"
                                   << "*ModelName: \"PDF\"\n*ShortNickName: \"PDF\"\n*NickName: \"PDF\"\n"
                                   << "*cupsFilter: \"application/vnd.cups-pdf 0 -\"\n"
                                   << "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n"
                                   << "*PageSize A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
                                   << "*DefaultImageableArea: A4\n*ImageableArea A4: \"18 36 577 806\"\n"
                                   << "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n";
  const fs::path arrived = cups_ / "out" / "text.pdf";
  const std::string add =
      "lpadmin -p digtext -E -v 'tofile:" + arrived.string() + "' -P '" + (cups_ / "pdf.ppd").string() + "' 2>&1";
  ASSERT_EQ(std::system(add.c_str()), 0) << read_bytes(cups_ / "log" / "error_log");

  const std::vector<FinRecord> finds = samples(sample_find, 200);  // four pages
  MemoryCursor<FinRecord> cursor(ctx.FIN, finds, 0);
  cursor.console = &console;
  // The variable is set just around printer_format(), which reads it, so later tests in this
  // process do not see it. The sink gets the result through set_format.
  setenv("DIGTALLY_PRINTER_FORMAT", "text", 1);
  const std::optional<PrintFormat> format = printer_format();
  unsetenv("DIGTALLY_PRINTER_FORMAT");
  ASSERT_EQ(format, PrintFormat::Text);
  PrinterSink sink("|lp -d digtext -o lpi=7 -o cpi=12");
  sink.set_format(*format);
  ASSERT_EQ(run_report(ctx, report_layouts::RPT_DATE(), cursor, sink, monitor), ReportEnd::Completed);
  std::string info;
  // A PDF still being written gives no page count, so pdfinfo is asked again until its output has
  // one. Each round starts with an empty info, so output of a failed try does not pile up.
  for (int i = 0; i < 600 && info.find("Pages:") == std::string::npos; ++i) {
    ::usleep(50 * 1000);
    if (!fs::exists(arrived)) continue;
    std::FILE* p = ::popen(("pdfinfo '" + arrived.string() + "' 2>/dev/null").c_str(), "r");
    char b[4096];
    info.clear();
    for (std::size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) info.append(b, n);
    ::pclose(p);
  }
  // Four pages of PDF for the report's four: 200 finds are three pages of 53, and the last 41 with
  // the totals. A page that ran over or a stray blank one would change the count.
  EXPECT_NE(info.find("Pages:           4\n"), std::string::npos) << info << read_bytes(cups_ / "log" / "error_log");
}

}  // namespace
}  // namespace dt
