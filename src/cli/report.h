#pragma once
// digtally report: any printed report without the screens, through the same report engine,
// as the printer's bytes (prn), UTF-8 pages (text) or a PDF.
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "runtime/print/printer_sink.h"

namespace dt {
struct AppContext;
}

namespace dt::cli {

struct ReportOptions {
  std::string which = {};   // date, location, item, detector, depth, value, names, findspots, labels
  std::string output = {};  // -o: a file, "-" or empty for standard output, "|command" for a printer
  std::string format = {};  // --format, empty when not given
  std::string since = {}, until = {}, location = {};
  std::string paper = {};  // --paper, empty for the system's
};

// The form of the report: --format when given; else the extension of -o (.pdf, .txt, .prn);
// else, to a printer command, DIGTALLY_PRINTER_FORMAT; else text when the output is a terminal
// and prn when it is not. Nullopt (and `why`) for a setting that names no form.
std::optional<PrintFormat> report_format(const ReportOptions& o, bool output_is_terminal, const EnvLookup& env,
                                         std::string& why);

// Makes the report on the station's files.
int run_report_command(AppContext& ctx, const ReportOptions& o, const Streams& io);

Action define_report(CLI::App& sub, const Streams& io);

}  // namespace dt::cli
