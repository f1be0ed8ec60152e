#pragma once
// Ctrl+Z in a browse: takes back this run's most recent write to the browse's file that is
// not undone yet, as a write of its own through the same store protocol as a form (the
// record re-read under a hold; a record another station changed or deleted since is left
// alone). The bottom row says what happened.
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/store/history.h"

namespace dt {

struct AppContext;
class RecordFile;

inline constexpr std::string_view kNothingToUndo = "Nothing to undo";
inline constexpr std::string_view kNotUndone = "CHANGED BY ANOTHER STATION: not undone";

struct UndoDone {
  HistoryOp undone;  // the operation taken back
  long recno = 0;    // the record the undo wrote (0 for an undone add)
  Row where;         // the record as it was written or removed: where the bar goes
};

// nullopt when nothing was written (nothing to undo, refused, or a store error that was shown).
std::optional<UndoDone> undo_last_write(AppContext& ctx, RecordFile& file);

// Ctrl+Z in a find's photo window: its latest photo-list write of this run not undone yet,
// put back when the list is still as that write left it. False when nothing was written.
bool undo_photo_list(AppContext& ctx, std::int64_t recno);

}  // namespace dt
