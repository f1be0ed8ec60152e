#include "engine/search.h"

#include <string>

#include "data/app_context.h"
#include "engine/browse.h"
#include "engine/read_fault.h"
#include "runtime/screen/screen.h"
#include "runtime/store/record_file.h"
#include "runtime/store/text_search.h"

namespace dt {
namespace {

constexpr int kWordsWidth = 56;
constexpr int kMessageWidth = 66;

// Fields: 1 the entry guard (Esc there leaves), 2 the words.
constexpr Element kBoxEls[] = {
    box(1, 1, 5, 70, Line::Double),
    text(1, 30, " Search "),
    guard(2, 3),
    text(2, 3, "Words:"),
    entry(2, 11, pic_text(kWordsWidth)),
    display(3, 3, pic_text(kMessageWidth), 0x1E),
    text(4, 3, "ENTER").for_key(key::Enter),
    text(4, 8, " to Search", 0x1B).for_key(key::Enter),
    text(4, 22, "ESC").for_key(key::Esc),
    text(4, 25, " to Go Back", 0x1B).for_key(key::Esc),
    text(4, 40, "\"a phrase\"  -leave out", 0x1B),
};
constexpr ScreenDef kBox = window(5, 70, 0x1F, kBoxEls).at(10, 6).with_help("SEARCH");

}  // namespace

void run_search(AppContext& ctx, const SearchDef& def) {
  RecordFile& file = ctx.*def.file;
  const std::int16_t saved = ctx.ACTION_CODE;
  FixedString<kWordsWidth> words;
  FixedString<kMessageWidth> message;
  Window w = ctx.screen->open(kBox, {var(words), var(message)});
  auto say = [&](const std::string& m) {
    message = m.size() > kMessageWidth ? m.substr(0, kMessageWidth - 3) + "..." : m;
    w.show(message);
    w.select(2);
  };
  for (;;) {
    ctx.ACTION_CODE = saved;
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    ctx.store.end_reads();
    w.accept();
    const int k = w.keycode();
    if (k == key::CtrlEsc) break;
    if (w.field() == 1) {
      if (k == key::Esc) break;
      continue;
    }
    TextQuery q;
    switch (parse_query(words.trimmed(), q)) {
      case QueryProblem::NoWords: say("Type the words to look for"); continue;
      case QueryProblem::OnlyExclusions: say("Add a word to look for: words with - only leave out"); continue;
      case QueryProblem::TooManyWords:
        say("Too many words: at most " + std::to_string(kMaxQueryWords) + " to look for");
        continue;
      case QueryProblem::None: break;
    }
    file.search(&q);
    if (ctx.store.errorcode() == 0) {
      file.set(*def.key);
      file.next();
    }
    if (ctx.store.errorcode() != 0) {
      const bool failed = read_failed(ctx.store);
      file.search(nullptr);
      if (failed) {
        stop_on_read_fault(ctx);
        say("");
      } else {
        say("Nothing found for " + words.trimmed());
      }
      continue;
    }
    say("");
    // The list opens at its first entry: no record current, the lowest key value.
    file.clear(ClearMode::Lowest);
    file.get(0L);
    ctx.ACTION_CODE = Action::Lookup;
    run_browse(ctx, *def.results);
    const bool chosen = ctx.ACTION_CODE == Action::Done;
    file.search(nullptr);
    if (chosen) return;  // ACTION_CODE 0, the find in the buffer and current
  }
  ctx.ACTION_CODE = saved;
}

}  // namespace dt
