#include "cli/search_command.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "cli/columns.h"
#include "cli/export.h"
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
void one_line(std::string_view notes, std::string& out) {
  out.clear();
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
}

// Code page 437 text onto the block as UTF-8: plain ASCII, nearly all of it, a run at a time.
void put_utf8(std::string& block, std::string_view cp437) {
  for (std::size_t i = 0; i < cp437.size();) {
    std::size_t run = i;
    while (run < cp437.size() && static_cast<unsigned char>(cp437[run]) < 0x80) ++run;
    block.append(cp437, i, run - i);
    if (run == cp437.size()) break;
    append_utf8(block, cp437_to_unicode(static_cast<unsigned char>(cp437[run])));
    i = run + 1;
  }
}

constexpr std::size_t kBlock = 64 * 1024;  // bytes of lines written at once

// One find as the aligned text shows it, onto the block; `notes` is room for its notes.
void put_line(std::string& block, const FinRecord& r, const LocalStyle& style, std::string& notes) {
  const std::size_t start = block.size();
  const std::string date = format_date(r.DATE, style.dates), depth = format_number(r.DEPTH.scaled, 2),
                    value = format_money(r.VALUE.scaled, 8, 4, false, style.money_sign);
  put_utf8(block, date);
  for (const std::string_view part :
       {r.LOCATION.view(), r.FIND.view(), r.DETECTOR.view(), std::string_view(depth), std::string_view(value)}) {
    block += "  ";
    put_utf8(block, part);
  }
  one_line(r.NOTES.view(), notes);
  if (!notes.empty()) block += "  ";
  put_utf8(block, notes);
  // No UTF-8 sequence ends in a blank: the trailing blanks are those of the text.
  while (block.size() > start && block.back() == ' ') block.pop_back();
  block += '\n';
}

}  // namespace

int run_search(const SearchRequest& req, std::FILE* out, std::FILE* err) {
  std::string words;
  for (const std::string& w : req.words) words += (words.empty() ? "" : " ") + w;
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
  ctx.store.set_directory(req.dir);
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
  CsvRecords records(*csv_file("finds"), false);
  if (req.csv) std::fputs(records.header().c_str(), out);
  long found = 0;
  // The matches come in date order: the dates seek, a location is checked on each.
  FindFilter dates = req.filter;
  dates.location.clear();
  FindPass pass(ctx.store, f, ctx.FIN, dates, FIN_BY_DATE);
  Row row;
  std::string block, notes;
  block.reserve(kBlock + 1024);
  while (pass.next()) {
    const FinRecord& r = ctx.FIN;
    if (!req.filter.matches(r)) continue;
    ++found;
    if (req.csv) {
      row_from_buffer(FINDS_DAT, &ctx.FIN, row);
      block += records.line(row);
    } else {
      put_line(block, r, req.style, notes);
    }
    if (block.size() >= kBlock) {
      std::fwrite(block.data(), 1, block.size(), out);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), out);
  if (pass.code() != kOk) {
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
    SearchRequest request;
    FindRange range;
  };
  auto args = std::make_shared<Args>();
  SearchRequest* a = &args->request;
  sub.set_help_flag("--help", "show this help and leave");
  sub.add_option("words", a->words, "the words to look for; \"a phrase\"; -word leaves out")->type_name("WORD");
  sub.add_flag("--csv", a->csv, "CSV as export writes it, instead of aligned text");
  add_find_range(sub, args->range);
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
  return [args, io] {
    const std::optional<FindFilter> filter = read_find_range(args->range, "search", io.err, io.style.dates);
    if (!filter) return 2;
    args->request.filter = *filter;
    args->request.dir = io.data_dir();
    args->request.style = io.style;
    return run_search(args->request, io.out, io.err);
  };
}

}  // namespace dt::cli
