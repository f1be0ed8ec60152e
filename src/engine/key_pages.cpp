#include "engine/key_pages.h"
#include "engine/photo_window.h"

#include <algorithm>
#include <span>
#include <vector>

#include "engine/key_table.h"
#include "runtime/help/help.h"
#include "runtime/screen/key_names.h"
#include "runtime/screen/keys.h"
#include "runtime/value/trim.h"

namespace dt {
namespace {

// Keys the screen itself answers on every room, whatever the room's table says.
constexpr KeyDoc kScreenKeys[] = {
    {key::F1, "help on this screen; Esc closes it"},
    {key::CtrlC, "stop waiting for a record another workstation holds"},
};

struct Room {
  std::string_view name;    // as the markers name it
  std::string_view title;   // the help page's heading
  std::string_view readme;  // the README's word for it
  std::span<const KeyDoc> (*keys)();
};

std::span<const KeyDoc> screen_keys() { return kScreenKeys; }

constexpr Room kRooms[] = {
    {"browse", "In lists", "list", browse_keys},
    {"tally", "In the tally", "tally", tally_keys},
    {"map", "On the map", "map", map_keys},
    {"form", "In forms", "form", form_keys},
    {"findsform", "In the finds form", "finds form", finds_form_keys},
    {"where", "In the Where window", "Where window", where_keys},
    {"menu", "In menus", "menu", menu_keys},
    {"photos", "In the photo window", "photo window", photo_keys},
    {"screen", "On every screen", "any screen", screen_keys},
};

std::string name_of(int code) { return code == kTypingKey ? std::string("typing") : key_name(code); }

// "F2, Ctrl+J" for the README's column; the help text reads "F2 or Ctrl+J".
std::string also_of(int code, std::string_view last_separator = ", ") {
  std::string out;
  for (const KeyName& k : named_keys()) {
    if (k.code != code) continue;
    const std::vector<std::string_view> also = key_also(k);
    for (std::size_t i = 0; i < also.size(); ++i)
      out += std::string(i == 0 ? "" : i + 1 == also.size() ? last_separator : ", ") + std::string(also[i]);
  }
  return out;
}

constexpr std::size_t kNameWidth = 12, kIndent = 2;

// One key's help lines, its words wrapped at blanks to the help window's width.
void add_help_lines(std::string& out, const KeyDoc& k) {
  std::string words(k.what);
  if (const std::string also = also_of(k.key, " or "); !also.empty()) words += " (also " + also + ")";
  std::string line(kIndent, ' ');
  line += name_of(k.key);
  line.resize(kIndent + kNameWidth, ' ');
  const auto width = static_cast<std::size_t>(help::kMaxWidth);
  while (line.size() + words.size() > width) {
    std::size_t cut = words.rfind(' ', width - line.size());
    if (cut == std::string::npos || cut == 0) cut = width - line.size();
    out += line + words.substr(0, cut) + "\n";
    words.erase(0, words[cut] == ' ' ? cut + 1 : cut);
    line.assign(kIndent + kNameWidth, ' ');
  }
  out += line + words + "\n";
}

const Room* find_room(std::string_view name) {
  for (const Room& r : kRooms)
    if (r.name == name) return &r;
  return nullptr;
}

std::string keys_topic() {
  std::string out;
  for (const Room& r : kRooms) {
    if (!out.empty()) out += ".\n";
    out += std::string(r.title) + "\n";
    for (const KeyDoc& k : r.keys()) add_help_lines(out, k);
  }
  return out;
}

// The text with each block between a start line and `end` put back by `body`; the start line
// is `start` followed by the block's name (possibly empty).
template <class Body>
std::string rewrite(std::string_view text, std::string_view start, std::string_view end, Body body) {
  std::string out;
  std::optional<std::string> block;  // the generated text of the block being skipped
  std::string skipped;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
    text.remove_prefix(line.size());
    const std::string_view bare = trim_right(line, "\r\n");
    if (block) {
      skipped += line;
      if (bare == end) {
        out += *block + std::string(line);
        block.reset();
        skipped.clear();
      }
      continue;
    }
    out += line;
    if (bare.substr(0, start.size()) == start) block = body(bare.substr(start.size()));
  }
  return out + skipped;  // a block without its end stays as it was
}

}  // namespace

namespace {

// The keys of every room that its screens' hints do not show.
std::string extra_keys_topic() {
  std::string out;
  for (const Room& r : kRooms) {
    std::string keys;
    for (const KeyDoc& k : r.keys())
      if (!k.hint.empty()) add_help_lines(keys, k);
    if (!keys.empty()) out += std::string(r.title) + "\n" + keys;
  }
  return out;
}

}  // namespace

std::optional<std::string> help_key_page(std::string_view room) {
  if (room == "keys") return keys_topic();
  if (room == "extra") return extra_keys_topic();
  const Room* r = find_room(room);
  if (!r) return std::nullopt;
  std::string out;
  for (const KeyDoc& k : r->keys()) add_help_lines(out, k);
  return out;
}

namespace {

struct ReadmeRow {
  int key;
  std::vector<std::pair<std::string, std::string>> said;  // words, the rooms that say them
};

// Adds what one room says of a key: to the rooms that say the same words, or as words of its own.
void add_said(std::vector<ReadmeRow>& rows, const KeyDoc& k, std::string_view room) {
  auto row = std::find_if(rows.begin(), rows.end(), [&](const ReadmeRow& r) { return r.key == k.key; });
  if (row == rows.end()) row = rows.insert(rows.end(), ReadmeRow{k.key, {}});
  for (auto& [words, rooms] : row->said)
    if (words == k.what) {
      rooms += ", " + std::string(room);
      return;
    }
  row->said.emplace_back(std::string(k.what), std::string(room));
}

}  // namespace

std::string readme_key_table() {
  std::vector<ReadmeRow> rows;
  for (const Room& r : kRooms)
    for (const KeyDoc& k : r.keys()) add_said(rows, k, r.readme);
  std::string out = "| key | what it does | also |\n|---|---|---|\n";
  for (const ReadmeRow& row : rows) {
    std::string what;
    for (const auto& [words, rooms] : row.said) what += (what.empty() ? "" : "; ") + rooms + ": " + words;
    out += "| " + name_of(row.key) + " | " + what + " | " + also_of(row.key) + " |\n";
  }
  return out;
}

std::string rewrite_help_file(std::string_view text) {
  return rewrite(text, "; keys ", "; end keys", [](std::string_view room) { return help_key_page(room); });
}

std::string rewrite_readme(std::string_view text) {
  return rewrite(text, "<!-- keys -->", "<!-- end keys -->",
                 [](std::string_view) { return std::optional<std::string>(readme_key_table()); });
}

}  // namespace dt
