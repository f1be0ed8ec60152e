/*
 * Turns vCard text of versions 2.1, 3.0 and 4.0 into cards and gives each to a callback when its
 * END:VCARD arrives. Lines reads physical lines, logical_line joins the folded ones,
 * parse_content_line splits the result, and Cards tracks whether a card is open and collects its
 * decoded properties. The first error ends the reading, but earlier cards have been delivered by
 * then, so a caller that wants all or nothing must hold back its own result. Values keep their
 * backslash escapes until vcard_components or vcard_text is run on them.
 */
#include "cli/vcard_reader.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace dt::cli {
namespace {

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Physical lines (LF or CRLF ended) with their numbers, one looked ahead for unfolding.
class Lines {
 public:
  explicit Lines(std::FILE* in) : in_(in) {}
  ~Lines() { std::free(buf_); }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  // The next physical line, without taking it.
  const std::string* peek() {
    // The pointer is good until the first peek after a take, which overwrites line_; until then
    // repeated peeks give the same line. Once the input has ended, getline is not called again.
    if (!ahead_ && !eof_) {
      const ssize_t n = getline(&buf_, &cap_, in_);
      if (n < 0) {
        eof_ = true;
        failed_ = std::ferror(in_) != 0;
        return nullptr;
      }
      line_.assign(buf_, static_cast<std::size_t>(n));
      // One LF and then one CR are removed; a last line without a line end is taken whole.
      if (!line_.empty() && line_.back() == '\n') line_.pop_back();
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      ahead_ = true;
    }
    return ahead_ ? &line_ : nullptr;
  }
  void take() {
    ahead_ = false;
    // Counted on taking, so a line that was only looked at does not shift the number given in
    // messages.
    ++number_;
  }
  long number() const { return number_; }  // of the line taken last
  bool failed() const { return failed_; }

 private:
  std::FILE* in_;
  char* buf_ = nullptr;
  std::size_t cap_ = 0;
  std::string line_;
  bool ahead_ = false, eof_ = false, failed_ = false;
  long number_ = 0;
};

// The part before the value names quoted-printable (2.1's soft line breaks then continue it).
bool names_quoted_printable(std::string_view line) {
  // Only the text before the first colon is searched, so the same words inside a value do not
  // count.
  return upper(line.substr(0, line.find(':'))).find("QUOTED-PRINTABLE") != std::string::npos;
}

// One content line: the folds (a line that begins with a blank) and quoted-printable soft
// breaks (a line ending in "=") joined. False at the end of the input.
bool logical_line(Lines& lines, std::string& out, long& start) {
  const std::string* first = lines.peek();
  if (!first) return false;
  // A copy, because the next peek reuses the string that first points to.
  out = *first;
  lines.take();
  start = lines.number();
  while (const std::string* next = lines.peek()) {
    if (!next->empty() && (next->front() == ' ' || next->front() == '\t')) {
      // Only the one blank that marks the fold goes: "NOTE:ab" followed by "  cd" gives "NOTE:ab
      // cd".
      out.append(*next, 1);
    } else if (!out.empty() && out.back() == '=' && names_quoted_printable(out)) {
      // The final = only marks the break. Asking for quoted-printable keeps a value that merely
      // ends in =, as base64 can, from swallowing the next line.
      out.pop_back();
      out += *next;
    } else {
      break;
    }
    lines.take();
  }
  return true;
}

// param-value: a quoted string or text up to , ; or :
std::optional<std::string> param_value(std::string_view l, std::size_t& i, std::string& v) {
  v.clear();
  // Between quotes the characters , ; and : are plain text, so "a;b:c" is one value. i is left
  // just after the value, where the caller looks for the next separator.
  if (i < l.size() && l[i] == '"') {
    const std::size_t end = l.find('"', i + 1);
    if (end == std::string_view::npos) return std::string("a parameter's quotes are not closed");
    v.assign(l.substr(i + 1, end - i - 1));
    i = end + 1;
    return std::nullopt;
  }
  while (i < l.size() && l[i] != ',' && l[i] != ';' && l[i] != ':') v += l[i++];
  return std::nullopt;
}

// contentline = [group "."] name *(";" param) ":" value
std::optional<std::string> parse_content_line(std::string_view l, VcardProperty& p) {
  // In item1.TEL;TYPE=HOME:555-1234 the group is item1, the name TEL, the only parameter TYPE with
  // the value HOME, and the value 555-1234.
  std::size_t i = 0;
  auto token = [&] {
    const std::size_t from = i;
    while (i < l.size() && name_char(l[i])) ++i;
    return l.substr(from, i - from);
  };
  std::string_view name = token();
  if (i < l.size() && l[i] == '.' && !name.empty()) {
    p.group.assign(name);
    ++i;
    name = token();
  }
  if (name.empty()) return std::string("not a vCard line (NAME:value)");
  p.name = upper(name);
  while (i < l.size() && l[i] == ';') {
    ++i;
    const std::string_view pname = token();
    if (pname.empty()) return "a parameter of " + p.name + " has no name";
    VcardParam param;
    if (i < l.size() && l[i] == '=') {
      param.name = upper(pname);
      do {
        // Steps over the = the first time and over a comma after that, so TYPE=HOME,VOICE gives
        // two values.
        ++i;
        std::string v;
        if (auto e = param_value(l, i, v)) return e;
        param.values.push_back(std::move(v));
      } while (i < l.size() && l[i] == ',');
    } else {
      param.name = "TYPE";  // 2.1: TEL;HOME;VOICE
      param.values.emplace_back(pname);
    }
    p.params.push_back(std::move(param));
  }
  if (i >= l.size() || l[i] != ':') return std::string("not a vCard line (NAME:value)");
  p.value.assign(l.substr(i + 1));
  return std::nullopt;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string quoted_printable(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // An = without two hex digits behind it is copied as it stands; "=C3=A9" gives the two bytes
    // of é.
    const int hi = v[i] == '=' && i + 2 < v.size() ? hex_digit(v[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_digit(v[i + 2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi << 4 | lo);
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

// Converters by charset name, opened once per read.
class Charsets {
 public:
  Charsets() = default;
  Charsets(const Charsets&) = delete;
  Charsets& operator=(const Charsets&) = delete;
  ~Charsets() {
    for (auto& [name, cd] : open_) iconv_close(cd);
  }
  // To UTF-8; refusal text when the charset is unknown or the bytes are not in it.
  std::optional<std::string> to_utf8(const std::string& charset, std::string& text) {
    const std::string name = upper(charset);
    // ASCII is a subset of UTF-8, so these names need no converter and the text stays as it is.
    if (name == "UTF-8" || name == "US-ASCII" || name == "ASCII") return std::nullopt;
    auto it = open_.find(name);
    if (it == open_.end()) {
      iconv_t cd = iconv_open("UTF-8", name.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1)) return "CHARSET=" + charset + " is not a character set known here";
      it = open_.emplace(name, cd).first;
    }
    // The converter is shared by many values, so it is put back into its initial state in case the
    // last one stopped halfway.
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    // Four bytes out for each byte in, plus 16: a text of 10 bytes gets room for 56, and the
    // unused end is cut off afterwards.
    std::string out(text.size() * 4 + 16, '\0');
    char* inp = text.data();
    std::size_t in_left = text.size();
    char* outp = out.data();
    std::size_t out_left = out.size();
    // The second call, without input, writes out what a stateful charset still holds back. text is
    // replaced only when both calls succeed.
    if (iconv(it->second, &inp, &in_left, &outp, &out_left) == static_cast<std::size_t>(-1) ||
        iconv(it->second, nullptr, nullptr, &outp, &out_left) == static_cast<std::size_t>(-1))
      return "text that is not " + charset;
    out.resize(out.size() - out_left);
    text = std::move(out);
    return std::nullopt;
  }

 private:
  std::map<std::string, iconv_t> open_;
};

const std::string* param(const VcardProperty& p, std::string_view name) {
  for (const VcardParam& q : p.params)
    if (q.name == name && !q.values.empty()) return &q.values.front();
  return nullptr;
}

// Quoted-printable and the charset undone: the value as UTF-8.
std::optional<std::string> decode_value(VcardProperty& p, Charsets& charsets) {
  // 2.1 allows a bare QUOTED-PRINTABLE, which parse_content_line files under TYPE, so both places
  // are checked. This decoding must come before the charset, which describes the bytes it
  // uncovers: =E9 in ISO-8859-1 becomes the byte E9 and then é in UTF-8.
  const std::string* encoding = param(p, "ENCODING");
  if ((encoding && same_text(*encoding, "QUOTED-PRINTABLE")) || p.has("TYPE", "QUOTED-PRINTABLE"))
    p.value = quoted_printable(p.value);
  if (const std::string* charset = param(p, "CHARSET"))
    if (auto e = charsets.to_utf8(*charset, p.value)) return e;
  return std::nullopt;
}

}  // namespace

bool VcardProperty::has(std::string_view name, std::string_view value) const {
  for (const VcardParam& q : params) {
    if (q.name != name) continue;
    for (const std::string& v : q.values) {
      // A value can itself be a list, since param_value keeps a quoted "HOME,PREF" as one value,
      // so each item is compared by itself.
      std::string_view rest = v;
      for (;;) {
        const std::size_t comma = rest.find(',');
        if (same_text(rest.substr(0, comma), value)) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
  }
  return false;
}

bool VcardProperty::preferred() const {
  // PREF=1 is the highest rank in 4.0; a lower one such as PREF=2 does not count as preferred.
  const std::string* pref = param(*this, "PREF");
  return has("TYPE", "PREF") || (pref && *pref == "1");
}

namespace {

// The cards as their content lines come: BEGIN, VERSION, properties, END.
class Cards {
 public:
  explicit Cards(const std::function<bool(const VcardCard&)>& on_card) : on_card_(on_card) {}

  // One content line; `stop` when the caller wants no more cards.
  std::optional<VcardError> take(VcardProperty p, bool& stop) {
    // BEGIN or END with any value other than VCARD is no card border and is kept as an ordinary
    // property of the open card.
    const bool vcard = same_text(p.value, "VCARD");
    if (p.name == "BEGIN" && vcard) {
      if (inside_) return VcardError{card_.number, p.line, "BEGIN:VCARD inside a card (no END:VCARD before it)"};
      card_ = VcardCard{++cards_, p.line, {}, {}};
      inside_ = true;
      return std::nullopt;
    }
    if (!inside_) return VcardError{0, p.line, "text outside a card (BEGIN:VCARD ... END:VCARD)"};
    if (p.name == "END" && vcard) {
      // VERSION may stand anywhere in the card, so its absence is known only here.
      if (card_.version.empty()) return VcardError{card_.number, card_.line, "no VERSION"};
      inside_ = false;
      // The callback sees card_ itself, which the next BEGIN:VCARD overwrites, so a card needed
      // later must be copied.
      stop = !on_card_(card_);
      return std::nullopt;
    }
    if (p.name == "VERSION") {
      if (p.value != "2.1" && p.value != "3.0" && p.value != "4.0")
        return VcardError{card_.number, p.line, "VERSION:" + p.value + " is not one of 2.1, 3.0 and 4.0"};
      card_.version = p.value;
      return std::nullopt;
    }
    if (auto e = decode_value(p, charsets_)) return VcardError{card_.number, p.line, p.name + ": " + *e};
    card_.properties.push_back(std::move(p));
    return std::nullopt;
  }

  // What the end of the input says.
  std::optional<VcardError> end(const Lines& lines) const {
    // A read failure is checked first, or it would be reported as a card without its end.
    if (lines.failed()) return VcardError{current(), lines.number(), std::strerror(errno)};
    if (inside_) return VcardError{card_.number, card_.line, "no END:VCARD"};
    if (cards_ == 0) return VcardError{0, lines.number(), "no cards (BEGIN:VCARD)"};
    return std::nullopt;
  }

  long current() const { return inside_ ? card_.number : 0; }

 private:
  // Held by reference, so the function must outlive this object, as it does in read_vcards.
  const std::function<bool(const VcardCard&)>& on_card_;
  Charsets charsets_;
  VcardCard card_;
  bool inside_ = false;
  long cards_ = 0;
};

}  // namespace

std::optional<VcardError> read_vcards(std::FILE* in, const std::function<bool(const VcardCard&)>& on_card) {
  Lines lines(in);
  Cards cards(on_card);
  std::string text;
  long start = 0;
  while (logical_line(lines, text, start)) {
    // Blank lines are skipped, as parse_content_line would refuse them.
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    VcardProperty p;
    p.line = start;
    if (auto e = parse_content_line(text, p)) return VcardError{cards.current(), start, *e};
    bool stop = false;
    if (auto e = cards.take(std::move(p), stop)) return e;
    // A stop asked for by the callback is not an error, even with input left unread.
    if (stop) return std::nullopt;
  }
  return cards.end(lines);
}

std::vector<std::string> vcard_components(std::string_view value, char sep, bool v21) {
  // There is at least one part even for an empty value, which vcard_text relies on when it takes
  // the front. "Doe;Jane;;;" gives five parts, the last three empty.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char e = value[i + 1];
      // In 2.1 only \; is an escape, so "C:\new" keeps its backslash and the n is read as a plain
      // letter on the next turn. In later versions \n is a line break and any other escaped
      // character stands for itself.
      if (v21 && e != ';') {
        parts.back() += c;
        continue;
      }
      ++i;
      parts.back() += e == 'n' || e == 'N' ? '\n' : e;
    } else if (sep != '\0' && c == sep) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string vcard_text(std::string_view value, bool v21) { return vcard_components(value, '\0', v21).front(); }

}  // namespace dt::cli
