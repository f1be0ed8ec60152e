#pragma once
// Typing into a memo of fixed lines: the words wrap at the last blank that fits, as a word
// processor's do, and a word longer than a line is broken at the line's end.
#include <optional>
#include <string>
#include <string_view>

namespace dt {

struct MemoText {
  std::string text;  // lines x width characters, each line padded with blanks
  int pos = 0;       // the cursor: just after the typed character, wherever it went
};

// `ch` typed at `pos` (inserted, or in place of the character there); none when the memo has
// no room for what the typing pushes on.
std::optional<MemoText> memo_type(std::string_view text, int width, int pos, char ch, bool overwrite);

}  // namespace dt
