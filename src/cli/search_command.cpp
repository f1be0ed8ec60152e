#include "cli/search_command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "data/app_context.h"
#include "data/layouts.h"
#include "runtime/store/backend.h"
#include "runtime/store/text_search.h"
#include "runtime/value/cp437.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/shown_text.h"
#include "runtime/value/trim.h"

namespace dt::cli {
namespace {

// The note box's lines as one line of text.
std::string one_line(const std::string& notes) {
  std::string out;
  bool blank = false;
  for (char c : notes) {
    if (c == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string iso_date(std::int32_t day) {
  if (day == 0) return "";
  const CivilDate d = civil_from_day(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string cents_text(std::int64_t cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "",
                static_cast<long long>((cents < 0 ? -cents : cents) / 100),
                static_cast<long long>((cents < 0 ? -cents : cents) % 100));
  return buf;
}

}  // namespace

int run_search(const std::vector<std::string>& words_given, bool csv, std::FILE* out, std::FILE* err,
               const LocalStyle& style) {
  std::string words;
  for (const std::string& w : words_given) words += (words.empty() ? "" : " ") + w;
  TextQuery q;
  switch (parse_query(utf8_to_cp437(words), q)) {
    case QueryProblem::NoWords:
      print_messagef(err, "digtally search: no words to look for in '%s'", words.c_str());
      return 1;
    case QueryProblem::OnlyExclusions:
      print_messagef(err, "digtally search: add a word to look for: words with - only leave out");
      return 1;
    case QueryProblem::TooManyWords:
      print_messagef(err, "digtally search: too many words: at most %zu to look for", kMaxQueryWords);
      return 1;
    case QueryProblem::None: break;
  }
  AppContext ctx;
  ctx.store.set_backend(make_backend_from_env());
  RecordFile& f = ctx.FINDS;
  f.share();
  if (ctx.store.errorcode() == kKeyFileRebuild) {
    // A file made before the text index (or with it damaged): made now, as the program's
    // start-up would, when no station has the file open.
    f.close();
    f.build();
    if (ctx.store.errorcode() == 0) f.share();
  }
  if (ctx.store.errorcode() == 0) f.search(&q);
  if (ctx.store.errorcode() != 0) {
    print_messagef(err, "digtally search: %s: %s", f.name().c_str(), ctx.store.error().c_str());
    return 3;
  }
  if (csv) std::fputs("date,location,item,detector,depth,value,notes\n", out);
  long found = 0;
  f.set(FIN_BY_DATE);
  for (f.next(); ctx.store.errorcode() == 0; f.next()) {
    ++found;
    const FinRecord& r = ctx.FIN;
    const std::string notes = one_line(r.NOTES.str());
    if (csv) {
      std::fprintf(out, "%s,%s,%s,%s,%lld,%s,%s\n", iso_date(r.DATE).c_str(),
                   csv_field(cp437_to_utf8(trim_right(r.LOCATION.view()))).c_str(),
                   csv_field(cp437_to_utf8(trim_right(r.FIND.view()))).c_str(),
                   csv_field(cp437_to_utf8(trim_right(r.DETECTOR.view()))).c_str(),
                   static_cast<long long>(r.DEPTH.scaled), cents_text(r.VALUE.scaled).c_str(),
                   csv_field(cp437_to_utf8(notes)).c_str());
    } else {
      std::string line = format_date(r.DATE, style.day_first) + "  " + r.LOCATION.str() + "  " + r.FIND.str() + "  " +
                         r.DETECTOR.str() + "  " + format_number(r.DEPTH.scaled, 2) + "  " +
                         format_money(r.VALUE.scaled, 8, 4, false, style.money_sign);
      if (!notes.empty()) line += "  " + notes;
      std::fprintf(out, "%s\n", cp437_to_utf8(trim_right(line)).c_str());
    }
  }
  if (ctx.store.errorcode() != kRecordNotAvailable) {
    print_messagef(err, "digtally search: %s: %s", f.name().c_str(), ctx.store.error().c_str());
    return 3;
  }
  if (found == 0) print_messagef(err, "Nothing found for %s", words.c_str());
  return found > 0 ? 0 : 1;
}

// "-word" leaves a word out, so a word may look like an option: the ones CLI11 does not know
// come back as extras and go to the search with the others. Only --help is help, so "-hoard"
// stays a word.
Action define_search(CLI::App& sub, const Streams& io) {
  struct Args {
    std::vector<std::string> words;
    bool csv = false;
  };
  auto a = std::make_shared<Args>();
  sub.set_help_flag("--help", "show this help and leave");
  sub.add_option("words", a->words, "the words to look for; \"a phrase\"; -word leaves out")->type_name("WORD");
  sub.add_flag("--csv", a->csv, "CSV instead of aligned text");
  sub.allow_extras();
  CLI::App* app = &sub;
  sub.callback([a, app] {
    for (const std::string& w : app->remaining()) {
      if (w == "--") continue;  // the words after it came as words already
      if (w == "-h") throw CLI::CallForHelp();
      if (w.rfind("--", 0) == 0) throw CLI::ExtrasError({w});
      a->words.push_back(w);
    }
    if (a->words.empty()) throw CLI::RequiredError("words");
  });
  return [a, io] { return run_search(a->words, a->csv, io.out, io.err, io.style); };
}

}  // namespace dt::cli
