// The shell completions are what the command table says, and bash completes with them.
#include "cli/completion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace dt::cli {
namespace {

const std::string kCompletionDir = std::string(DIGTALLY_SOURCE_SHARE_DIR) + "/completion/";

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a bash script (no profile, no rc) and gives its standard output.
std::string run_shell(const std::string& shell, const std::string& script) {
  char tmpl[] = "/tmp/dt_completion_XXXXXX";
  const int fd = mkstemp(tmpl);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  std::ofstream(tmpl) << script;
  std::string out;
  if (std::FILE* p = popen((shell + " " + tmpl + " 2>&1").c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  std::filesystem::remove(tmpl);
  return out;
}

TEST(Completion, CommittedScriptsAreWhatTheCommandTableMakes) {
  EXPECT_EQ(read_text(kCompletionDir + "digtally.bash"), bash_completion())
      << "run digtally_completion --write . in the source tree";
  EXPECT_EQ(read_text(kCompletionDir + "_digtally"), zsh_completion())
      << "run digtally_completion --write . in the source tree";
}

TEST(Completion, BashCompletesCommandsOptionsChoicesAndFiles) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("dt_compl_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "backups");
  std::ofstream(dir / "finds.csv") << "x\n";
  struct Case {
    const char* words;  // the command line so far; the last word is being completed
    const char* offered;
  };
  const Case kCases[] = {
      {"digtally ex", "export"},
      {"digtally --v", "--version"},
      {"digtally export ''", "finds names locations items detectors depths"},
      {"digtally export names --sp", "--spreadsheet-safe"},
      {"digtally export finds --by l", "location"},
      {"digtally tally --by m", "month"},
      {"digtally report --format p", "prn pdf"},
      {"digtally report --paper a4 v", "value"},
      {"digtally history --dir /tmp --limit 5 n", "names"},
      {"digtally history finds names d", "detectors depths"},
      {"digtally import items DIR/fi", "DIR/finds.csv"},
      {"digtally restore DIR/b", "DIR/backups"},
      {"digtally search --csv coin ''", ""},
  };
  std::string script = "source '" + kCompletionDir + "digtally.bash'\ncomplete -p digtally\n";
  for (const Case& c : kCases) {
    std::string words = c.words;
    for (std::size_t at; (at = words.find("DIR")) != std::string::npos;) words.replace(at, 3, dir.string());
    script += "COMP_WORDS=(" + words +
              "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _digtally\n"
              "echo \"${COMPREPLY[*]}\"\n";
  }
  std::istringstream out(run_shell("bash --norc --noprofile", script));
  std::string line;
  std::getline(out, line);
  EXPECT_EQ(line, "complete -F _digtally digtally");
  for (const Case& c : kCases) {
    std::string want = c.offered;
    for (std::size_t at; (at = want.find("DIR")) != std::string::npos;) want.replace(at, 3, dir.string());
    ASSERT_TRUE(std::getline(out, line)) << c.words;
    EXPECT_EQ(line, want) << c.words;
  }
  std::filesystem::remove_all(dir);
}

TEST(Completion, ZshScriptParses) {
  if (std::system("command -v zsh > /dev/null 2>&1") != 0) GTEST_SKIP() << "no zsh";
  char tmpl[] = "/tmp/dt_zsh_XXXXXX";
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(tmpl) << zsh_completion();
  EXPECT_EQ(std::system(("zsh -n " + std::string(tmpl)).c_str()), 0);
  std::filesystem::remove(tmpl);
}

}  // namespace
}  // namespace dt::cli
