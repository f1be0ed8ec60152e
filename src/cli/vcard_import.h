#pragma once
// `digtally import names --vcard FILE`: address-book cards added to the name book, every card
// checked before any is kept.
#include <cstdio>
#include <string>

#include "data/app_context.h"

namespace dt::cli {

// Reads the vCards at path ("-": standard input) into NAME.DAT: N (or FN) to the name, the
// first ADR to the address, the first TEL to the phone, NOTE and EMAIL lines to the comments;
// what has no field is named on `err`. A value too wide for its field, or a file that is not
// vCard, keeps nothing and returns 1, unless `truncate` cuts the value to fit (each cut
// named); a store failure keeps nothing and returns 3.
int import_vcard(AppContext& ctx, const std::string& path, std::FILE* out, std::FILE* err, bool truncate);

}  // namespace dt::cli
