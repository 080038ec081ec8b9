// The environment every test program runs in, set up by its entry point:
// HOME and TALM_HOME inside the build tree, so no test touches the real home
// folder, and the locale of the environment, as the window takes it.
//
// Each test gets a fresh home of its own, removed after it, so that nothing a
// test saves there (the language choice, preferences, logs) reaches another
// test; processes a test starts inherit it. Work outside a test (the Qt
// application object, a suite's shared JACK server) sees a home of the
// program's own, removed when the program ends.
#pragma once

namespace talm::testing {

void prepare_test_environment();

}  // namespace talm::testing
