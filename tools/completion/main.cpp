// digtally_completion [--write SOURCE_DIR]: prints the bash completion made from the command
// table; with --write, puts it and the zsh one into SOURCE_DIR/share/completion/.
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/completion.h"

namespace {

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "digtally_completion: cannot write " << path << "\n";
    return false;
  }
  std::cout << "written: " << path << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 3 && first == "--write") {
    const std::string dir = std::string(argv[2]) + "/share/completion/";
    const bool ok = write_file(dir + "digtally.bash", dt::cli::bash_completion()) &&
                    write_file(dir + "_digtally", dt::cli::zsh_completion());
    return ok ? 0 : 1;
  }
  if (argc != 1) {
    std::cerr << "usage: digtally_completion [--write SOURCE_DIR]\n";
    return 2;
  }
  std::cout << dt::cli::bash_completion();
  return 0;
}
