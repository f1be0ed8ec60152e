#pragma once
// The web map's pictures: each find's first photo as the stored thumbnail (already small and
// stripped of its EXIF, so nothing is decoded and no position leaks), in DIR/thumbs/.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "runtime/store/backend.h"

namespace dt::cli {

using MapThumbnail = std::function<std::string(long record, const std::filesystem::path& dir)>;

// The hook for WebMapOptions::thumbnail on the photos of `data_dir`; empty when the log has
// none (nothing is made). First clears the pictures an earlier page left in
// page_dir/thumbs/, so the folder holds only this page's finds. A picture that cannot be
// read or written is named on err and left out of the page.
MapThumbnail map_thumbnails(Backend& engine, const std::filesystem::path& data_dir,
                            const std::filesystem::path& page_dir, std::FILE* err);

}  // namespace dt::cli
