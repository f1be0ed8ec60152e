#include "engine/undo.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/app_context.h"
#include "data/field_text.h"
#include "engine/form.h"
#include "engine/wait_hooks.h"
#include "runtime/screen/stop.h"
#include "runtime/store/photo_store.h"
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

std::unique_ptr<PhotoStore> photo_store(AppContext& ctx) {
  return ctx.store.backend().make_photos(ctx.store.directory(), ctx.store.history_config().station);
}

std::string photo_fault(PhotoStore& photos, StoreCode code) {
  const std::string words = photos.take_fault();
  return "The photos: " + store_error_text(code) + (words.empty() ? "" : ": " + words);
}

// The photos of `refs` whose bytes are still stored: a pruned history row lets a repair take
// those no list names.
StoreCode still_stored(PhotoStore& photos, std::vector<PhotoRef>& refs) {
  std::vector<PhotoRef> kept;
  for (const PhotoRef& r : refs) {
    PhotoInfo info;
    const StoreCode code = photos.info(r.photo, info);
    if (code == kOk) kept.push_back(r);
    else if (code != kRecordNotFound) return code;
  }
  refs = std::move(kept);
  return kOk;
}

// Puts a photo-list write's list back when the find's list is still as that write left it.
bool take_back_photos(AppContext& ctx, UndoEntry& entry) {
  Screen& screen = *ctx.screen;
  const std::unique_ptr<PhotoStore> photos = photo_store(ctx);
  if (!photos) {
    entry.undone = true;
    screen.refuse(std::string(kNothingToUndo));
    return false;
  }
  std::vector<PhotoRef> back = entry.before;
  StoreCode code = still_stored(*photos, back);
  if (code == kOk && back.size() != entry.before.size()) {
    entry.undone = true;
    screen.refuse(std::string(kNothingToUndo));
    return false;
  }
  if (code == kOk) code = photos->replace_refs(entry.recno, entry.after, back);
  // Another station changed the list (or deleted the find) since: the write leaves the list.
  if (code == kPhotosChanged || code == kRecordNotFound) {
    entry.undone = true;
    screen.refuse(std::string(kNotUndone));
    return false;
  }
  if (code != kOk) {
    screen.refuse(photo_fault(*photos, code));
    return false;
  }
  entry.undone = true;
  return true;
}

std::string photos_undone(const Row& find, const LocalStyle& style) {
  std::string said = "Undone: photos of " + record_noun(FINDS_DAT);
  const std::string words = record_words(FINDS_DAT, find, style);
  if (!words.empty()) said += " " + words;
  if (said.size() > 80) said.resize(80);
  return said;
}

// A find that comes back from its delete gets the photo list the delete took with it, under
// the number it has now; empty when all went well or it had none.
std::string photos_back(AppContext& ctx, const UndoEntry& entry, std::int64_t old_recno, std::int64_t recno) {
  const std::unique_ptr<PhotoStore> photos = photo_store(ctx);
  if (!photos) return {};
  // The delete's row was written in this run; an older one of the same number is another
  // find's that once had the slot (an hour's slack for a server's clock).
  std::vector<PhotoRef> refs;
  StoreCode code = photos->deleted_refs(old_recno, entry.noted_at - 3600, refs);
  if (code == kOk) code = still_stored(*photos, refs);
  if (code == kOk && !refs.empty()) code = photos->replace_refs(recno, {}, refs);
  if (code == kPhotosChanged) return std::string(kNotUndone);
  return code == kOk ? std::string() : photo_fault(*photos, code);
}

std::optional<UndoDone> undo_photo_write(AppContext& ctx, RecordFile& file, UndoEntry& entry) {
  if (!take_back_photos(ctx, entry)) return std::nullopt;
  UndoDone done{HistoryOp::Change, static_cast<long>(entry.recno), {}};
  file.get(static_cast<long>(entry.recno));
  if (ctx.store.errorcode() == kOk) done.where = row_from_buffer(file.def(), file.buffer());
  ctx.screen->say(photos_undone(done.where, ctx.style));
  return done;
}

}  // namespace

bool undo_photo_list(AppContext& ctx, std::int64_t recno) {
  UndoEntry* entry = ctx.undo.latest_photos(ctx.FINDS, recno);
  if (!entry) {
    ctx.screen->refuse(std::string(kNothingToUndo));
    return false;
  }
  if (!take_back_photos(ctx, *entry)) return false;
  // The find's own buffer may hold a form's edits not stored yet: it is only read.
  ctx.screen->say(photos_undone(row_from_buffer(FINDS_DAT, &ctx.FIN), ctx.style));
  return true;
}

std::optional<UndoDone> undo_last_write(AppContext& ctx, RecordFile& file) {
  Screen& screen = *ctx.screen;
  const WaitScope waits(ctx);
  UndoEntry* entry = ctx.undo.latest(file);
  if (!entry) {
    screen.refuse(std::string(kNothingToUndo));
    return std::nullopt;
  }
  if (entry->photos) return undo_photo_write(ctx, file, *entry);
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
  if (h.op == HistoryOp::Delete && &file == &ctx.FINDS)
    if (const std::string why = photos_back(ctx, *entry, h.recno, done.recno); !why.empty())
      said += "; its photos not back: " + why;
  if (said.size() > 80) said.resize(80);
  screen.say(said);
  return done;
}

}  // namespace dt
