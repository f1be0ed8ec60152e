#pragma once
// A printed report wired to the store and the screen: the records of a file in the order of
// one key, the printer check and a progress line on the bottom row, the device-error prompt
// on a printer fault, and the store's error shown when reading fails.
//
//   print_report(ctx, report_layouts::RPT_DATE());
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/report.h"
#include "runtime/print/printer_sink.h"
#include "runtime/screen/console.h"
#include "runtime/store/record_file.h"

namespace dt {

struct AppContext;
class RecordFile;
class Store;
struct KeyDef;

// The records of `file` in `key` order, read into the file's record buffer. Reads step from
// record to record (no end test in between), so a long pass streams.
class FileCursor final : public RecordCursor {
 public:
  // `memo`: whether the report shows the memo (else the pass does not read it).
  FileCursor(RecordFile& file, Store& store, const KeyDef& key, bool memo = true)
      : file_(file), store_(store), key_(key), memo_(memo) {}
  std::int64_t current() override;
  void rewind() override;
  Read next(std::string& error) override;
  void restore(std::int64_t record) override;

 private:
  RecordFile& file_;
  Store& store_;
  const KeyDef& key_;
  bool memo_;
  std::optional<WithoutMemo> skip_;  // during the pass
};

// Whether one of the report's values is the memo of its file.
bool report_shows_memo(const ReportDef& def, const FileDef& file);

// The report's face on the screen: the printer check first, "Printing page N ... Ctrl+Esc
// stops" on the bottom row (restored afterwards), Ctrl+Esc stops, a read error in the stop box.
// The row changes with every page, but reaches the terminal at most ten times a second, and
// the keyboard is looked at every hundredth of a second rather than after every line: at full
// speed a report prints thousands of lines a second, and a terminal round trip per line
// would double its time while no one can tell the difference.
class ScreenMonitor final : public ReportMonitor {
 public:
  // The printer check is the report's; the stop box names `file_name`.
  ScreenMonitor(AppContext& ctx, const ReportDef& def, std::string file_name);
  ~ScreenMonitor() override;
  ScreenMonitor(const ScreenMonitor&) = delete;
  ScreenMonitor& operator=(const ScreenMonitor&) = delete;

  void verify_print() override;
  void progress(std::int64_t page) override;
  void stopping(std::int64_t page) override;
  bool stop_requested(AppContext& ctx) override;
  void read_failed(std::string_view error_text) override;
  // Takes the bottom row back and swallows keys typed since the last check.
  void finish();

 private:
  AppContext& ctx_;
  void (*verify_)(AppContext&);
  std::string file_name_;
  std::vector<Cell> saved_row_;
  bool showing_ = false;
  bool stopping_ = false;          // the row says so until the report ends
  std::int32_t presented_at_ = 0;  // console clock, hundredths
  bool key_checked_ = false;
  double last_key_check_ = 0;  // console seconds
};

// Asks the user what to do about a printer fault: retry or abort; Ctrl+Esc aborts. Keys typed
// ahead while printing are dropped first (a Ctrl+Esc among them aborts at once), so a key
// meant for the report cannot answer the prompt.
DeviceErrorChoice ask_device_error(AppContext& ctx, const DeviceError& error);

// What the bottom row says once a report has ended: "Printed 12 pages to DIGTALLY.PRN",
// "Printing stopped after page 3", "Printing aborted".
std::string report_outcome(ReportEnd end, std::int64_t pages, std::string_view destination);

// The destination of this station's printer: ctx.printer, else what DIGTALLY_PRINTER names.
std::string report_destination(const AppContext& ctx);

// Runs `def` over its file in the order of its key to the station's printer.
ReportEnd print_report(AppContext& ctx, const ReportDef& def);
// The same over other rows (the stop box names the report's file).
ReportEnd print_report(AppContext& ctx, const ReportDef& def, RecordCursor& records);

}  // namespace dt
