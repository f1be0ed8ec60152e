#pragma once
// The words of the key tables as the help file's key pages and the README's key table.
// digtally_keydoc writes them into share/FIND.HLP and README.md between their markers;
// a test fails when the files say something else than the tables.
#include <optional>
#include <string>
#include <string_view>

namespace dt {

// Help lines "  Ctrl+Enter  change the highlighted entry (also F2, Ctrl+J)" of one room
// ("browse", "tally", "form", "menu", "screen"), or the KEYS topic with every room ("keys").
std::optional<std::string> help_key_page(std::string_view room);
// The README's "| key | what it does | also |" table, one row per key.
std::string readme_key_table();

// `text` with every generated block put back from the tables: in a help file the lines
// between "; keys ROOM" and "; end keys", in the README those between "<!-- keys -->" and
// "<!-- end keys -->". An unknown room or a block without its end is left as it is.
std::string rewrite_help_file(std::string_view text);
std::string rewrite_readme(std::string_view text);

}  // namespace dt
