#include "runtime/screen/key_names.h"

#include <gtest/gtest.h>

#include "runtime/screen/keys.h"
#include "runtime/term/key_decoder.h"

namespace dt {
namespace {

TEST(KeyNames, EveryNamedKeyRoundTrips) {
  for (const auto& k : named_keys()) {
    EXPECT_EQ(parse_key_name(k.name), k.code) << k.name;
    EXPECT_EQ(key_name(k.code), k.name);
  }
}

TEST(KeyNames, ParsesFallbacksLettersAndCase) {
  struct Case {
    const char* name;
    std::optional<int> code;
  } const kCases[] = {
      {"Ctrl+Enter", 280}, {"ctrl+enter", 280}, {"F2", 280},       {"Ctrl+J", 280},
      {"F9", 279},         {"Alt+PgUp", 284},   {"Alt+PgDn", 288}, {"Ctrl+P", 592},
      {"ctrl+c", 579},     {"a", 'a'},          {"Space", ' '},    {"Shift+F1", key::ShiftF1},
      {"Ctrl+", std::nullopt}, {"F12", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(parse_key_name(c.name), c.code) << c.name;
  EXPECT_EQ(key_name(key::CtrlC), "Ctrl+C");
  EXPECT_EQ(key_name(' '), "Space");
}

// The stand-ins the help text promises must be what the decoder makes of those keys.
TEST(KeyNames, FallbacksMatchWhatTheTerminalDecodes) {
  struct Case {
    const char* name;
    std::string bytes;
  } const kCases[] = {
      {"F2", "\x1bOQ"}, {"Ctrl+J", "\n"}, {"F4", "\x1bOS"}, {"F4", "\x1b[14~"}, {"Ctrl+F", "\x06"}, {"F9", "\x1b[20~"}, {"Alt+PgUp", "\x1b[5;3~"}, {"Alt+PgDn", "\x1b[6;3~"},
  };
  for (const auto& c : kCases) {
    const auto code = parse_key_name(c.name);
    ASSERT_TRUE(code) << c.name;
    EXPECT_EQ(KeyDecoder::decode_all(c.bytes), std::vector<int>{*code}) << c.name;
  }
  const std::string help = key_fallback_text();
  EXPECT_NE(help.find("  Ctrl+Enter  also F2, Ctrl+J\n"), std::string::npos) << help;
  EXPECT_NE(help.find("  Ctrl+Esc    also F9\n"), std::string::npos) << help;
}

}  // namespace
}  // namespace dt
