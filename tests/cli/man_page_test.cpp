// The manual page names every option of every command in that command's entry, and
// mandoc finds nothing to warn about in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/completion.h"

namespace dt::cli {
namespace {

const std::string kManPage = std::string(DIGTALLY_SOURCE_SHARE_DIR) + "/digtally.1";

// The page as a reader sees its words: escapes of minus and fonts taken out.
std::string plain(std::string t) {
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '-') {
      out += '-';
      ++i;
    } else if (t[i] == '\\' && i + 2 < t.size() && t[i + 1] == 'f') {
      i += 2;
    } else if (t[i] != '"') {
      out += t[i];
    }
  }
  return out;
}

// The entries of the OPTIONS section by the command they begin with (".BI report ...").
std::map<std::string, std::string> command_entries() {
  std::ifstream in(kManPage);
  std::map<std::string, std::string> entries;
  std::string line, section, current;
  bool after_tp = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH ", 0) == 0) {
      section = line.substr(4);
      current.clear();
      continue;
    }
    if (section != "OPTIONS") continue;
    if (line.rfind(".TP", 0) == 0) {
      after_tp = true;
      current.clear();
      continue;
    }
    if (after_tp) {
      after_tp = false;
      std::istringstream words(plain(line));
      std::string macro, name;
      words >> macro >> name;
      current = name;
    }
    if (!current.empty()) entries[current] += plain(line) + "\n";
  }
  return entries;
}

bool names_word(const std::string& text, const std::string& word) {
  for (std::size_t at = 0; (at = text.find(word, at)) != std::string::npos; at += word.size()) {
    const char before = at == 0 ? ' ' : text[at - 1];
    const std::size_t end = at + word.size();
    const char after = end < text.size() ? text[end] : ' ';
    const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    if (!part(before) && !part(after)) return true;
  }
  return false;
}

TEST(ManPage, EveryOptionOfEveryCommandIsInItsEntry) {
  const auto entries = command_entries();
  for (const CommandSpec& c : command_specs()) {
    const auto e = entries.find(c.name);
    ASSERT_NE(e, entries.end()) << "no entry for " << c.name << " in OPTIONS";
    for (const WordSpec& o : c.options) {
      if (o.names.back() == "--help") continue;  // one sentence says it for all
      for (const std::string& n : o.names)
        EXPECT_TRUE(n.rfind("--", 0) != 0 || names_word(e->second, n)) << c.name << " " << n << " in\n" << e->second;
    }
  }
}

// A command's words that pick what it does (report's date ... labels) are each in its entry
// and in the README's usage of it.
TEST(ManPage, EveryChoiceOfACommandsWordIsNamed) {
  std::ifstream in(std::string(DIGTALLY_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const auto entries = command_entries();
  for (const CommandSpec& c : command_specs()) {
    if (c.name != "report") continue;
    const std::string usage = readme.substr(readme.find("    digtally " + c.name + " "));
    const std::string line = usage.substr(0, usage.find('\n'));
    for (const WordSpec& w : c.positionals)
      for (const std::string& choice : w.choices) {
        EXPECT_TRUE(names_word(entries.at(c.name), choice)) << c.name << " " << choice << " in the man page";
        EXPECT_TRUE(names_word(line, choice)) << c.name << " " << choice << " in the README's " << line;
      }
  }
}

// Every DIGTALLY_ variable the sources read has its entry under ENVIRONMENT.
TEST(ManPage, EnvironmentNamesEveryVariableTheSourcesRead) {
  std::ifstream page(kManPage);
  std::stringstream text;
  text << page.rdbuf();
  const std::string man = text.str();
  const std::string environment = man.substr(man.find(".SH ENVIRONMENT"));
  const std::regex literal("\"(DIGTALLY_[A-Z_]+)\"");
  std::set<std::string> names;
  for (const auto& f : std::filesystem::recursive_directory_iterator(std::string(DIGTALLY_SOURCE_DIR) + "/src")) {
    std::ifstream in(f.path());
    std::stringstream src;
    src << in.rdbuf();
    const std::string code = src.str();
    for (std::sregex_iterator m(code.begin(), code.end(), literal), end; m != end; ++m) names.insert((*m)[1]);
  }
  EXPECT_GE(names.size(), 10U);
  for (const std::string& n : names)
    EXPECT_NE(environment.find(".B " + n + "\n"), std::string::npos) << n << " has no entry under ENVIRONMENT";
}

TEST(ManPage, MandocFindsNoWarning) {
  if (std::system("command -v mandoc > /dev/null 2>&1") != 0) GTEST_SKIP() << "no mandoc";
  std::string out;
  if (std::FILE* p = popen(("mandoc -Tlint -W warning " + kManPage + " 2>&1").c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
  }
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace dt::cli
