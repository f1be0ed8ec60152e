#pragma once
// F7: the photos of a find. A strip of thumbnails with captions, ten to a page; Ins adds a
// photo from a file, Del removes the highlighted one after a question, E edits its caption,
// Enter shows it large, and Enter there opens the original in the desktop's viewer.
#include <span>

#include "data/app_context.h"
#include "engine/key_table.h"

namespace dt {

// The photos of the find in FINDS' buffer, current in the file.
void run_photo_window(AppContext& ctx);

// The window's keys, for the help pages.
std::span<const KeyDoc> photo_keys();

}  // namespace dt
