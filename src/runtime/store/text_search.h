#pragma once
// Words of a record's texts, and a search over them, the same on both engines. A word is a run
// of letters and digits, folded to lower case without accents ("Café" -> "cafe"; "Æ" stays one
// letter, "æ"). SQLite's FTS5 tokenizer (unicode61, diacritics removed) splits the stored text
// this very way, which a test holds it to; PostgreSQL is handed the words the program split.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dt {

// The folded word characters of one code page 437 byte as UTF-8, or empty for a separator.
std::string_view folded_char(unsigned char c);
// The words of a code page 437 text, in order, folded (UTF-8).
std::vector<std::string> text_words(std::string_view cp437);

// One thing a search asks for: a word, or a phrase of words in a row; every word matches at
// the start of a word of the text. Excluded: no find that has it is listed.
struct TextTerm {
  std::vector<std::string> words;
  bool exclude = false;
};

struct TextQuery {
  std::string typed;  // as the user gave it (code page 437)
  std::vector<TextTerm> terms;
};

enum class QueryProblem { None, NoWords, OnlyExclusions, TooManyWords };

// Each word costs the engines a pass over the finds that have it (for a short word, of every
// word it starts): a search asks for at most this many, phrases' words included.
constexpr std::size_t kMaxQueryWords = 16;

// Words separated by blanks; "quoted words" are a phrase, as are words joined without a blank
// ("old-mill"); a leading "-" leaves the word or phrase out. A word or phrase given again is
// asked for once.
QueryProblem parse_query(std::string_view cp437, TextQuery& out);

// The query in FTS5's MATCH syntax: "merc"* AND ("old"* + "mill"*) NOT "ring"*
std::string fts5_match(const TextQuery& q);
// The query as a PostgreSQL tsquery: 'merc':* & ('old':* <-> 'mill':*) & !'ring':*
std::string pg_tsquery(const TextQuery& q);
// A tsvector literal of the words of the texts, positions counted on across them with one
// left out between two texts, so a phrase never spans two fields (as in FTS5's columns).
std::string pg_tsvector(std::span<const std::string> cp437_texts);

}  // namespace dt
