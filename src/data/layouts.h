#pragma once
// The six record files, their fields, memos and keys, as data for the record store.
#include <filesystem>
#include <span>
#include <vector>

#include "runtime/store/layout.h"

namespace dt {

extern const FileDef FINDS_DAT;
extern const FileDef NAME_DAT;
extern const FileDef LOCATION_DAT;
extern const FileDef ITEM_DAT;
extern const FileDef DETECTOR_DAT;
extern const FileDef DEPTH_DAT;

// Every data file, in the order of opening: what a backup or a copy takes.
std::span<const FileDef* const> data_files();

// The photos' file (a store of its own, no record layout): made with the first photo.
extern const FileDef PHOTOS_DAT;
// The six, and PHOTOS.DAT where `dir` has it (or `also` has it): what a backup copies and a
// restore puts back.
std::vector<const FileDef*> data_files_in(const std::filesystem::path& dir, const std::filesystem::path& also = {});

extern const KeyDef FIN_BY_DATE;
extern const KeyDef FIN_BY_LOCATION;
extern const KeyDef FIN_BY_FIND;
extern const KeyDef FIN_BY_DETECTOR;
extern const KeyDef FIN_BY_DEPTH;
extern const KeyDef FIN_BY_VALUE;
extern const KeyDef NAM_NAME;
extern const KeyDef LOC_BY_LOCATION;
extern const KeyDef ITE_BY_FIND;
extern const KeyDef DET_BY_DETECTOR;
extern const KeyDef DEP_BY_DEPTH;

}  // namespace dt
