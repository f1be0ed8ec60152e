// digtally_keydoc [--write SOURCE_DIR]: prints the README's key table and the help file's key
// pages as the key tables give them; with --write, puts them into SOURCE_DIR's README.md and
// share/FIND.HLP between their markers.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/key_pages.h"

namespace {

bool rewrite_file(const std::string& path, std::string (*rewrite)(std::string_view)) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "digtally_keydoc: cannot read " << path << "\n";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string before = text.str(), after = rewrite(before);
  if (after == before) return true;
  const std::string tmp = path + ".tmp";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  out << after;
  out.close();
  if (!out || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::cerr << "digtally_keydoc: cannot write " << path << "\n";
    std::remove(tmp.c_str());
    return false;
  }
  std::cout << "written: " << path << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 3 && first == "--write") {
    const std::string dir = argv[2];
    const bool ok = rewrite_file(dir + "/README.md", dt::rewrite_readme) &&
                    rewrite_file(dir + "/share/FIND.HLP", dt::rewrite_help_file);
    return ok ? 0 : 1;
  }
  if (argc != 1) {
    std::cerr << "usage: digtally_keydoc [--write SOURCE_DIR]\n";
    return 2;
  }
  std::cout << dt::readme_key_table();
  for (const char* room : {"keys", "browse", "tally"})
    std::cout << "\n; keys " << room << "\n" << *dt::help_key_page(room);
  return 0;
}
