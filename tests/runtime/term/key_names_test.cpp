/*
 * Checks the key-name table from three sides: names against codes in both directions, names
 * against what the decoder makes of raw terminal bytes, and the table's "also" keys against three
 * hand-written documents. Each document has its own line-by-line reader. They all reduce an entry
 * to a key text and an also text, which add_row splits and stores in an AlsoMap. The last test
 * builds the same kind of map from named_keys() and key_also() and compares whole maps. The
 * documents are opened under DIGTALLY_SOURCE_SHARE_DIR when the tests run.
 */
#include "runtime/screen/key_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "runtime/screen/keys.h"
#include "runtime/term/key_decoder.h"

namespace dt {
namespace {

TEST(KeyNames, EveryNamedKeyRoundTrips) {
  for (const auto& k : named_keys()) {
    EXPECT_EQ(parse_key_name(k.name), k.code) << k.name;
    // The way back also keeps codes unique: if two differently named entries shared a code,
    // key_name could return just one of the names and the other entry would fail here.
    EXPECT_EQ(key_name(k.code), k.name);
  }
}

TEST(KeyNames, ParsesFallbacksLettersAndCase) {
  struct Case {
    const char* name;
    std::optional<int> code;
  } const kCases[] = {
      {"Ctrl+Enter", 280},
      {"ctrl+enter", 280},
      {"F2", 280},
      {"Ctrl+J", 280},
      {"F9", 279},
      {"Alt+PgUp", 284},
      {"Alt+PgDn", 288},
      {"Ctrl+P", 592},
      {"ctrl+c", 579},
      {"a", 'a'},
      {"Space", ' '},
      {"Shift+F1", key::ShiftF1},
      {"Ctrl+", std::nullopt},
      {"F12", std::nullopt},
      {"", std::nullopt},
  };
  // Several names may lead to one code, as Ctrl+Enter, F2 and Ctrl+J all give 280. A bare "Ctrl+",
  // an unlisted name and empty text must give nullopt, not some default code.
  for (const auto& c : kCases) EXPECT_EQ(parse_key_name(c.name), c.code) << c.name;
  EXPECT_EQ(key_name(key::CtrlC), "Ctrl+C");
  EXPECT_EQ(key_name(' '), "Space");
}

// The stand-ins the help text promises must be what the decoder makes of those keys.
TEST(KeyNames, FallbacksMatchWhatTheTerminalDecodes) {
  struct Case {
    const char* name;
    std::string bytes;
  } const kCases[] = {
      {"F2", "\x1bOQ"},   {"Ctrl+J", "\n"},   {"F4", "\x1bOS"},          {"F4", "\x1b[14~"},
      {"Ctrl+F", "\x06"}, {"F9", "\x1b[20~"}, {"Alt+PgUp", "\x1b[5;3~"}, {"Alt+PgDn", "\x1b[6;3~"},
  };
  for (const auto& c : kCases) {
    const auto code = parse_key_name(c.name);
    // ASSERT, because the next line dereferences code.
    ASSERT_TRUE(code) << c.name;
    // Comparing with a one-element vector also catches a sequence that is split into Esc and
    // separate letters. F4 is listed twice since both of its byte forms must end in the same code.
    EXPECT_EQ(KeyDecoder::decode_all(c.bytes), std::vector<int>{*code}) << c.name;
  }
  const std::string help = key_fallback_text();
  // The blanks are part of the check: "Ctrl+Enter" plus two and "Ctrl+Esc" plus four both put
  // "also" in the same column.
  EXPECT_NE(help.find("  Ctrl+Enter  also F2, Ctrl+J\n"), std::string::npos) << help;
  EXPECT_NE(help.find("  Ctrl+Esc    also F9\n"), std::string::npos) << help;
}

// --- the texts that repeat the table: README.md, the man page, FIND.HLP's KEYS topic ---------

using AlsoMap = std::map<std::string, std::vector<std::string>>;  // key -> the keys that do its work too

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

// "F2, Ctrl+J", "F2 or Ctrl+J", "Alt+PgUp and Alt+PgDn" -> the names.
std::vector<std::string> names_in(std::string s) {
  // Each separator word becomes ", ", which contains neither word, so the inner loop ends. "F2, or
  // Ctrl+J" turns into "F2,, Ctrl+J", and the empty piece between the commas is dropped below.
  for (const char* sep : {" or ", " and "})
    for (size_t at; (at = s.find(sep)) != std::string::npos;) s.replace(at, std::string(sep).size(), ", ");
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t comma = s.find(',', from);
    const std::string one = trim(s.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (!one.empty()) out.push_back(one);
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

// "Ctrl+PgUp, Ctrl+PgDn" with "Alt+PgUp, Alt+PgDn": each key its own; one key takes them all.
void add_row(AlsoMap& map, const std::string& where, const std::string& keys, const std::string& also) {
  const auto k = names_in(keys);
  const auto a = names_in(also);
  if (a.empty()) return;
  if (k.size() == 1) {
    map[k[0]] = a;
  } else if (k.size() == a.size()) {
    for (size_t i = 0; i < k.size(); ++i) map[k[i]] = {a[i]};
  } else {
    ADD_FAILURE() << where << ": cannot pair \"" << keys << "\" with \"" << also << "\"";
  }
}

std::string doc(const char* name) { return std::string(DIGTALLY_SOURCE_SHARE_DIR) + "/" + name; }

// The table "| key | what it does | also |".
AlsoMap readme_also() {
  AlsoMap map;
  std::ifstream in(doc("../README.md"));
  EXPECT_TRUE(in) << "README.md";
  bool in_table = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| key | what it does | also |", 0) == 0) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    // The table ends at the first line that does not start with a bar, so later tables in the file
    // are not read.
    if (line.empty() || line[0] != '|') break;
    std::vector<std::string> cols;
    // Starting at 1 skips the leading bar. A column counts only once its closing bar is found.
    for (size_t from = 1, bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
      cols.push_back(trim(line.substr(from, bar - from)));
    if (cols.size() == 3 && cols[0].find("---") == std::string::npos) add_row(map, "README.md", cols[0], cols[2]);
  }
  EXPECT_TRUE(in_table) << "README.md has no key table";
  return map;
}

// In .SH KEYS: ".TP", ".B keys", the description, "Also", then ".B"/".BR" names.
AlsoMap man_also() {
  AlsoMap map;
  std::ifstream in(doc("digtally.1"));
  EXPECT_TRUE(in) << "digtally.1";
  bool in_keys = false;
  std::string keys, also;
  bool in_also = false, want_keys = false;
  // An entry's end shows only when the next macro arrives, so keys and also are collected across
  // lines and stored here.
  auto flush = [&] {
    if (!keys.empty() && !also.empty()) add_row(map, "digtally.1", keys, also);
    keys.clear();
    also.clear();
    in_also = false;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH", 0) == 0) {
      // Must come before the break, or the last entry of KEYS would be lost when the next section
      // starts.
      flush();
      if (in_keys) break;
      in_keys = line == ".SH KEYS";
      continue;
    }
    if (!in_keys) continue;
    if (line.rfind(".TP", 0) == 0 || line.rfind(".PP", 0) == 0) {
      flush();
      want_keys = line.rfind(".TP", 0) == 0;
    } else if (want_keys) {
      // Drops the macro name: ".B Ctrl+Enter" gives "Ctrl+Enter". Without a blank, npos + 1 wraps
      // to 0 and the whole line is kept.
      keys = line.substr(line.find(' ') + 1);
      want_keys = false;
    } else if (line == "Also") {
      in_also = true;
    } else if (in_also) {
      // Plain lines get blanks around them so that names_in sees a separator: ".B F2", "or", ".B
      // Ctrl+J" join to "F2 or Ctrl+J".
      also += (line.rfind(".B", 0) == 0 ? line.substr(line.find(' ') + 1) : " " + line + " ");
    }
  }
  EXPECT_TRUE(in_keys) << "digtally.1 has no KEYS section";
  return map;
}

// Lines "  Ctrl+Enter   what it does (also F2 or Ctrl+J)" and "  F1 (or Shift+F1)   what".
AlsoMap help_file_also() {
  AlsoMap map;
  std::ifstream in(doc("FIND.HLP"));
  EXPECT_TRUE(in) << "FIND.HLP";
  bool in_keys = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".topic", 0) == 0) {
      if (in_keys) break;
      in_keys = line.rfind(".topic KEYS", 0) == 0;
      continue;
    }
    if (!in_keys) continue;
    size_t open = line.find("(also ");
    // Length of the opening text to skip: 6 for "(also ", 4 for "(or ".
    size_t word = 6;
    if (open == std::string::npos) {
      open = line.find("(or ");
      word = 4;
    }
    if (open == std::string::npos) continue;
    const size_t close = line.find(')', open);
    const std::string also = line.substr(open + word, close - open - word);
    // The search starts behind the two-blank indent, so the next double blank is the end of the
    // key column. For "  F1 (or Shift+F1)   what" this keeps "  F1 (or Shift+F1)", and the next
    // line cuts it to "  F1".
    std::string keys = line.substr(0, line.find("  ", 2));
    if (const size_t p = keys.find(" ("); p != std::string::npos) keys.resize(p);
    add_row(map, "FIND.HLP", keys, also);
  }
  EXPECT_TRUE(in_keys) << "FIND.HLP has no KEYS topic";
  return map;
}

TEST(KeyNames, TheTextsSayWhatTheTableSays) {
  AlsoMap table;
  for (const auto& k : named_keys()) {
    std::vector<std::string> also;
    for (std::string_view a : key_also(k)) also.emplace_back(a);
    if (!also.empty()) table[std::string(k.name)] = also;
  }
  // Without this, an empty table would match documents from which nothing was read.
  ASSERT_FALSE(table.empty());
  const std::pair<const char*, AlsoMap> kTexts[] = {
      {"README.md", readme_also()}, {"digtally.1", man_also()}, {"FIND.HLP", help_file_also()}};
  for (const auto& [name, text] : kTexts) EXPECT_EQ(text, table) << name;
  // --help is written from the table.
  const std::string help = key_help_text();
  for (const auto& [key, also] : table) EXPECT_NE(help.find("  " + key), std::string::npos) << key;
}

}  // namespace
}  // namespace dt
