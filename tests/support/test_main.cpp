// Test entry point. It takes the locale of the environment, as the window
// does, so that the run under a comma-decimal locale really tests that numbers
// in files, entries and the command line do not depend on it.
#include <clocale>
#include <locale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  try {
    std::locale::global(std::locale(""));
  } catch (const std::exception&) {
    // An unknown locale name leaves the classic locale in force.
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
