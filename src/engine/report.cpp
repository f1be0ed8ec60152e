#include "engine/report.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <utility>

#include "data/app_context.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/value/format.h"

namespace dt {
namespace {

void put(char* dest, std::size_t width, std::string_view text) {
  const std::size_t n = std::min(width, text.size());
  std::memcpy(dest, text.data(), n);
  std::memset(dest + n, ' ', width - n);
}

// Fills report fields from the record buffers, the totals and the page counter.
class ContextFields final : public FieldSource {
 public:
  explicit ContextFields(AppContext& ctx) : ctx_(ctx) {}

  void fill(int source, char* dest, std::size_t width) override {
    const FinRecord& fin = ctx_.FIN;
    const NamRecord& nam = ctx_.NAM;
    switch (static_cast<ReportField>(source)) {
      case ReportField::FinDate: return put(dest, width, memo(source, fin.DATE, [](std::int64_t v) {
                                          return format_date(static_cast<std::int32_t>(v));
                                        }));
      case ReportField::FinLocation: return put(dest, width, fin.LOCATION.view());
      case ReportField::FinFind: return put(dest, width, fin.FIND.view());
      case ReportField::FinDetector: return put(dest, width, fin.DETECTOR.view());
      case ReportField::FinDepth:
        return put(dest, width, memo(source, fin.DEPTH.scaled, [](std::int64_t v) { return format_number(v, 2); }));
      case ReportField::FinValue:
        return put(dest, width,
                   memo(source, fin.VALUE.scaled, [](std::int64_t v) { return format_money(v, 8, 4, false); }));
      case ReportField::TotalInches: return put(dest, width, format_grouped(inches, 10, 8));
      case ReportField::TotalValue: return put(dest, width, format_money(cents, 15, 9, true));
      case ReportField::Page: return put(dest, width, format_number(ctx_.REPORT_PAGE, 3));
      case ReportField::NamLname: return put(dest, width, nam.LNAME.view());
      case ReportField::NamFname: return put(dest, width, nam.FNAME.view());
      case ReportField::NamPhone:
        return put(dest, width, memo(source, nam.PHONE.scaled, [](std::int64_t v) { return format_phone(v); }));
      case ReportField::NamAddress: return put(dest, width, nam.ADDRESS.view());
      case ReportField::NamCity: return put(dest, width, nam.CITY.view());
      case ReportField::NamState: return put(dest, width, nam.STATE.view());
      case ReportField::NamZipcode: return put(dest, width, nam.ZIPCODE.view());
    }
    put(dest, width, {});
  }

  // Totals are exact integers (inches, cents): summing in floating point drifts on big files.
  std::int64_t inches = 0;
  std::int64_t cents = 0;

 private:
  // A report reads in key order, so a field often repeats the value of the line before (the
  // date in the date report); formatting it once per run of equal values halves the cost of
  // a detail line there.
  struct Memo {
    bool valid = false;
    std::int64_t value = 0;
    std::string text;
  };
  template <class Format>
  std::string_view memo(int source, std::int64_t value, Format format) {
    Memo& m = memos_[static_cast<std::size_t>(source)];
    if (!m.valid || m.value != value) {
      m.text = format(value);
      m.value = value;
      m.valid = true;
    }
    return m.text;
  }

  AppContext& ctx_;
  std::array<Memo, kReportFieldCount> memos_{};
};

// Ends the printer job on every way out, exceptions included.
struct PrinterJob {
  PrinterSink& sink;
  bool ended = false;
  bool end() {
    ended = true;
    return sink.end();
  }
  ~PrinterJob() {
    if (!ended) sink.end();
  }
};

// The lone CR that starts every report goes through a report of its own.
void print_lone_cr(AppContext& ctx, PrinterSink& printer) {
  static const Section kCr = SectionBuilder().end("\r").build();
  Report cr(ReportLayout{59, nullptr, nullptr}, printer, ctx.REPORT_PAGE, ctx.REPORT_LINE);
  cr.open();
  cr.print(kCr);
  cr.close();
}

}  // namespace

std::string progress_text(std::int64_t page) { return "Printing page " + std::to_string(page) + " ... Ctrl+Esc stops"; }

bool check_for_abort(Console& console) {
  while (console.key_waiting()) {
    if (console.read_key() == key::CtrlEsc) return true;
  }
  return false;
}

bool ReportMonitor::stop_requested(AppContext& ctx) {
  return ctx.console != nullptr && check_for_abort(*ctx.console);
}

ReportEnd run_report(AppContext& ctx, const ReportDef& def, RecordCursor& records, PrinterSink& printer,
                     ReportMonitor& monitor) {
  monitor.verify_print();
  const std::int64_t saved = records.current();
  records.rewind();
  ContextFields fields(ctx);

  // The progress line shows the page the printer is taking, not the one being queued: each
  // page's first byte is kept, and the page shown is the last whose first byte was taken.
  std::deque<std::pair<std::uint64_t, std::int32_t>> pages;
  std::int32_t shown_page = 0;
  auto show_taken = [&]() {
    while (pages.size() > 1 && pages[1].first < printer.taken()) pages.pop_front();
    if (!pages.empty() && pages.front().second != shown_page) {
      shown_page = pages.front().second;
      monitor.progress(shown_page);
    }
  };
  // While the printer takes nothing, the keyboard and the progress line still answer.
  printer.set_idle_hook([&]() {
    show_taken();
    return monitor.stop_requested(ctx);
  });

  PrinterJob job{printer};
  if (!printer.begin()) {
    printer.set_idle_hook({});
    records.restore(saved);
    return ReportEnd::DeviceAborted;
  }
  print_lone_cr(ctx, printer);

  std::string error;
  RecordCursor::Read read = records.next(error);

  Report report(ReportLayout{def.body_length, &def.heading, &def.footer}, printer, ctx.REPORT_PAGE,
                ctx.REPORT_LINE, &fields);
  std::int32_t queued_page = 0;
  auto print = [&](auto&& emit) {
    const std::uint64_t before = printer.queued();
    emit();
    if (ctx.REPORT_PAGE != queued_page) {
      queued_page = ctx.REPORT_PAGE;
      pages.emplace_back(before, queued_page);
    }
    show_taken();
  };
  print([&] { report.open(); });

  // Ends the report early: the page gets its footer, no totals; the caller's record is back.
  auto finish = [&](ReportEnd how) {
    report.close();
    records.restore(saved);
    const bool delivered = job.end();
    printer.set_idle_hook({});
    if (delivered) show_taken();
    if (how == ReportEnd::ReadError) monitor.read_failed(error);
    if (!delivered || printer.aborted()) return ReportEnd::DeviceAborted;
    return how;
  };
  auto stopped = [&]() { return printer.stop_asked() || monitor.stop_requested(ctx); };

  while (read == RecordCursor::Read::Record) {
    print([&] { report.print(def.detail); });
    if (printer.aborted()) return finish(ReportEnd::DeviceAborted);
    if (stopped()) return finish(ReportEnd::Stopped);
    if (def.sums_finds) {
      fields.inches += ctx.FIN.DEPTH.scaled;
      fields.cents += ctx.FIN.VALUE.scaled;
    }
    read = records.next(error);
  }
  // A failing read would otherwise repeat the same record for ever, or pass for the end.
  if (read == RecordCursor::Read::Error) return finish(ReportEnd::ReadError);

  print([&] { report.print(def.closing); });
  if (printer.aborted()) return finish(ReportEnd::DeviceAborted);
  if (stopped()) return finish(ReportEnd::Stopped);
  return finish(ReportEnd::Completed);
}

}  // namespace dt
