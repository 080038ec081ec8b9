// The preference files as start-up reads them. The input is written as
// last_tuning.json, midi_ports.json and the language file at once (each
// reader takes its own keys from it); then Talm starts on them, restores the
// last tuning, opens the saved ports, plays a note, saves changed settings
// and shuts down. None of it may throw, and what it plays must be in tune
// range and fall silent.
#include <cmath>
#include <memory>
#include <system_error>

#include "app/startup.h"
#include "engine/a4_reference.h"
#include "engine/midi_worker.h"
#include "fuzz_support.h"
#include "i18n/language_preference.h"
#include "i18n/messages.h"
#include "midi/backends/memory_midi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talm;
  const auto folder = fuzz::scratch_folder() / "program";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  fuzz::write_input(folder / LAST_TUNING_FILE, data, size);
  fuzz::write_input(folder / MIDI_PORTS_FILE, data, size);
  fuzz::write_input(default_language_preference_path(), data, size);

  set_language_from_preference();
  auto backend = std::make_shared<MemoryMidiBackend>();
  auto keys = backend->add_input("Keys");
  auto synth = backend->add_output("Synth");
  {
    TalmStartup talm(folder, backend);
    talm.restore_last_tuning();
    const double a4 = talm.engine.tuning.get_a4_hz();
    if (!(a4 >= 300.0 && a4 <= 500.0)) fuzz::fail("restored A4 outside 300-500 Hz");
    if (!std::isfinite(talm.engine.FLUX_TIME_MS.load())) fuzz::fail("glide time not finite");

    talm.queue_saved_ports({"Keys"}, {"Synth"});
    MidiWorker worker(talm.engine);
    worker.run_pass();
    keys->push(MidiMessage::note_on(1, 60, 100));
    keys->push(MidiMessage::note_on(1, 67, 100));
    worker.run_pass();
    keys->push(MidiMessage::note_off(1, 60, 0));
    keys->push(MidiMessage::note_off(1, 67, 0));
    worker.run_pass();
    if (!talm.engine.active_notes.empty()) fuzz::fail("notes left sounding");

    talm.set_snap_back(true);
    talm.update_flux_time(250.0);
    talm.on_tonic_changed("D");
    talm.set_a4_and_shift(442.0);
    talm.shutdown();
  }
  set_language("nn");
  return 0;
}
