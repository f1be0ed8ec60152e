#include "engine/undo.h"

#include <string>
#include <vector>

#include "data/app_context.h"
#include "data/field_text.h"
#include "engine/form.h"
#include "engine/wait_hooks.h"
#include "runtime/screen/stop.h"
#include "runtime/store/record_file.h"

namespace dt {
namespace {

// A stored NUL reads back as a space: compare records as the store keeps them.
Row as_stored(Row row) {
  for (FieldValue& v : row)
    for (char& c : v.text)
      if (c == '\0') c = ' ';
  return row;
}

// The waits run on this station's clock and keys, with the bottom-row notice.
class WaitScope {
 public:
  explicit WaitScope(AppContext& ctx) : store_(ctx.store), before_(ctx.store.wait_hooks()) {
    store_.set_wait_hooks(screen_wait_hooks(*ctx.screen));
  }
  ~WaitScope() { store_.set_wait_hooks(before_); }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  Store& store_;
  WaitHooks before_;
};

std::string file_label(const FileDef& def) {
  std::string s = def.name;
  if (const auto dot = s.find('.'); dot != std::string::npos) s.resize(dot);
  return s;
}

// Takes back an add (a delete) or a change (the old record put again) when the record is
// still as that write left it; false when it is not, which is said or shown as a stop.
bool take_back(AppContext& ctx, RecordFile& file, UndoEntry& entry, const HistoryRow& h, UndoDone& done, int& action) {
  Screen& screen = *ctx.screen;
  const FileDef& def = file.def();
  void* buffer = file.buffer();
  const int c = held_read(ctx.store, file, static_cast<long>(h.recno));
  // A record another station changed or deleted since stays as it is; the write is taken
  // off the list, so the next Ctrl+Z goes on to the one before.
  if (c == kRecordNotFound) {
    entry.undone = true;
    screen.refuse(std::string(kNotUndone));
    return false;
  }
  if (c != kOk) {
    const std::string error = ctx.store.error();
    file.release();
    if (ended_waiting(c)) screen.refuse(error);
    else stop(screen, store_error_message(error, h.op == HistoryOp::Add ? 3 : 2, file_label(def)));
    return false;
  }
  if (as_stored(row_from_buffer(def, buffer)) != as_stored(*h.after)) {
    file.release();
    entry.undone = true;
    screen.refuse(std::string(kNotUndone));
    return false;
  }
  if (h.op == HistoryOp::Add) {
    action = 3;
    done.where = *h.after;
    file.del();
  } else {
    action = 2;
    done.where = *h.before;
    row_to_buffer(def, *h.before, buffer);
    file.put();
    done.recno = file.pointer();
  }
  return true;
}

}  // namespace

std::optional<UndoDone> undo_last_write(AppContext& ctx, RecordFile& file) {
  Screen& screen = *ctx.screen;
  const WaitScope waits(ctx);
  UndoEntry* entry = ctx.undo.latest(file);
  if (!entry) {
    screen.refuse(std::string(kNothingToUndo));
    return std::nullopt;
  }
  // The write as its history row has it; a row pruned meanwhile leaves nothing to undo.
  std::vector<HistoryRow> found;
  HistoryQuery q;
  q.before_id = entry->history_id + 1;
  q.limit = 1;
  if (file.history(q, found) != kOk || found.empty() || found[0].id != entry->history_id) {
    entry->undone = true;
    screen.refuse(std::string(kNothingToUndo));
    return std::nullopt;
  }
  const HistoryRow& h = found[0];
  const FileDef& def = file.def();
  void* buffer = file.buffer();
  UndoList::Pause pause(ctx.undo);
  UndoDone done{h.op, 0, {}};
  int action = 1;  // the write the undo makes, as a form's action code
  if (h.op == HistoryOp::Add || h.op == HistoryOp::Change) {
    if (!take_back(ctx, file, *entry, h, done, action)) return std::nullopt;
  } else {
    // A deleted record comes back under the number ADD gives it: its own when that is the
    // first free one, a new one when another record has taken its slot.
    done.where = *h.before;
    row_to_buffer(def, *h.before, buffer);
    file.add();
    done.recno = file.pointer();
  }
  const int c = ctx.store.errorcode();
  if (c != kOk) {
    const std::string error = ctx.store.error();
    if (action != 1) file.release();
    if (c == kDuplicateKey || ended_waiting(c)) screen.refuse(error);
    else stop(screen, store_error_message(error, action, file_label(def)));
    return std::nullopt;
  }
  entry->undone = true;
  std::string said = "Undone: " + std::string(history_op_name(h.op)) + " of " + record_noun(def);
  const std::string words = record_words(def, done.where, ctx.style);
  if (!words.empty()) said += " " + words;
  if (said.size() > 80) said.resize(80);
  screen.say(said);
  return done;
}

}  // namespace dt
