#include "engine/report_run.h"

#include "data/app_context.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/stop.h"
#include "runtime/store/errors.h"
#include "runtime/store/fault_log.h"
#include "runtime/store/record_file.h"
#include "runtime/value/cp437.h"
#include "runtime/value/fixed_string.h"
#include "runtime/value/trim.h"

namespace dt {
namespace {

constexpr int kProgressRow = kScreenRows;
constexpr int kProgressAttr = 0x70;
constexpr int kPresentEvery = 10;        // hundredths
constexpr double kKeyCheckEvery = 0.01;  // seconds

// A fault seen only once the job has ended (a command that exited with an error): nothing is
// left to send again, so the box only tells it.
constexpr Element kUndeliveredElements[] = {
    box(1, 1, 6, 64, Line::Double),
    display(2, 3, pic_text(60)),
    text(3, 3, "The report may not have reached the printer."),
    text(5, 3, "Press any key"),
    pause(5, 17).esc_completes(),
};
constexpr ScreenDef kUndelivered = window(6, 64, 0x4F, kUndeliveredElements).with_help("VERIFY_P");
// The same with what the printer command said of it.
constexpr int kSaidLines = 4;
constexpr Element kUndeliveredSaidElements[] = {
    box(1, 1, 10, 64, Line::Double),
    display(2, 3, pic_text(60)),
    display(3, 3, pic_text(60)),
    display(4, 3, pic_text(60)),
    display(5, 3, pic_text(60)),
    display(6, 3, pic_text(60)),
    text(7, 3, "The report may not have reached the printer."),
    text(9, 3, "Press any key"),
    pause(9, 17).esc_completes(),
};
constexpr ScreenDef kUndeliveredSaid = window(10, 64, 0x4F, kUndeliveredSaidElements).with_help("VERIFY_P");

// The last lines of what a command wrote, in the screen's characters, cut to `width`.
std::vector<std::string> said_lines(std::string_view said, std::size_t count, std::size_t width) {
  std::vector<std::string> lines;
  std::size_t end = said.size();
  while (end > 0 && lines.size() < count) {
    const std::size_t start = said.rfind('\n', end - 1);
    const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    std::string line = utf8_to_cp437(said.substr(from, end - from));
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    line.resize(trim_right(line).size());
    if (!line.empty()) lines.insert(lines.begin(), line.substr(0, width));
    end = start == std::string_view::npos ? 0 : start;
  }
  return lines;
}

void tell_undelivered(Screen& screen, std::string_view message, const std::vector<std::string>& said) {
  FixedString<60> line(message);
  std::vector<FixedString<60>> words(kSaidLines);
  for (std::size_t i = 0; i < said.size() && i < words.size(); ++i) words[i] = said[i];
  Window w = said.empty() ? screen.open(kUndelivered, {var(line)})
                          : screen.open(kUndeliveredSaid,
                                        {var(line), var(words[0]), var(words[1]), var(words[2]), var(words[3])});
  w.hide_cursor();
  const int before = screen.last_key();
  w.accept();
  screen.set_last_key(before);
}

}  // namespace

// ---- store ---------------------------------------------------------------------------------

std::int64_t FileCursor::current() { return file_.pointer(); }

void FileCursor::rewind() {
  skip_.reset();
  skip_.emplace(file_, !memo_);
  file_.clear(ClearMode::Lowest);
  file_.set(key_);
}

RecordCursor::Read FileCursor::next(std::string& error) {
  file_.next();
  const int code = store_.errorcode();
  if (code == kOk) return Read::Record;
  if (code == kRecordNotAvailable) return Read::End;
  error = store_.error();
  return Read::Error;
}

void FileCursor::restore(std::int64_t record) {
  skip_.reset();
  if (record != 0) file_.get(static_cast<long>(record));
  // The pass is over: no read may stay open while the program waits for the user.
  file_.end_pass();
}

// ---- screen --------------------------------------------------------------------------------

ScreenMonitor::ScreenMonitor(AppContext& ctx, const ReportDef& def, std::string file_name)
    : ctx_(ctx), verify_(def.verify), file_name_(std::move(file_name)) {}

ScreenMonitor::~ScreenMonitor() {
  if (showing_) ctx_.screen->restore(Rect{kProgressRow, 1, 1, kScreenCols}, saved_row_);
}

void ScreenMonitor::verify_print() {
  if (verify_) verify_(ctx_);
}

void ScreenMonitor::progress(std::int64_t page) {
  if (stopping_) return;
  Screen& s = *ctx_.screen;
  const Rect row{kProgressRow, 1, 1, kScreenCols};
  const std::int32_t now = s.clock();
  // The first page always shows; the clock going back is midnight.
  const bool due = !showing_ || now - presented_at_ >= kPresentEvery || now < presented_at_;
  if (!showing_) {
    saved_row_ = s.save(row);
    showing_ = true;
  }
  s.show(kProgressRow, 1, Screen::centre(progress_text(page), kScreenCols), kProgressAttr);
  if (due) {
    presented_at_ = now;
    s.present();
  }
}

void ScreenMonitor::stopping(std::int64_t page) {
  Screen& s = *ctx_.screen;
  if (!showing_) {
    saved_row_ = s.save(Rect{kProgressRow, 1, 1, kScreenCols});
    showing_ = true;
  }
  stopping_ = true;
  // The key must be seen to be taken at once, whatever the printer does next.
  s.show(kProgressRow, 1, Screen::centre(stopping_text(page), kScreenCols), kProgressAttr);
  presented_at_ = s.clock();
  s.present();
}

bool ScreenMonitor::stop_requested(AppContext& ctx) {
  // The console's seconds, so a scripted console decides when time passes and a busy machine
  // changes nothing; asked after every record, so never the time of day (its time zone).
  const double now = ctx_.screen->seconds();
  if (key_checked_ && now >= last_key_check_ && now - last_key_check_ < kKeyCheckEvery) return false;
  key_checked_ = true;
  last_key_check_ = now;
  return ReportMonitor::stop_requested(ctx);
}

void ScreenMonitor::read_failed(std::string_view error_text) {
  stop(*ctx_.screen, "Cannot Read " + file_name_ + " - Error: " + std::string(error_text));
}

void ScreenMonitor::finish() {
  if (showing_) {
    ctx_.screen->restore(Rect{kProgressRow, 1, 1, kScreenCols}, saved_row_);
    showing_ = false;
  }
  if (ctx_.console) check_for_abort(*ctx_.console);
}

static std::string cut_middle(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  const std::size_t head = (width - 3) / 3;
  const std::size_t tail = width - 3 - head;
  return std::string(text.substr(0, head)) + "..." + std::string(text.substr(text.size() - tail));
}

DeviceErrorChoice ask_device_error(AppContext& ctx, const DeviceError& error) {
  if (ctx.console && check_for_abort(*ctx.console)) return DeviceErrorChoice::Abort;
  if (!ctx.screen) return DeviceErrorChoice::Abort;
  // The prompt names the fault itself ("Printer error: ...").
  std::string text = error.message;
  constexpr std::string_view kPrefix = "Printer Error: ";
  if (std::string_view(text).substr(0, kPrefix.size()) == kPrefix) text.erase(0, kPrefix.size());
  // A long path would push the answer line off the screen.
  constexpr std::size_t kPathWidth = 56;
  if (error.destination.size() > kPathWidth) {
    const std::size_t at = text.rfind(error.destination);
    if (at != std::string::npos) text.replace(at, error.destination.size(), cut_middle(error.destination, kPathWidth));
  }
  // The command's own words ("The printer or class does not exist") say more than its status;
  // the box shows their end, device_error_text(error) is the whole account to keep.
  const std::vector<std::string> said = said_lines(error.command_said, kSaidLines, 60);
  const HistoryConfig& who = ctx.store.history_config();
  record_fault(StoreCause{0, "PRINT", error.destination, device_error_text(error)}, who.station + "/" + who.run);
  if (!error.can_retry) {
    tell_undelivered(*ctx.screen, "Printer error: " + text, said);
    return DeviceErrorChoice::Abort;
  }
  const bool retry = device_error_prompt(*ctx.screen, text, said);
  // Printing goes on without a key to wait for: the box must leave the terminal now.
  ctx.screen->present();
  return retry ? DeviceErrorChoice::Retry : DeviceErrorChoice::Abort;
}

std::string report_destination(const AppContext& ctx) {
  return ctx.printer.empty() ? printer_destination() : ctx.printer;
}

std::string report_outcome(ReportEnd end, std::int64_t pages, std::string_view destination) {
  switch (end) {
    case ReportEnd::Completed: {
      std::string to(destination);
      if (!to.empty() && to.front() == '|') to.erase(0, 1);
      std::string head = "Printed " + std::to_string(pages) + (pages == 1 ? " page to " : " pages to ");
      return head + cut_middle(to, static_cast<std::size_t>(kScreenCols) - 2 - head.size());
    }
    case ReportEnd::Stopped:
    case ReportEnd::ReadError: return "Printing stopped after page " + std::to_string(pages);
    case ReportEnd::DeviceAborted: return "Printing aborted";
    case ReportEnd::Abandoned: return "Printing aborted: the printer was not taking data";
  }
  return {};
}

bool report_shows_memo(const ReportDef& def, const FileDef& file) {
  const int m = file.memo_field();
  if (m < 0) return false;
  const std::string_view label = file.fields[static_cast<std::size_t>(m)].label;
  for (const ReportValue& v : def.values)
    if (v.kind == ReportValue::Field && v.field && label == v.field) return true;
  return false;
}

ReportEnd print_report(AppContext& ctx, const ReportDef& def) {
  RecordFile& file = ctx.*def.file;
  FileCursor records(file, ctx.store, *def.key, report_shows_memo(def, file.def()));
  return print_report(ctx, def, records);
}

ReportEnd print_report(AppContext& ctx, const ReportDef& def, RecordCursor& records) {
  RecordFile& file = ctx.*def.file;
  ScreenMonitor monitor(ctx, def, file.name());
  // The default file lies in a directory others may write to: a link planted there is not
  // followed. A path the user names is taken as given.
  const bool follow = !ctx.printer.empty() || !printer_is_default();
  const std::optional<PrintFormat> format = printer_format();
  if (!format) {
    if (ctx.screen) ctx.screen->set_notice_until_key(std::string(kPrinterFormatVariable) + " must be prn, text or pdf");
    return ReportEnd::DeviceAborted;
  }
  PrinterSink printer(
      report_destination(ctx), [&ctx](const DeviceError& e) { return ask_device_error(ctx, e); }, follow);
  printer.set_format(*format, {def.title, *format == PrintFormat::Pdf ? system_paper() : Paper::A4});
  const ReportEnd end = run_report(ctx, def, records, printer, monitor);
  monitor.finish();
  if (ctx.screen) ctx.screen->set_notice_until_key(report_outcome(end, ctx.REPORT_PAGE, printer.destination()));
  return end;
}

}  // namespace dt
