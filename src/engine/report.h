#pragma once
// The report procedure shared by every printed report: printer check, lone CR, heading,
// one detail section per record in key order, check for abort after each, the closing
// section (totals), footer, and the record that was current before read back.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/print/printer_sink.h"
#include "runtime/print/report.h"

namespace dt {

struct AppContext;
class Console;

// What a section field shows.
enum class ReportField : int {
  FinDate,
  FinLocation,
  FinFind,
  FinDetector,
  FinDepth,
  FinValue,
  TotalInches,
  TotalValue,
  Page,
  NamLname,
  NamFname,
  NamPhone,
  NamAddress,
  NamCity,
  NamState,
  NamZipcode,
};
inline constexpr int kReportFieldCount = static_cast<int>(ReportField::NamZipcode) + 1;

struct ReportDef {
  std::string_view name;  // the procedure, e.g. "RPT_DATE"
  std::string_view key;   // the key the records are read by, e.g. "FIN:BY_DATE"
  int body_length = 0;
  Section heading;
  Section footer;
  Section detail;   // once per record
  Section closing;  // after the last record: the totals block or a lone CR
  bool sums_finds = false;  // add FIN:DEPTH and FIN:VALUE of each record to the totals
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
};

// The screen's part in a running report; the default does the keyboard check and nothing else.
class ReportMonitor {
 public:
  virtual ~ReportMonitor() = default;
  // The printer check, shown before printing starts; printing follows whatever it returns.
  virtual void verify_print() {}
  // The printer has started taking another page.
  virtual void progress(std::int64_t /*page*/) {}
  // True when the user stops the report. Default: check_for_abort on the context's console.
  virtual bool stop_requested(AppContext& ctx);
  // Reading the records failed; the report has ended with its footer.
  virtual void read_failed(std::string_view /*error_text*/) {}
};

// The progress line a monitor shows: "Printing page 12 ... Ctrl+Esc stops".
std::string progress_text(std::int64_t page);

// Takes every waiting key; true when one of them is Ctrl+Esc (the rest are swallowed).
bool check_for_abort(Console& console);

enum class ReportEnd {
  Completed,     // every record and the closing section printed
  Stopped,       // Ctrl+Esc: page finished with its footer, no totals
  ReadError,     // reading the records failed: ended like a stop
  DeviceAborted  // the device-error prompt was answered with abort
};

// Runs the whole report. The sink job spans the lone CR to the last footer.
ReportEnd run_report(AppContext& ctx, const ReportDef& def, RecordCursor& records, PrinterSink& printer,
                     ReportMonitor& monitor);

}  // namespace dt
