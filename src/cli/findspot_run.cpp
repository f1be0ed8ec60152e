// Reading the finds for the findspot report and the labels, and writing them out.
#include <cstdio>

#include "cli/exit_status.h"
#include "cli/findspot_report.h"
#include "cli/output_file.h"
#include "cli/station.h"
#include "data/app_context.h"
#include "data/layouts.h"
#include "runtime/print/printer_sink.h"
#include "runtime/store/errors.h"
#include "runtime/value/cp437.h"

namespace dt::cli {
namespace {

// Positions are stored as whole numbers: 5212345678 reads as 52.12345678 degrees.
constexpr double kDegreeScale = 1e8;  // LATITUDE and LONGITUDE

// Copies the find out of the record buffer, which the next read fills again, so the list outlasts
// the pass. Without a position `pos` stays empty, and the pages say so instead of showing 0, 0.
SpotFind spot_of(const FinRecord& r, long recno) {
  SpotFind f;
  f.recno = recno;
  f.day = r.DATE;
  f.location = cp437_to_utf8(r.LOCATION.trimmed());
  f.item = cp437_to_utf8(r.FIND.trimmed());
  f.depth = r.DEPTH.scaled;
  f.cents = r.VALUE.scaled;
  if (has_position(r))
    f.pos = geo::LatLon{static_cast<double>(r.LATITUDE.scaled) / kDegreeScale,
                        static_cast<double>(r.LONGITUDE.scaled) / kDegreeScale};
  f.scheme_ref = cp437_to_utf8(r.SCHEME_REF.trimmed());
  f.status = r.STATUS.trimmed();
  return f;
}

// The finds asked for, in date order.
int read_finds(AppContext& ctx, const SpotRequest& r, std::vector<SpotFind>& finds) {
  // The order of this key is the only thing that puts the finds in date order; the page builders
  // rely on it.
  ctx.FINDS.set(FIN_BY_DATE);
  for (;;) {
    ctx.FINDS.next();
    // Running out of records is the normal end. Another error goes back to the caller, which then
    // writes no page.
    if (ctx.store.errorcode() == kRecordNotAvailable) break;
    if (ctx.store.errorcode() != kOk) return ctx.store.errorcode();
    // An empty `keeps` means every find; it is tested first because calling an empty std::function
    // throws.
    if (!r.keeps || r.keeps(ctx.FIN)) finds.push_back(spot_of(ctx.FIN, ctx.FINDS.pointer()));
  }
  ctx.FINDS.end_pass();
  return kOk;
}

// An output that begins with a bar is a printer command and gets the bytes through the sink; the
// rest goes through to_output.
int write_out(const std::string& bytes, const SpotRequest& r, const Streams& io) {
  if (!r.output.empty() && r.output.front() == '|') {
    // The page is made already: the sink sends it as it is, as to any printer command.
    PrinterSink sink(r.output, [&](const DeviceError& e) {
      std::fprintf(io.err, "digtally report: %s\n", device_error_text(e).c_str());
      return DeviceErrorChoice::Abort;
    });
    return sink.begin() && sink.write(bytes) && sink.end() ? kDone : kStoreFailed;
  }
  return to_output(r.output, "report", io.out, io.err, [&](std::FILE* out) {
    // fwrite may only have filled the stream's buffer, so a full disk can show first at the flush.
    // Both have to succeed.
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return wrote && std::fflush(out) == 0 ? kDone : kStoreFailed;
  });
}

}  // namespace

// Builds the whole page in memory before it turns to the output, so a failed read, an empty list
// or a failed PDF ends the run before write_out.
int run_findspot_report(AppContext& ctx, const SpotRequest& r, const Streams& io) {
  if (const int code = open_shared(ctx, ctx.FINDS, false); code != kOk) {
    report_store_error(io.err, "report", ctx.FINDS, code);
    return kStoreFailed;
  }
  std::vector<SpotFind> finds;
  if (const int code = read_finds(ctx, r, finds); code != kOk) {
    std::fprintf(io.err, "digtally report: Cannot Read %s - Error: %s\n", ctx.FINDS.name().c_str(),
                 ctx.store.error().c_str());
    return kStoreFailed;
  }
  if (finds.empty()) {
    if (r.location.empty()) {
      std::fputs("digtally report: no finds to label\n", io.err);
    } else {
      std::fprintf(io.err, "digtally report: no finds at %s\n", r.location.c_str());
    }
    return kRefused;
  }
  std::string bytes, why;
  if (r.labels) {
    const auto labels = bag_labels(finds);
    bytes = r.format == PrintFormat::Pdf ? labels_pdf(labels, "Find labels", r.paper, why) : labels_text(labels);
  } else {
    // The name as the finds spell it, not as it was typed.
    const FindspotSheet sheet = findspot_sheet(finds, finds.front().location, ctx.style);
    bytes = r.format == PrintFormat::Pdf ? findspot_pdf(sheet, r.paper, why) : findspot_text(sheet);
  }
  // Only the PDF makers are given `why`; for the text forms it stays empty.
  if (!why.empty()) {
    std::fprintf(io.err, "digtally report: %s\n", why.c_str());
    return kStoreFailed;
  }
  return write_out(bytes, r, io);
}

}  // namespace dt::cli
