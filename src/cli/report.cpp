/*
 * Turns the report command's options into one printed report. run_report_command checks the dates
 * and the narrowing and settles format and paper before it opens a file; findspots and labels
 * branch off there to their own page maker. For the others a cursor over the data file feeds
 * run_report, through NarrowedCursor when finds are narrowed or a progress bar is drawn, and the
 * pages go to a PrinterSink. NarrowedCursor judges each record by ctx.FIN, the buffer filled as
 * the file is read, so both must belong to the same context. define_report declares the options
 * and returns the action that runs all this.
 */
#include "cli/report.h"

#include "cli/output_file.h"

#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>

#include "cli/exit_status.h"
#include "cli/findspot_report.h"
#include "cli/progress.h"
#include "cli/station.h"
#include "data/app_context.h"
#include "engine/report_run.h"
#include "reports/report_layouts.h"
#include "runtime/store/backend.h"
#include "runtime/value/cp437.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/trim.h"

namespace dt::cli {
namespace {

struct ReportChoice {
  const char* name;
  const ReportDef& (*def)();
  bool finds;  // the finds reports take --since, --until and --location
};
constexpr ReportChoice kReports[] = {
    {"date", report_layouts::RPT_DATE, true},     {"location", report_layouts::RPT_LOCATION, true},
    {"item", report_layouts::RPT_FIND, true},     {"detector", report_layouts::RPT_DETECTOR, true},
    {"depth", report_layouts::RPT_DEPTH, true},   {"value", report_layouts::RPT_VALUE, true},
    {"names", report_layouts::PRINT_NAME, false},
};
constexpr long long kLargeReport = 50000;  // records before a progress bar is worth drawing

// A name without a row, such as findspots or labels, gets the date report; run_report_command
// branches off for those two before the definition is used.
const ReportChoice& choice(const std::string& name) {
  for (const ReportChoice& c : kReports)
    if (name == c.name) return c;
  return kReports[0];
}

std::string lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for negative values, which bytes
  // above 127 would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Which finds print: a day range and one location (its letter case and trailing blanks aside).
struct Narrowing {
  std::int32_t since = 0, until = 0;  // 0: open
  std::optional<std::string> location;
  bool any() const { return since != 0 || until != 0 || location; }
  // Expects location already lowered and trimmed, as run_report_command stores it; the record's
  // side is brought to that form here, so "North Field  " matches "north field".
  bool keeps(const FinRecord& f) const {
    if (since != 0 && f.DATE < since) return false;
    // An undated find holds 0, which lies before any until day, so it needs its own test; with
    // since set, the line above has already dropped it.
    if (until != 0 && (f.DATE > until || f.DATE == 0)) return false;
    return !location || lower(std::string(trim_right(f.LOCATION.view()))) == *location;
  }
};

// The file's records in the report's order, with the narrowing applied and the progress drawn.
class NarrowedCursor final : public RecordCursor {
 public:
  // Keeps references only, so the cursor, the narrowing and the bar must outlive it. With a null
  // fin every record passes and only the bar is fed.
  NarrowedCursor(RecordCursor& all, const FinRecord* fin, const Narrowing& n, Progress& progress)
      : all_(all), fin_(fin), narrowing_(n), progress_(progress) {}
  std::int64_t current() override { return all_.current(); }
  // The count starts again with the file, so a second pass does not push the bar past its total.
  void rewind() override {
    read_ = 0;
    all_.rewind();
  }
  Read next(std::string& error) override {
    for (;;) {
      const Read r = all_.next(error);
      // Records that are then left out count too, because the bar's total is the count of the
      // whole file.
      if (r == Read::Record) progress_.update(++read_);
      // The end and a read error are returned before keeps() looks at FIN, as there is no new
      // record in it to judge.
      if (r != Read::Record || fin_ == nullptr || narrowing_.keeps(*fin_)) return r;
    }
  }
  void restore(std::int64_t record) override { all_.restore(record); }

 private:
  RecordCursor& all_;
  const FinRecord* fin_;
  const Narrowing& narrowing_;
  Progress& progress_;
  long long read_ = 0;
};

// No screen: nothing to show, no key to stop on; a read fault is kept for the message.
class QuietMonitor final : public ReportMonitor {
 public:
  bool stop_requested(AppContext&) override { return false; }
  void read_failed(std::string_view error_text) override { error = error_text; }
  std::string error;
};

std::int32_t today() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return day_number(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The day an option names, or an exit status after saying why not.
std::optional<std::int32_t> day_of(const char* option, const std::string& text, const Streams& io) {
  if (text.empty()) return 0;
  const auto day = parse_date(text, today(), true, io.style.dates);
  // Narrowing takes 0 as open, so a text that parses to day 0 is refused, or it would silently
  // mean no limit.
  if (day && *day != 0) return *day;
  std::fprintf(io.err, "digtally report: %s %s is not a date (2026-12-01 or %s)\n", option, text.c_str(),
               date_example(io.style.dates));
  return std::nullopt;
}

int report_to(AppContext& ctx, const ReportDef& def, RecordCursor& records, const std::string& destination,
              const std::string& shown_as, PrintFormat format, Paper paper, const Streams& io) {
  PrinterSink sink(destination, [&](const DeviceError& e) {
    // The error text may name the destination, which for a stream is a path such as /dev/fd/1, so
    // the name the user knows is put in its place.
    std::string text = device_error_text(e);
    if (const std::size_t at = text.find(destination); at != std::string::npos)
      text.replace(at, destination.size(), shown_as);
    std::fprintf(io.err, "digtally report: %s\n", text.c_str());
    return DeviceErrorChoice::Abort;
  });
  sink.set_format(format, {def.title, paper});
  QuietMonitor monitor;
  const ReportEnd end = run_report(ctx, def, records, sink, monitor);
  if (end == ReportEnd::Completed) return kDone;
  // A device error was already told by the handler above, so only a read error gets its message
  // here.
  if (end == ReportEnd::ReadError)
    std::fprintf(io.err, "digtally report: Cannot Read %s - Error: %s\n", (ctx.*def.file).name().c_str(),
                 monitor.error.c_str());
  return kStoreFailed;
}

// The pages that show positions: UTF-8 text or PDF, never the printer's bytes (the map and
// the grid references are not in code page 437's reach).
int findspots_or_labels(AppContext& ctx, const ReportOptions& o, const Narrowing& narrowing, PrintFormat format,
                        Paper paper, const Streams& io) {
  const bool labels = o.which == "labels";
  if (!labels && !narrowing.location) {
    std::fputs("digtally report: findspots needs --location NAME\n", io.err);
    return kUsage;
  }
  // Prn is refused only when --format asks for it; when it is merely the default for a file or
  // pipe, the pages become text below.
  if (format == PrintFormat::Prn && o.format == "prn") {
    std::fprintf(io.err, "digtally report: %s is made as text or pdf, not prn\n", o.which.c_str());
    return kUsage;
  }
  SpotRequest r;
  r.labels = labels;
  if (narrowing.any()) r.keeps = [&narrowing](const FinRecord& f) { return narrowing.keeps(f); };
  r.location = o.location;
  r.format = format == PrintFormat::Pdf ? PrintFormat::Pdf : PrintFormat::Text;
  r.paper = paper;
  r.output = o.output;
  return run_findspot_report(ctx, r, io);
}

}  // namespace

std::optional<PrintFormat> report_format(const ReportOptions& o, bool output_is_terminal, const EnvLookup& env,
                                         std::string& why) {
  if (!o.format.empty()) {
    const auto f = parse_print_format(o.format);
    if (!f) why = "--format " + o.format + " is not prn, text or pdf";
    return f;
  }
  const bool command = !o.output.empty() && o.output.front() == '|';
  if (command) {
    const auto f = printer_format(env);
    if (!f)
      why = std::string(kPrinterFormatVariable) + "=" + env(kPrinterFormatVariable).value_or("") +
            " is not prn, text or pdf";
    return f;
  }
  if (!o.output.empty() && o.output != "-") {
    // The last dot of the whole path counts and letter case does not: June.PDF gives .pdf, while
    // out.d/finds gives .d/finds and so falls to prn.
    const std::size_t dot = o.output.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : lower(o.output.substr(dot));
    if (ext == ".pdf") return PrintFormat::Pdf;
    if (ext == ".txt") return PrintFormat::Text;
    return PrintFormat::Prn;  // a file named otherwise gets what a printer file gets
  }
  return output_is_terminal ? PrintFormat::Text : PrintFormat::Prn;
}

int run_report_command(AppContext& ctx, const ReportOptions& o, const Streams& io) {
  const ReportChoice& which = choice(o.which);
  const ReportDef& def = which.def();
  const bool positions = o.which == "findspots" || o.which == "labels";
  Narrowing narrowing;
  // Both are read before either is tested, so two bad dates are both reported in one run.
  const auto since = day_of("--since", o.since, io), until = day_of("--until", o.until, io);
  if (!since || !until) return kUsage;
  narrowing.since = *since;
  narrowing.until = *until;
  // Brought to the form keeps() compares with: code page 437, no trailing blanks, lower case.
  if (!o.location.empty()) narrowing.location = lower(std::string(trim_right(utf8_to_cp437(o.location))));
  if (narrowing.any() && !which.finds && !positions) {
    std::fputs("digtally report: --since, --until and --location narrow the finds reports only\n", io.err);
    return kUsage;
  }
  const bool to_stdout = o.output.empty() || o.output == "-";
  std::string why;
  const auto format = report_format(o, to_stdout && isatty(fileno(io.out)) != 0, process_env, why);
  if (!format) {
    std::fprintf(io.err, "digtally report: %s\n", why.c_str());
    return kUsage;
  }
  // The system's paper is asked for only for a PDF; text and prn take A4 unless --paper says
  // otherwise.
  const Paper paper = !o.paper.empty()              ? parse_paper(o.paper).value_or(Paper::A4)
                      : *format == PrintFormat::Pdf ? system_paper()
                                                    : Paper::A4;
  // Must come before the file is opened, as def is here only choice()'s fallback, the date report.
  if (o.which == "findspots" || o.which == "labels") return findspots_or_labels(ctx, o, narrowing, *format, paper, io);

  RecordFile& file = ctx.*def.file;
  if (const int code = open_shared(ctx, file, false); code != kOk) {
    report_store_error(io.err, "report", file, code);
    return kStoreFailed;
  }
  FileCursor all(file, ctx.store, *def.key, report_shows_memo(def, file.def()));
  Progress progress(io.err, "Printing " + file.name(), static_cast<long long>(file.totals({}).count), kLargeReport);
  NarrowedCursor narrowed(all, narrowing.any() ? &ctx.FIN : nullptr, narrowing, progress);
  // Nothing to leave out and no bar to draw: the records go straight to the engine.
  RecordCursor& records = narrowing.any() || progress.shown() ? static_cast<RecordCursor&>(narrowed) : all;

  // The sink takes the "|command" text itself as its destination, so to_output is not used.
  if (!o.output.empty() && o.output.front() == '|')
    return report_to(ctx, def, records, o.output, o.output, *format, paper, io);
  const std::string shown_as = to_stdout ? "standard output" : o.output;
  return to_output(o.output, "report", io.out, io.err, [&](std::FILE* out) {
    // The sink opens the stream anew, so its own flags never reach the caller's descriptor.
    std::fflush(out);
    // The sink is given a path, not a stream, so descriptor 1 becomes /dev/fd/1; messages still
    // say shown_as.
    return report_to(ctx, def, records, "/dev/fd/" + std::to_string(fileno(out)), shown_as, *format, paper, io);
  });
}

Action define_report(CLI::App& sub, const Streams& io) {
  // CLI11 writes into these options when it parses, after this function has returned, so the
  // action shares ownership of them.
  auto o = std::make_shared<ReportOptions>();
  std::vector<std::string> names;
  // Taken from the table, so a new row there is accepted on the command line without a second list
  // to keep.
  for (const ReportChoice& c : kReports) names.emplace_back(c.name);
  names.emplace_back("findspots");  // the location's finds with their grid references, a map and totals
  names.emplace_back("labels");     // bag labels, 8 a page: date, item, grid reference, record number
  sub.add_option("report", o->which, "which report: the finds by date, ..., the name book, findspots or labels")
      ->required()
      ->check(CLI::IsMember(names));
  sub.add_option("-o,--output", o->output, "write to FILE, or \"|command\" to a printer (default: standard output)")
      ->type_name("FILE");
  sub.add_option("--format", o->format, "prn (the printer's bytes), text (UTF-8 pages) or pdf")
      ->check(CLI::IsMember({"prn", "text", "pdf"}))
      ->type_name("FORM");
  sub.add_option("--since", o->since, "finds from that day on (2026-12-01 or 12/01/26)")->type_name("DATE");
  sub.add_option("--until", o->until, "finds up to that day")->type_name("DATE");
  sub.add_option("--location", o->location, "the finds of one location")->type_name("NAME");
  sub.add_option("--paper", o->paper, "the PDF's paper (default: the system's, as paperconf says)")
      ->check(CLI::IsMember({"a4", "letter"}))
      ->type_name("SIZE");
  // The context is made only when the command runs, and its backend is set before a file is
  // opened.
  return [o, io] {
    AppContext ctx;
    ctx.style = io.style;
    ctx.store.set_backend(make_backend_from_env());
    return run_report_command(ctx, *o, io);
  };
}

}  // namespace dt::cli
