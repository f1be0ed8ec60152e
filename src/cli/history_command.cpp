/*
 * Lists the change history of up to six record files as one sequence, newest first. The file words
 * become table entries, and each file that opens becomes a stream that fetches its rows in pages.
 * The main loop looks at the head row of every stream, prints the newest and steps that stream
 * forward, so only one page per file is in memory. A stream that fails simply ends; its code is
 * reported after the rows of the others. The streams point into the AppContext, which must outlive
 * them.
 */
#include "cli/history_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "cli/csv_io.h"
#include "data/app_context.h"
#include "data/field_text.h"
#include "runtime/store/stored_text.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

// A pointer to member lets the table be constant, with no AppContext yet; open_streams() applies
// it to the real one.
struct FileChoice {
  const char* word;  // as typed on the command line
  RecordFile AppContext::*file;
};
// The order matters: kDat in file_named() matches it by index, and with no files named it decides
// which stream wins a tie in time.
constexpr FileChoice kFiles[] = {
    {"finds", &AppContext::FINDS}, {"names", &AppContext::NAME},         {"locations", &AppContext::LOCATION},
    {"items", &AppContext::ITEM},  {"detectors", &AppContext::DETECTOR}, {"depths", &AppContext::DEPTH},
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "finds", "find", "FINDS.DAT": one of the six.
const FileChoice* file_named(const std::string& word) {
  const std::string w = lower(word);
  for (const FileChoice& f : kFiles) {
    const std::string name = f.word;
    // Adding an "s" accepts the singular: "find" becomes "finds" and matches.
    if (w == name || w + "s" == name) return &f;
  }
  static const char* const kDat[] = {"finds.dat", "name.dat", "location.dat", "item.dat", "detector.dat", "depth.dat"};
  for (std::size_t i = 0; i < std::size(kDat); ++i)
    if (w == kDat[i]) return &kFiles[i];
  return nullptr;
}

// The time text the history keeps, from a date in either form.
std::optional<std::string> since_text(const std::string& date) {
  // Today is taken in UTC, as the history's times are, not in the local zone.
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  const std::int32_t today = day_number(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  const auto day = parse_date(date, today, true);
  if (!day || *day == 0) return std::nullopt;
  const CivilDate c = civil_from_day(*day);
  char buf[16];
  // Year first and padded with zeros, so that comparing texts orders them as dates: "2026-09-30"
  // comes before "2026-12-01".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return std::string(buf);
}

std::string utf8(const std::string& cp437) {
  std::string out;
  to_stored(cp437, out);
  return out;
}

// "VALUE $1.25→$2.50; NOTES under the pier→": every changed field, old and new.
std::string changes_text(const FileDef& def, const HistoryRow& h, bool cut) {
  std::string s;
  for (const FieldChange& c : history_changes(def, h)) {
    const FieldDef& f = def.fields[static_cast<std::size_t>(c.field)];
    // A side without a value gives empty text, so a field that had no old value shows nothing
    // before the arrow.
    auto value = [&](const FieldValue* v) {
      if (!v) return std::string();
      std::string t = utf8(field_text(f, *v));
      // A memo of many lines is cut in the aligned listing; CSV keeps it whole.
      if (cut && t.size() > 40) t = t.substr(0, 37) + "...";
      return t;
    };
    if (!s.empty()) s += "; ";
    s += std::string(f.label) + " " + value(c.before) + "\u2192" + value(c.after);
  }
  return s;
}

std::string file_label(const FileDef& def) {
  std::string s = def.name;
  if (const auto dot = s.find('.'); dot != std::string::npos) s.resize(dot);
  return s;
}

// One file's history, read a page at a time, newest first.
struct Stream {
  RecordFile* file = nullptr;
  std::vector<HistoryRow> page;
  std::size_t next = 0;
  HistoryQuery query;
  bool done = false;
  StoreCode code = kOk;

  // Gives the next row without using it up; the caller steps next forward. The pointer holds only
  // until another page is loaded. Null means the end or a failure, and code tells which.
  const HistoryRow* peek() {
    if (next < page.size()) return &page[next];
    if (done) return nullptr;
    code = file->history(query, page);
    next = 0;
    if (code != kOk || page.empty()) {
      done = true;
      page.clear();
      return nullptr;
    }
    // A page shorter than the limit is the last, which saves a query: with a limit of 200, 130
    // rows end the stream, while exactly 200 need one more look. This relies on the limit being
    // above zero.
    if (static_cast<int>(page.size()) < query.limit) done = true;
    // The next page starts before the oldest row of this one, so rows written meanwhile do not
    // shift the paging.
    query.before_id = page.back().id;
    return &page[0];
  }
};

}  // namespace

namespace {

// The files named (all six when none), each once; null for a word that names none.
std::optional<std::vector<const FileChoice*>> chosen_files(const std::vector<std::string>& words, std::FILE* err) {
  std::vector<const FileChoice*> chosen;
  for (const std::string& w : words) {
    const FileChoice* f = file_named(w);
    if (!f) {
      print_messagef(err, "digtally history: unknown file '%s' (finds, names, locations, items, detectors, depths)",
                     w.c_str());
      return std::nullopt;
    }
    // "find finds.dat" names one table entry twice; a second stream for it would list every write
    // twice.
    if (std::find(chosen.begin(), chosen.end(), f) == chosen.end()) chosen.push_back(f);
  }
  if (chosen.empty())
    for (const FileChoice& f : kFiles) chosen.push_back(&f);
  return chosen;
}

// Opens the files shared; a missing file has no history to show, any other failure is told.
std::vector<Stream> open_streams(AppContext& ctx, const std::vector<const FileChoice*>& chosen, bool named,
                                 const HistoryQuery& query, std::FILE* err, int& status) {
  std::vector<Stream> streams;
  for (const FileChoice* c : chosen) {
    RecordFile& f = ctx.*(c->file);
    f.share();
    const int code = ctx.store.errorcode();
    // Of all six a missing one has no history to show; one asked for by name is an error.
    if (code == kFileNotFound && !named) continue;
    // kKeyFileRebuild still gets a stream; if reading its history then fails with that code,
    // run_history() tells how to build it. Other failures set the status, but the remaining files
    // are still listed.
    if (code != kOk && code != kKeyFileRebuild) {
      print_messagef(err, "digtally history: %s: %s", f.name().c_str(), ctx.store.error_for_named_file().c_str());
      status = 3;
      continue;
    }
    Stream s;
    s.file = &f;
    s.query = query;
    streams.push_back(std::move(s));
  }
  return streams;
}

void print_row(const HistoryRow& h, const FileDef& def, bool csv, std::FILE* out) {
  const std::string station = h.station + "/" + h.run;
  if (csv) {
    std::string line;
    // The fields follow the order of the CSV heading in run_history(); change both together. The
    // same holds for the column widths of the aligned form below.
    for (const std::string& field : {h.at, station, std::string(history_op_name(h.op)), file_label(def),
                                     std::to_string(h.recno), changes_text(def, h, false)}) {
      if (!line.empty()) line += ',';
      append_csv_field(line, field);
    }
    line += "\r\n";
    std::fputs(line.c_str(), out);
  } else {
    std::fprintf(out, "%-19s  %-24s  %-6s  %-8s  %7lld  %s\n", h.at.c_str(), station.c_str(), history_op_name(h.op),
                 file_label(def).c_str(), static_cast<long long>(h.recno), changes_text(def, h, true).c_str());
  }
}

// The stream whose next row is the newest of all: each stream is newest first.
Stream* newest(std::vector<Stream>& streams) {
  Stream* best = nullptr;
  for (Stream& s : streams) {
    const HistoryRow* h = s.peek();
    // Times are compared as text. Only a strictly later one replaces the best, so on equal times
    // the stream opened first goes first. Calling peek() again is cheap and gives the same row, as
    // nothing has stepped forward.
    if (h && (!best || h->at > best->peek()->at)) best = &s;
  }
  return best;
}

// CLI11's own PositiveNumber names the range up to the largest double.
CLI::Validator positive_number() {
  return {[](const std::string& text) {
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(text.c_str(), &end, 10);
            // CLI11 takes an empty string as accepted and other text as the error. "12x" fails as
            // strtol stops at the x, an empty word as nothing is read, a number too large through
            // errno, which strtol does not clear itself, and "0" by the range.
            const bool ok = end != text.c_str() && *end == 0 && errno == 0 && n > 0;
            return ok ? std::string() : text + " is not a number of 1 or more";
          },
          ""};
}

}  // namespace

// Returns 0 when rows were listed, 1 when nothing failed but there was nothing to list, 2 for a
// bad argument and 3 when a file could not be read, even if others were listed.
int run_history(const HistoryOptions& o, std::FILE* out, std::FILE* err) {
  HistoryQuery query;
  if (!o.since.empty()) {
    const auto since = since_text(o.since);
    if (!since) {
      print_messagef(err, "digtally history: --since %s is not a date (2026-12-01 or 12/01/26)", o.since.c_str());
      return 2;
    }
    query.since = *since;
  }
  query.station = o.station;
  // The size of a page, not the user's limit, which the loop below counts over all files together.
  query.limit = 200;
  const auto chosen = chosen_files(o.files, err);
  if (!chosen) return 2;

  auto ctx = std::make_unique<AppContext>();
  ctx->store.set_directory(o.dir);
  ctx->store.set_backend(make_backend_from_env());
  int status = 0;
  std::vector<Stream> streams = open_streams(*ctx, *chosen, !o.files.empty(), query, err, status);
  // Reached only when no file was named and all six are missing; a named file that is missing has
  // set the status already.
  if (streams.empty() && status == 0) {
    print_messagef(err, "digtally history: no data files in %s", o.dir.string().c_str());
    return 3;
  }

  if (o.csv) std::fputs("TIME,STATION,OPERATION,FILE,RECORD,CHANGES\r\n", out);
  else
    std::fprintf(out, "%-19s  %-24s  %-6s  %-8s  %7s  %s\n", "TIME (UTC)", "STATION", "OP", "FILE", "RECORD",
                 "CHANGES");
  long shown = 0;
  for (; o.limit <= 0 || shown < o.limit; ++shown) {
    Stream* best = newest(streams);
    if (!best) break;
    print_row(*best->peek(), best->file->def(), o.csv, out);
    // Uses up the printed row; without it the same row would be chosen again.
    ++best->next;
  }
  for (const Stream& s : streams)
    if (s.code != kOk) {
      print_messagef(err, "digtally history: %s: %s", s.file->name().c_str(),
                     s.code == kKeyFileRebuild ? "no history yet: start digtally once to build it"
                                               : store_error_text(s.code, s.file->name()).c_str());
      status = 3;
    }
  return status == 0 && shown == 0 ? 1 : status;
}

Action define_history(CLI::App& sub, const Streams& io) {
  // CLI11 fills the options while parsing, after this function has returned, so the action shares
  // their ownership. The data directory is likewise asked for only when the action runs.
  auto o = std::make_shared<HistoryOptions>();
  sub.add_option("records", o->files, "the files whose history to list (default: all six)")
      ->check(CLI::IsMember(record_file_names()));
  sub.add_option("--since", o->since, "writes from that day on (2026-12-01 or 12/01/26)")->type_name("DATE");
  sub.add_option("--station", o->station, "one station's writes: NAME, or NAME/RUN")->type_name("NAME");
  sub.add_flag("--csv", o->csv, "CSV instead of aligned text");
  sub.add_option("--limit", o->limit, "at most N writes")->check(positive_number())->type_name("N");
  return [o, io] {
    o->dir = io.data_dir();
    return run_history(*o, io.out, io.err);
  };
}

}  // namespace dt::cli
