// talm: the program's entry point.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("talm %s\n", TALM_VERSION);
      return 0;
    }
  }
  std::printf("talm %s: usage: talm [--headless] [--version]\n", TALM_VERSION);
  return 0;
}
