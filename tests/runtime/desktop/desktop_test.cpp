// File names typed with ~ and Tab, and the viewer's private copy.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "e2e/x_display.h"
#include "runtime/desktop/path_completion.h"
#include "runtime/desktop/viewer.h"

namespace dt::desktop {
namespace {

namespace fs = std::filesystem;
using test::poll_until;
using test::read_all;

// Sets an environment variable for the scope, putting back what was there.
class Env {
 public:
  Env(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~Env() {
    if (was_) ::setenv(name_, was_->c_str(), 1);
    else ::unsetenv(name_);
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

TEST(PathCompletion, TabCarriesOnAsFarAsTheNamesAgree) {
  test::TempDir t;
  const std::string d = t.path().string();
  for (const char* f : {"apple.jpg", "apricot.png", ".hidden.jpg", "banana/x.jpg"}) {
    fs::create_directories((t.path() / f).parent_path());
    std::ofstream(t.path() / f) << "x";
  }
  Env home("HOME", d);
  struct Case {
    std::string typed, text;
    std::size_t choices;
  };
  const Case kCases[] = {
      {d + "/ap", d + "/ap", 2},                // two names: as far as they agree
      {d + "/apr", d + "/apricot.png", 1},      // one: whole
      {d + "/b", d + "/banana/", 1},            // a directory with its slash
      {d + "/", d + "/", 3},                    // every name but the hidden one
      {d + "/.h", d + "/.hidden.jpg", 1},       // hidden when asked for
      {d + "/zz", d + "/zz", 0},                // nothing fits: as typed
      {"~", "~/", 0},                           // home alone
      {"~/banana/", "~/banana/x.jpg", 1},       // ~ kept as typed, looked up in HOME
      {d + "/nowhere/a", d + "/nowhere/a", 0},  // no such directory
  };
  for (const Case& c : kCases) {
    const Completion got = complete_path(c.typed);
    EXPECT_EQ(got.text, c.text) << c.typed;
    EXPECT_EQ(got.choices.size(), c.choices) << c.typed;
  }
  EXPECT_EQ(expand_home("~/a.jpg"), d + "/a.jpg");
  EXPECT_EQ(expand_home("~other/a.jpg"), "~other/a.jpg");
  EXPECT_EQ(expand_home("a~.jpg"), "a~.jpg");
}

TEST(Viewer, OpensAPrivateCopyWithoutWaitingAndRemovesItAfter) {
  test::TempDir t;
  const fs::path seen = t.path() / "seen";
  const fs::path script = t.path() / "viewer";
  // Tells what it was given, then stays open a while as a real viewer does.
  std::ofstream(script) << "#!/bin/sh\n"
                           "stat -c %a \"$1\" > '" +
                               (t.path() / "mode").string() +
                               "'\n"
                               "cp \"$1\" '" +
                               (t.path() / "copy").string() +
                               "'\n"
                               "printf %s \"$1\" > '" +
                               seen.string() + ".new' && mv '" + seen.string() + ".new' '" + seen.string() +
                               "'\n"
                               "sleep 2.5\ntouch '" +
                               (t.path() / "done").string() + "'\n";
  fs::permissions(script, fs::perms::owner_all);
  const std::string bytes("\xff\xd8 a photo \0 with a nul", 22);
  {
    Env viewer("DIGTALLY_VIEWER", script.string());
    Env tmp("TMPDIR", t.path().string());
    EXPECT_EQ(open_in_viewer(bytes, ".jpg"), "");
    EXPECT_FALSE(fs::exists(t.path() / "done")) << "returned only after the viewer ended";
  }
  ASSERT_TRUE(poll_until([&] { return fs::exists(seen); }));
  const fs::path copy = read_all(seen);
  EXPECT_EQ(copy.extension(), ".jpg");
  EXPECT_EQ(copy.parent_path(), t.path());
  EXPECT_EQ(read_all(t.path() / "mode"), "600\n");
  EXPECT_EQ(read_all(t.path() / "copy"), bytes);
  EXPECT_TRUE(poll_until([&] { return !fs::exists(copy); }, std::chrono::seconds(10))) << "the copy stayed";
}

TEST(Viewer, WithoutAViewerSaysSoAndLeavesNoCopy) {
  test::TempDir t;
  Env viewer("DIGTALLY_VIEWER", std::nullopt);
  Env path("PATH", t.path().string());
  Env tmp("TMPDIR", t.path().string());
  EXPECT_EQ(open_in_viewer("x", ".jpg"), "no viewer: set DIGTALLY_VIEWER or install xdg-utils");
  EXPECT_TRUE(t.empty());
}

}  // namespace
}  // namespace dt::desktop
