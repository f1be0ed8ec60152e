#include "runtime/store/text_search.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

#include "runtime/value/utf8.h"

namespace dt {
namespace {

// Bytes 128..255: what FTS5's unicode61 tokenizer with remove_diacritics 2 makes of each code
// page 437 character; empty for the ones it takes as separators (symbols, box drawing).
// clang-format off
constexpr std::array<std::string_view, 128> kHigh = {
    "c", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "a", "a",                // 80
    "e", "\xC3\xA6", "\xC3\xA6", "o", "o", "o", "u", "u", "y", "o", "u", "", "", "", "", "\xC6\x92",  // 90
    "a", "i", "o", "u", "n", "n", "\xC2\xAA", "\xC2\xBA", "", "", "", "\xC2\xBD", "\xC2\xBC", "", "", "",  // A0
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",                                // B0
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",                                // C0
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",                                // D0
    "\xCE\xB1", "\xC3\x9F", "\xCE\xB3", "\xCF\x80", "\xCF\x83", "\xCF\x83", "\xCE\xBC", "\xCF\x84",  // E0
    "\xCF\x86", "\xCE\xB8", "\xCF\x89", "\xCE\xB4", "", "\xCF\x86", "\xCE\xB5", "",                  // E8
    "", "", "", "", "", "", "", "", "", "", "", "", "\xE2\x81\xBF", "\xC2\xB2", "", "",              // F0
};
// clang-format on

constexpr std::array<char, 128> low_table() {
  // An entry left at 0 marks a separator.
  std::array<char, 128> t{};
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<char>(c);
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<char>(c - 'A' + 'a');
  return t;
}
constexpr std::array<char, 128> kLow = low_table();

// Calls word(text) for each run of word characters in s, folded.
template <class F>
void each_word(std::string_view s, F word) {
  std::string w;
  // Runs one step past the end: the empty view there closes a word that reaches the end of the
  // text.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    const std::string_view f = i < s.size() ? folded_char(static_cast<unsigned char>(s[i])) : std::string_view();
    if (!f.empty()) {
      w += f;
    } else if (!w.empty()) {
      word(std::move(w));
      // A moved-from string has unspecified content, so it is emptied before the next word.
      w.clear();
    }
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view folded_char(unsigned char c) {
  if (c >= 128) return kHigh[c - 128];
  if (!kLow[c]) return {};
  // The view points into a static table, so it stays valid after the call.
  return std::string_view(&kLow[c], 1);
}

std::vector<std::string> text_words(std::string_view cp437) {
  std::vector<std::string> out;
  each_word(cp437, [&](std::string w) { out.push_back(std::move(w)); });
  return out;
}

namespace {

// The word or phrase that starts at s[i] (after blanks), i moved past it.
TextTerm next_term(std::string_view s, std::size_t& i) {
  TextTerm t;
  if (s[i] == '-') {
    t.exclude = true;
    ++i;
  }
  std::size_t end;
  if (i < s.size() && s[i] == '"') {
    ++i;
    end = s.find('"', i);
    if (end == std::string_view::npos) end = s.size();
    t.words = text_words(s.substr(i, end - i));
    i = end < s.size() ? end + 1 : end;
  } else {
    end = i;
    while (end < s.size() && !is_blank(s[end])) ++end;
    t.words = text_words(s.substr(i, end - i));
    i = end;
  }
  return t;
}

}  // namespace

QueryProblem parse_query(std::string_view s, TextQuery& out) {
  out = TextQuery{};
  out.typed = std::string(s);
  std::size_t i = 0, words = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    if (i >= s.size()) break;
    TextTerm t = next_term(s, i);
    const bool again = std::any_of(out.terms.begin(), out.terms.end(),
                                   [&](const TextTerm& o) { return o.exclude == t.exclude && o.words == t.words; });
    if (!t.words.empty() && !again) {
      words += t.words.size();
      out.terms.push_back(std::move(t));
    }
  }
  if (out.terms.empty()) return QueryProblem::NoWords;
  if (words > kMaxQueryWords) return QueryProblem::TooManyWords;
  for (const TextTerm& t : out.terms)
    if (!t.exclude) return QueryProblem::None;
  return QueryProblem::OnlyExclusions;
}

std::string fts5_match(const TextQuery& q) {
  auto term = [](const TextTerm& t) {
    std::string s;
    // Words hold only letters and digits, so nothing inside the quotes needs escaping.
    for (const std::string& w : t.words) s += (s.empty() ? "\"" : " + \"") + w + "\"*";
    return t.words.size() > 1 ? "(" + s + ")" : s;
  };
  std::string s;
  for (const TextTerm& t : q.terms)
    if (!t.exclude) s += (s.empty() ? "" : " AND ") + term(t);
  // Exclusions follow all the wanted terms because NOT is a binary operator in FTS5.
  for (const TextTerm& t : q.terms)
    if (t.exclude) s += " NOT " + term(t);
  return s;
}

// PostgreSQL keeps a word of at most 2047 bytes: a longer one is kept (and sought) by its
// start, which a prefix search finds all the same.
static std::string pg_word(const std::string& w) {
  constexpr std::size_t kMax = 2000;
  if (w.size() <= kMax) return w;
  std::size_t n = kMax;
  while (n > 0 && is_utf8_continuation(static_cast<unsigned char>(w[n]))) --n;  // a whole character
  return w.substr(0, n);
}

std::string pg_tsquery(const TextQuery& q) {
  auto term = [](const TextTerm& t) {
    std::string s;
    for (const std::string& w : t.words) s += (s.empty() ? "'" : " <-> '") + pg_word(w) + "':*";
    return t.words.size() > 1 ? "(" + s + ")" : s;
  };
  std::string s;
  // "!" applies to what directly follows it, so term() puts a phrase in parentheses.
  for (const TextTerm& t : q.terms) s += (s.empty() ? "" : " & ") + std::string(t.exclude ? "!" : "") + term(t);
  return s;
}

std::string pg_tsvector(std::span<const std::string> texts) {
  std::map<std::string, std::string> positions;  // word -> "1,5"
  int pos = 0;
  for (const std::string& text : texts) {
    each_word(text, [&](std::string w) {
      // PostgreSQL keeps positions up to 16383; later ones count as that (no phrase there).
      ++pos;
      std::string& p = positions[pg_word(w)];
      if (!p.empty()) p += ',';
      p += std::to_string(pos < 16383 ? pos : 16383);
    });
    ++pos;
  }
  std::string s;
  for (const auto& [w, p] : positions) s += (s.empty() ? "'" : " '") + w + "':" + p;
  return s;
}

}  // namespace dt
