// -o targets: a regular file is replaced whole only when the output is complete, through any
// links to it (which stay); a pipe or a device is written through, never replaced.
#include "cli/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "cli/cli_fixture.h"
#include "cli/exit_status.h"
#include "e2e/tmux_session.h"

namespace dt::testing {
namespace {

namespace fs = std::filesystem;

// Reads to the end of the stream, which for a FIFO comes when the writer closes it. A file that
// cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The default writer for output_to. Its status tells to_output whether the output is complete.
int write_hello(std::FILE* f) { return std::fputs("hello\n", f) >= 0 ? cli::kDone : cli::kStoreFailed; }

struct Outcome {
  int status;
  std::string err;
};

// The status and messages of one to_output call; the word export is the command that the messages
// name.
Outcome output_to(const fs::path& path, const std::function<int(std::FILE*)>& write = write_hello) {
  Captured out, err;
  const int status = cli::to_output(path.string(), "export", out.f, err.f, write);
  return {status, err.text()};
}

// What a reader of the FIFO at path got, while to_output wrote to it.
Outcome through_fifo(const fs::path& fifo, const fs::path& given, std::string& read) {
  // Opening a FIFO blocks until its other end is opened too, so reader and writer need a thread
  // each; in one thread the first open would wait for ever.
  auto reader = std::async(std::launch::async, [&] { return slurp(fifo); });
  const Outcome r = output_to(given);
  // Waits until the writer has closed the FIFO. Were the FIFO replaced by a file, the reader could
  // be left waiting, and the test would hang rather than fail.
  read = reader.get();
  return r;
}

TEST(OutputFile, APipeOrADeviceIsWrittenThroughAndStaysWhatItIs) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "fifo", to_fifo = dir.path() / "to-fifo", to_null = dir.path() / "to-null";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, to_fifo);
  fs::create_symlink("/dev/null", to_null);
  for (const fs::path& given : {fifo, to_fifo}) {
    SCOPED_TRACE(given);
    std::string read;
    const Outcome r = through_fifo(fifo, given, read);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read, "hello\n");
    // symlink_status does not follow links, so this looks at the name itself.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  }
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(to_fifo)));
  EXPECT_EQ(output_to(to_null).status, 0);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(to_null)));
  EXPECT_TRUE(fs::is_character_file(fs::status("/dev/null")));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  // The three are the FIFO and the two links.
  EXPECT_EQ(entries, 3u) << "a temporary was left beside a target";
}

TEST(OutputFile, ARegularFileIsReplacedWholeThroughItsLinksAndKeepsItsMode) {
  test::TempDir dir;
  const fs::path real = dir.path() / "data" / "out.csv", link = dir.path() / "out.csv",
                 dangling = dir.path() / "new.csv";
  fs::create_directories(real.parent_path());
  std::ofstream(real) << "old\n";
  // 0640 differs from the 0644 a new file gets under the common umask of 022, so a replacement
  // that lost the old mode would show.
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  // A relative target is resolved from the link's own directory, not from the working directory.
  fs::create_symlink("data/out.csv", link);
  // A write that fails leaves the old file as it was.
  EXPECT_EQ(output_to(link, [](std::FILE* f) { return std::fputs("half", f), cli::kStoreFailed; }).status,
            cli::kStoreFailed);
  EXPECT_EQ(slurp(real), "old\n");
  const Outcome r = output_to(link);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(slurp(real), "hello\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::mask, fs::perms(0640));
  // A link to a file still to be made: made where the link points.
  fs::create_symlink("data/new.csv", dangling);
  EXPECT_EQ(output_to(dangling).status, 0);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
  EXPECT_EQ(slurp(dir.path() / "data" / "new.csv"), "hello\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(real.parent_path())) ++entries;
  // out.csv and the new.csv made through the dangling link.
  EXPECT_EQ(entries, 2u) << "a temporary was left beside the file";
}

TEST(OutputFile, ATargetThatCannotBeWrittenIsAStoreError) {
  test::TempDir dir;
  const fs::path loop = dir.path() / "loop";
  // A link to itself, which the system gives up resolving with ELOOP.
  fs::create_symlink(loop, loop);
  struct Case {
    fs::path path;
    const char* says;
  };
  // The texts are the system's own for ENOENT, EISDIR and ELOOP.
  const Case kCases[] = {
      {dir.path() / "missing" / "out.csv", "No such file or directory"},
      {dir.path(), "Is a directory"},
      {loop, "Too many levels of symbolic links"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const Outcome r = output_to(c.path);
    EXPECT_EQ(r.status, cli::kStoreFailed);
    EXPECT_EQ(r.err, "digtally export: cannot write " + c.path.string() + ": " + c.says + "\n");
  }
}

}  // namespace
}  // namespace dt::testing
