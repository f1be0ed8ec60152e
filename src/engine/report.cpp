#include "engine/report.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

#include "data/app_context.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/store/layout.h"
#include "runtime/store/record_file.h"
#include "runtime/value/picture.h"

namespace dt {
namespace {

void put(char* dest, std::size_t width, std::string_view text) {
  const std::size_t n = std::min(width, text.size());
  std::memcpy(dest, text.data(), n);
  std::memset(dest + n, ' ', width - n);
}

// A number in a picture; `places` are the decimals the value is scaled by.
std::string format_in(const Picture& p, std::int64_t v, int places, const LocalStyle& style) {
  if (p.kind == Picture::None || p.kind == Picture::Text) return std::to_string(v);
  return format_picture(p, v, places, style);
}

// Fills a report's fields from its file's record buffer, the running totals and the page
// counter, as the report's values say.
class ContextFields final : public FieldSource {
 public:
  ContextFields(AppContext& ctx, const ReportDef& def, RecordCursor& records)
      : ctx_(ctx),
        records_(records),
        buffer_(static_cast<const unsigned char*>((ctx.*def.file).buffer())),
        values_(def.values.size()) {
    const FileDef& file = (ctx.*def.file).def();
    for (std::size_t i = 0; i < def.values.size(); ++i) {
      Value& v = values_[i];
      v.def = def.values[i];
      if (v.def.kind != ReportValue::Field && v.def.kind != ReportValue::Sum) continue;
      const int f = file.field_index(v.def.field);
      if (f < 0) throw std::logic_error(std::string(def.name) + ": no field " + v.def.field + " in " + file.name);
      v.field = &file.fields[static_cast<std::size_t>(f)];
      if (v.def.kind == ReportValue::Sum && v.field->type == FieldType::String)
        throw std::logic_error(std::string(def.name) + ": a sum of the text field " + v.def.field);
    }
  }

  void fill(int source, char* dest, std::size_t width) override {
    Value& v = values_.at(static_cast<std::size_t>(source));
    switch (v.def.kind) {
      case ReportValue::Field:
        if (v.field->type == FieldType::String)
          return put(
              dest, width,
              {reinterpret_cast<const char*>(buffer_ + v.field->offset), static_cast<std::size_t>(v.field->width)});
        return put(dest, width, memo(v, number(*v.field)));
      case ReportValue::Sum: return put(dest, width, format_in(v.def.pic, v.total, v.field->places, ctx_.style));
      case ReportValue::Count: return put(dest, width, format_in(v.def.pic, v.total, 0, ctx_.style));
      case ReportValue::Page: return put(dest, width, format_in(v.def.pic, ctx_.REPORT_PAGE, 0, ctx_.style));
      case ReportValue::Column: return put(dest, width, records_.column(v.def.column));
    }
    put(dest, width, {});
  }

  // The record just printed counts in the totals. They are exact integers (inches, cents):
  // summing in floating point drifts on big files.
  void count_record() {
    for (Value& v : values_) {
      if (v.def.kind == ReportValue::Sum) v.total += number(*v.field);
      if (v.def.kind == ReportValue::Count) ++v.total;
    }
  }

 private:
  struct Value {
    ReportValue def;
    const FieldDef* field = nullptr;
    std::int64_t total = 0;
    // A report reads in key order, so a field often repeats the value of the line before (the
    // date in the date report); formatting it once per run of equal values halves the cost of
    // a detail line there.
    bool memo_valid = false;
    std::int64_t memo_value = 0;
    std::string memo_text;
  };

  std::int64_t number(const FieldDef& f) const {
    const unsigned char* p = buffer_ + f.offset;
    if (f.type == FieldType::Long) {
      std::int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    std::int64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  std::string_view memo(Value& v, std::int64_t value) {
    if (!v.memo_valid || v.memo_value != value) {
      v.memo_text = format_in(v.def.pic, value, v.field->places, ctx_.style);
      v.memo_value = value;
      v.memo_valid = true;
    }
    return v.memo_text;
  }

  AppContext& ctx_;
  RecordCursor& records_;
  const unsigned char* buffer_;
  std::vector<Value> values_;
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

ReportEnd aborted_end(const PrinterSink& printer) {
  return printer.given_up() ? ReportEnd::Abandoned : ReportEnd::DeviceAborted;
}

// A Ctrl+Esc seen between lines goes to the printer, which knows whether the page can still end.
bool stop_now(AppContext& ctx, PrinterSink& printer, ReportMonitor& monitor) {
  if (!printer.stop_asked() && !printer.aborted() && monitor.stop_requested(ctx)) printer.ask_stop();
  return printer.stop_asked() || printer.aborted();
}

}  // namespace

std::string progress_text(std::int64_t page) { return "Printing page " + std::to_string(page) + " ... Ctrl+Esc stops"; }

std::string stopping_text(std::int64_t page) {
  return "Stopping at the end of page " + std::to_string(page) + " ... Ctrl+Esc aborts";
}

bool check_for_abort(Console& console) {
  while (console.key_waiting()) {
    if (console.read_key() == key::CtrlEsc) return true;
  }
  return false;
}

bool ReportMonitor::stop_requested(AppContext& ctx) { return ctx.console != nullptr && check_for_abort(*ctx.console); }

ReportEnd run_report(AppContext& ctx, const ReportDef& def, RecordCursor& records, PrinterSink& printer,
                     ReportMonitor& monitor) {
  monitor.verify_print();
  const std::int64_t saved = records.current();
  records.rewind();
  ContextFields fields(ctx, def, records);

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
  printer.set_stop_hook([&]() { monitor.stopping(ctx.REPORT_PAGE); });
  struct Unhook {
    PrinterSink& sink;
    ~Unhook() {
      sink.set_idle_hook({});
      sink.set_stop_hook({});
    }
  } unhook{printer};

  PrinterJob job{printer};
  if (!printer.begin()) {
    records.restore(saved);
    return ReportEnd::DeviceAborted;
  }
  print_lone_cr(ctx, printer);

  std::string error;
  RecordCursor::Read read = records.next(error);

  Report report(ReportLayout{def.body_length, &def.heading, &def.footer}, printer, ctx.REPORT_PAGE, ctx.REPORT_LINE,
                &fields);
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
    if (delivered) show_taken();
    if (how == ReportEnd::ReadError) monitor.read_failed(error);
    if (!delivered || printer.aborted()) return aborted_end(printer);
    return how;
  };
  auto stopped = [&]() { return stop_now(ctx, printer, monitor); };

  while (read == RecordCursor::Read::Record) {
    print([&] { report.print(def.detail); });
    if (printer.aborted()) return finish(ReportEnd::DeviceAborted);
    if (stopped()) return finish(ReportEnd::Stopped);
    fields.count_record();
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
