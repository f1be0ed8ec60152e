// Replays every fuzz seed and every kept input (inputs that once crashed a target, one
// folder per target here) through its target, so a fault that was mended stays mended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "targets.h"

namespace dt::testing {
namespace {

namespace fs = std::filesystem;

std::size_t replay(const dt::fuzz::Target& t, const fs::path& dir) {
  std::size_t n = 0;
  if (!fs::is_directory(dir)) return n;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().filename() == "README.md") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    SCOPED_TRACE(e.path().string());
    t.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++n;
  }
  return n;
}

TEST(FuzzCorpus, SeedsAndKeptInputsRunClean) {
  for (const auto& t : dt::fuzz::targets()) {
    const std::size_t seeds = replay(t, fs::path(DIGTALLY_FUZZ_SEEDS_DIR) / t.name);
    replay(t, fs::path(DIGTALLY_CORPUS_DIR) / t.name);
    EXPECT_GT(seeds, 0u) << t.name << " has no seeds";
  }
}

}  // namespace
}  // namespace dt::testing
