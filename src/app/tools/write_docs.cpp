// Writes the manual page and the bash completion of talm from its option
// table, at build time:  talm_write_docs VERSION talm.1 talm.bash
#include <cstdio>
#include <fstream>
#include <string>

#include "app/options.h"

namespace {

bool write(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) return true;
  std::fprintf(stderr, "talm_write_docs: cannot write %s\n", path);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: talm_write_docs VERSION MAN_PAGE BASH_COMPLETION\n");
    return 2;
  }
  const bool written =
      write(argv[2], talm::man_page(argv[1])) && write(argv[3], talm::bash_completion());
  return written ? 0 : 1;
}
