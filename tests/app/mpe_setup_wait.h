// Waiting until talm has opened its ports on a test's JACK client: the
// synthesiser input has the whole MPE set-up that talm sends an output when it
// opens it, and talm listens to the keyboard output. Only then do notes the
// test plays reach the synthesiser whole.
#pragma once

#include <chrono>

#include "jack_midi_client.h"
#include "support/test_support.h"
#include "support/wait.h"

namespace talm::testing {

inline constexpr int NO_KEYBOARD = -1;

// `keyboard` is NO_KEYBOARD for a test whose talm listens to no input.
inline bool set_up_and_connected(JackMidiClient& client, int synth = 0, int keyboard = 0) {
  return client.received(synth).size() >= MPE_SETUP_MESSAGES &&
         (keyboard == NO_KEYBOARD || client.output_connected(keyboard));
}

template <class Between = SleepBetweenPolls>
bool wait_for_mpe_setup(JackMidiClient& client, int synth = 0, int keyboard = 0,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60),
                        Between&& between = {}) {
  return wait_until([&] { return set_up_and_connected(client, synth, keyboard); }, timeout,
                    between);
}

}  // namespace talm::testing
