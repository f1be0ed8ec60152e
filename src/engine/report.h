#pragma once
// The report engine shared by every printed report: printer check, lone CR, heading, one
// detail section per record in key order, check for abort after each, the closing section
// (totals), footer, and the record that was current before read back. Each report is a
// ReportDef; report_run.h wires one to the store and the screen.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/print/printer_sink.h"
#include "runtime/print/report.h"
#include "runtime/screen/screen_def.h"

namespace dt {

struct AppContext;
class Console;
class RecordFile;
struct KeyDef;

// What one field of a section shows. A section's field names its value by its index in the
// report's values (ReportDef::value() hands the index out).
struct ReportValue {
  enum Kind : std::uint8_t {
    Field,   // a field of the record just read
    Sum,     // the sum of a number field over the records printed so far
    Count,   // the records printed so far
    Page,    // the page number
    Column,  // a text the cursor hands out for its current row (RecordCursor::column)
  };
  Kind kind = Field;
  const char* field = nullptr;  // Field, Sum: the label of a field of the report's file
  Picture pic = {};             // how a number shows; a text field shows its bytes
  int column = 0;               // Column: which of the cursor's texts
};
constexpr ReportValue field_value(const char* label, Picture pic = {}) { return {ReportValue::Field, label, pic}; }
constexpr ReportValue sum_of(const char* label, Picture pic) { return {ReportValue::Sum, label, pic}; }
constexpr ReportValue record_count(Picture pic) { return {ReportValue::Count, nullptr, pic}; }
constexpr ReportValue page_number(Picture pic) { return {ReportValue::Page, nullptr, pic}; }
constexpr ReportValue cursor_column(int column) { return {ReportValue::Column, nullptr, {}, column}; }

// One printed report as data: which file it reads and in which order, the printer check, the
// page layout and what its fields show. The engine names no file and no field itself.
struct ReportDef {
  std::string_view name;                   // the procedure, e.g. "RPT_DATE"
  std::string title = {};                  // what the report is called, e.g. in a PDF's metadata
  RecordFile AppContext::*file = nullptr;  // read into the file's own record buffer
  const KeyDef* key = nullptr;             // the order the records print in
  void (*verify)(AppContext&) = nullptr;   // the printer check, shown before printing starts
  int body_length = 0;
  Section heading = {};
  Section footer = {};
  Section detail = {};                   // once per record
  Section closing = {};                  // after the last record: the totals block or a lone CR
  std::vector<ReportValue> values = {};  // what the sections' fields show

  // Adds a value; its index is the source a section field names.
  int value(const ReportValue& v) {
    values.push_back(v);
    return static_cast<int>(values.size()) - 1;
  }
};

// The records of the report, read into the context's record buffer. The store adapts to it.
class RecordCursor {
 public:
  virtual ~RecordCursor() = default;
  enum class Read { Record, End, Error };
  // The record number of the current record (POINTER), 0 when none.
  virtual std::int64_t current() = 0;
  // Clears the buffer to its lowest values and positions before the first record of the key.
  virtual void rewind() = 0;
  // Reads the next record into the buffer; on Error, `error` gets the store's error text.
  virtual Read next(std::string& error) = 0;
  // Reads record `record` back into the buffer (GET); 0 reads nothing.
  virtual void restore(std::int64_t record) = 0;
  // A cursor over rows that are not the file's records (the tally) hands out their texts.
  virtual std::string_view column(int /*column*/) { return {}; }
};

// The screen's part in a running report; the default does the keyboard check and nothing else.
class ReportMonitor {
 public:
  virtual ~ReportMonitor() = default;
  // The printer check, shown before printing starts; printing follows whatever it returns.
  virtual void verify_print() {}
  // The printer has started taking another page.
  virtual void progress(std::int64_t /*page*/) {}
  // Ctrl+Esc was taken: the report ends with the footer of `page` once the printer has it.
  virtual void stopping(std::int64_t /*page*/) {}
  // True when the user stops the report. Default: check_for_abort on the context's console.
  virtual bool stop_requested(AppContext& ctx);
  // Reading the records failed; the report has ended with its footer.
  virtual void read_failed(std::string_view /*error_text*/) {}
};

// The progress line a monitor shows: "Printing page 12 ... Ctrl+Esc stops".
std::string progress_text(std::int64_t page);
// What it shows once Ctrl+Esc was taken: "Stopping at the end of page 12 ... Ctrl+Esc aborts".
std::string stopping_text(std::int64_t page);

// Takes every waiting key; true when one of them is Ctrl+Esc (the rest are swallowed).
bool check_for_abort(Console& console);

enum class ReportEnd {
  Completed,      // every record and the closing section printed
  Stopped,        // Ctrl+Esc: page finished with its footer, no totals
  ReadError,      // reading the records failed: ended like a stop
  DeviceAborted,  // the device-error prompt was answered with abort, or Ctrl+Esc twice
  Abandoned       // Ctrl+Esc while the printer was taking nothing: aborted
};

// Runs the whole report. The sink job spans the lone CR to the last footer.
ReportEnd run_report(AppContext& ctx, const ReportDef& def, RecordCursor& records, PrinterSink& printer,
                     ReportMonitor& monitor);

}  // namespace dt
