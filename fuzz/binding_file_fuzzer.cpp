// The binding files: the input is current.json when Talm starts and then a
// preset the user imports. Every key of the map is played as the message it
// names, so that its action runs as the worker runs it, and every action is
// also run directly. Loading, saving, retargeting and playing never throw;
// an action may refuse with an exception, which the worker logs.
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "app/startup.h"
#include "engine/actions.h"
#include "engine/midi_worker.h"
#include "fuzz_support.h"
#include "midi/backends/memory_midi.h"

namespace {

using namespace talm;

int number_in(std::string_view text, int fallback) {
  int value = fallback;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The message a key "device|type:channel:number[:edge[:value]]" stands for,
// with its fields cut to their range as a real message would carry them.
MidiMessage message_of_key(std::string_view key) {
  const auto bar = key.find('|');
  std::string_view rest = bar == std::string_view::npos ? key : key.substr(bar + 1);
  std::string_view parts[5];
  for (auto& part : parts) {
    const auto colon = rest.find(':');
    part = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  int ch = number_in(parts[1], 1);
  if (ch < 1 || ch > 16) ch = 1;
  const int number = number_in(parts[2], 0) & 0x7F;
  const int value = number_in(parts[4], 100) & 0x7F;
  if (parts[0] == "note_on") {
    return parts[3] == "OFF" ? MidiMessage::note_off(ch, number, 0)
                             : MidiMessage::note_on(ch, number, value);
  }
  if (parts[0] == "note_off") return MidiMessage::note_off(ch, number, 0);
  if (parts[0] == "control_change") return MidiMessage::control_change(ch, number, value);
  if (parts[0] == "program_change") return MidiMessage::program_change(ch, number);
  if (parts[0] == "polytouch") return MidiMessage::polytouch(ch, number, value);
  if (parts[0] == "aftertouch") return MidiMessage::aftertouch(ch, value);
  if (parts[0] == "pitchwheel") return MidiMessage::pitchwheel_code(ch, number << 7);
  return MidiMessage::control_change(1, 20, 127);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto folder = fuzz::scratch_folder() / "program";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  const auto current = folder / BINDING_PRESETS_FOLDER / BINDINGS_FILE;
  fuzz::write_input(current, data, size);
  const auto preset = folder / BINDING_PRESETS_FOLDER / "preset.json";
  fuzz::write_input(preset, data, size);

  auto backend = std::make_shared<MemoryMidiBackend>();
  auto keys = backend->add_input("Keys");
  auto synth = backend->add_output("Synth");
  backend->add_output("Other");
  TalmStartup talm(folder, backend);
  talm.restore_last_tuning();
  Engine& engine = talm.engine;
  engine.ports.connect_input("Keys");
  engine.ports.connect_output("Synth");

  try {
    engine.bindings.load_bindings_from(preset);
  } catch (const BindingPresetError&) {
  }
  const MidiBindings::Map map = engine.bindings.get_map();
  if (!map.is_object()) fuzz::fail("the binding map is not an object");
  MidiWorker worker(engine);
  for (const auto& [key, action] : map.items()) {
    keys->push(message_of_key(key));
    worker.run_pass();
    try {
      apply_midi_action(engine, action);
    } catch (const std::exception&) {
    }
    worker.run_pass();
  }
  engine.bindings.retarget_to_device("Keys");
  engine.bindings.save_to_disk();
  engine.bindings.save_bindings_to(folder / "export.json");
  talm.shutdown();
  return 0;
}
