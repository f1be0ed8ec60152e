#pragma once
// A file shown in the desktop's viewer, the program going on meanwhile.
#include <string>
#include <string_view>

namespace dt::desktop {

// Writes `bytes` to a private copy (mode 0600, named with `extension` such as ".jpg" so the
// viewer knows its kind) and opens it with DIGTALLY_VIEWER (a command line; the file is added
// as its last argument) or else xdg-open, in a session of its own with no terminal. The copy
// is removed when the viewer ends, or, where the command only hands the file on and returns
// at once (xdg-open does), when this program ends. Returns at once: empty, or why it could
// not (the copy could not be written, no viewer could be started).
std::string open_in_viewer(std::string_view bytes, std::string_view extension);

}  // namespace dt::desktop
