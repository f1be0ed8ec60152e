/*
 * Holds the one table that ties each target's name to its function, finds a target in it by name,
 * and gives the targets their common way to fail.
 */
#include "targets.h"

#include <cstdio>
#include <cstdlib>

namespace dt::fuzz {

namespace {
constexpr Target kTargets[] = {
    {"help_file", help_file},         {"date_picture", date_picture},   {"number_picture", number_picture},
    {"phone_picture", phone_picture}, {"key_input", key_input},         {"damaged_dat", damaged_dat},
    {"entry_keys", entry_keys},       {"csv_reader", csv_reader},       {"vcard_reader", vcard_reader},
    {"search_query", search_query},   {"mouse_reports", mouse_reports}, {"position_text", position_text},
    {"gpx_reader", gpx_reader},       {"photo_bytes", photo_bytes},
};
}  // namespace

std::span<const Target> targets() { return kTargets; }

// The match is exact, case included; the pointer goes into the static table, so it stays valid.
const Target* find_target(std::string_view name) {
  for (const auto& t : kTargets)
    if (t.name == name) return &t;
  return nullptr;
}

void fuzz_check(bool cond, const char* what) {
  if (cond) return;
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  // SIGABRT makes libFuzzer report a crash and keep the input.
  std::abort();
}

}  // namespace dt::fuzz
