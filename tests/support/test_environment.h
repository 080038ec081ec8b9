// The environment every test program runs in, set up by its entry point:
// HOME and TALM_HOME inside the build tree, so no test touches the real home
// folder, and the locale of the environment, as the window takes it.
#pragma once

namespace talm::testing {

void prepare_test_environment();

}  // namespace talm::testing
