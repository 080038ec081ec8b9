// The port notices the engine posts come out in the language in force.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/midi_worker.h"
#include "i18n/messages.h"
#include "support/test_support.h"

namespace talm {
namespace {

// The texts expected in one language. The opened and no_input_chosen texts arrive as status
// events, while the two closing texts are returned by disconnect_input.
struct Notices {
  const char* code;
  const char* input_opened;
  const char* output_opened;
  const char* no_input_chosen;  // a failure, shown as an error
  const char* input_closed;
  const char* input_not_open;
};

const Notices kNotices[] = {
    {"nn", "INN: Keys", "UT: Synth", "FEIL: INN: Ingen inn-port vald.", "Keys fråkobla",
     "Keys var ikkje tilkobla"},
    {"en", "IN: Keys", "OUT: Synth", "ERROR: IN: No input port selected.", "Keys disconnected",
     "Keys was not connected"},
};

TEST(EngineNotices, PortNoticesFollowTheLanguage) {
  for (const auto& expected : kNotices) {
    auto backend = std::make_shared<MemoryMidiBackend>();
    backend->add_input("Keys");
    backend->add_output("Synth");
    Engine engine{backend};
    testing::RecordingGui gui;
    engine.gui = &gui;
    // Must come before the worker runs, since the notices are worded during the pass.
    ASSERT_TRUE(set_language(expected.code));

    MidiWorker worker(engine);
    engine.midi_cmd_q.push(OpenInputCommand{"Keys"});
    engine.midi_cmd_q.push(OpenOutputCommand{"Synth"});
    // This text is a prompt rather than a port name, so it yields the error notice and opens
    // nothing.
    engine.midi_cmd_q.push(OpenInputCommand{"velg port"});
    worker.run_pass();

    // Statuses are compared as a whole list, so their order must follow the command queue and no
    // extra notice may slip in.
    std::vector<std::string> statuses;
    for (const auto& event : gui.events_of(EventKind::status)) statuses.push_back(event.text);
    EXPECT_EQ(statuses, (std::vector<std::string>{expected.input_opened, expected.output_opened,
                                                  expected.no_input_chosen}))
        << expected.code;
    EXPECT_EQ(engine.ports.disconnect_input("Keys").text, expected.input_closed);
    // The same call again finds the port already closed and gives the other text.
    EXPECT_EQ(engine.ports.disconnect_input("Keys").text, expected.input_not_open);

    engine.gui = nullptr;
    // The language is not tied to this engine, so it is put back for tests that run later in the
    // same process.
    set_language("nn");
  }
}

}  // namespace
}  // namespace talm
