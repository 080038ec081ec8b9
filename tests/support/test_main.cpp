// Test entry point: the test environment first, then GoogleTest.
#include <gtest/gtest.h>

#include "support/test_environment.h"

int main(int argc, char** argv) {
  talm::testing::prepare_test_environment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
