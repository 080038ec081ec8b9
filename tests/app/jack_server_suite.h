// A test suite whose tests share one private JACK server (dummy driver),
// started before the first test and stopped after the last.
#pragma once

#include <gtest/gtest.h>

#include "private_jack_server.h"
#include "support/test_support.h"

namespace talm::testing {

class JackServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    server_ = new PrivateJackServer(folder_->path());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
    server_ = nullptr;
    folder_ = nullptr;
  }

  static inline TempDir* folder_ = nullptr;
  static inline PrivateJackServer* server_ = nullptr;
};

}  // namespace talm::testing
