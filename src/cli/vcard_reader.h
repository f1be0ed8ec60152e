#pragma once
// A streaming vCard reader (versions 2.1, 3.0 and 4.0): content lines unfolded, split into
// group, name, parameters and value by the RFCs' grammar, quoted-printable values decoded and
// their charset turned into UTF-8. One card at a time is held, so a file of any size reads in
// little memory.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dt::cli {

struct VcardParam {
  std::string name;                 // upper case; a 2.1 bare value ("HOME") has the name TYPE
  std::vector<std::string> values;  // quotes taken off
};

struct VcardProperty {
  std::string group;  // before the dot, as written
  std::string name;   // upper case
  std::vector<VcardParam> params;
  std::string value;  // UTF-8 (quoted-printable and charsets undone), escapes still in
  long line = 0;      // where the property starts in the file

  // Whether a parameter of that name has that value (both compared without letter case); a
  // TYPE value list "HOME,VOICE" counts each value.
  bool has(std::string_view param, std::string_view value) const;
  bool preferred() const;  // TYPE=PREF (2.1, 3.0) or PREF=1 (4.0)
};

struct VcardCard {
  long number = 0;  // 1 for the first card of the file
  long line = 0;    // of its BEGIN
  std::string version;
  std::vector<VcardProperty> properties;
};

struct VcardError {
  long card;  // 0 when outside any card
  long line;
  std::string what;
};

// Reads every card of `in`; `on_card` returns false to stop. A line that is not a content
// line, a card without END, an unknown VERSION or charset, or a read error ends it.
std::optional<VcardError> read_vcards(std::FILE* in, const std::function<bool(const VcardCard&)>& on_card);

// A value's components split at unescaped `sep` (';' for the parts of N and ADR, ',' for a
// list) with the escapes undone (\n \N \\ \, \; and, in 2.1, only \;).
std::vector<std::string> vcard_components(std::string_view value, char sep, bool v21);
// A whole text value with its escapes undone.
std::string vcard_text(std::string_view value, bool v21);

}  // namespace dt::cli
