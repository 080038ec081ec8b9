// Entry point of the Qt tests: one application object for all of them, drawn
// off screen so that they run without a display.
#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>
#include <QApplication>

#include "support/test_environment.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  talm::testing::prepare_test_environment();
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
