#pragma once
// The text search of a browse: a one-line box for the words, then the matches in a list run
// by the browse engine (one more BrowseDef). Called like a pick-list: with ACTION_CODE 4; it
// returns 0 with the chosen record in the file's buffer (and current) when the user took one
// with Enter, else 4. Esc in the list goes back to the box with the words kept, Esc in the box
// back to the caller.
namespace dt {

struct AppContext;
class RecordFile;
struct KeyDef;
struct BrowseDef;

struct SearchDef {
  RecordFile AppContext::*file;
  const KeyDef* key;         // the list's key: its first entry decides "nothing found"
  const BrowseDef* results;  // the list, in select mode
};

void run_search(AppContext& ctx, const SearchDef& def);

}  // namespace dt
