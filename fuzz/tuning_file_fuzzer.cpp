// Saved tunings as the one loader reads them. The input is written three
// times: as a tuning file (tuning.json), as a Scala scale with no mapping
// beside it (own.scl), and as the keyboard mapping beside a fixed 12-note
// scale (mapped.kbm next to mapped.scl); the .scl harness does not reach the
// mapping parser, this one does. The tonic is picked by the input's length.
//
// A file that cannot be used ends in TuningFileError or ScalaFileError when
// it is read, before the engine is touched (the loader reads first, so a
// refused file needs no engine here, which keeps the harness fast). One that
// reads holds twelve finite targets; loaded into a Talm while a chord sounds,
// it leaves A4 within 300-500 Hz, the chord falls silent, and the next start
// restores the same targets and A4 from the last tuning it saved.
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/startup.h"
#include "engine/midi_worker.h"
#include "engine/tuning_file_loader.h"
#include "fuzz_support.h"
#include "midi/backends/memory_midi.h"
#include "tuning/note_names.h"
#include "tuning/scala_file.h"

namespace {

using namespace talm;

// Werckmeister III from its 1/1, as ratios and cents.
constexpr const char* FIXED_SCALE =
    "! mapped.scl\nWerckmeister III\n 12\n!\n256/243\n192.18\n32/27\n390.225\n4/3\n1024/729\n"
    "696.09\n128/81\n888.27\n16/9\n1092.18\n2/1\n";

struct Snapshot {
  std::array<double, 12> targets;
  double a4_hz;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const Engine& engine) {
  return {engine.tuning.get_custom_targets(), engine.tuning.get_a4_hz()};
}

void load_into_talm(const std::filesystem::path& folder, const std::filesystem::path& file,
                    const std::optional<std::string>& tonic) {
  auto backend = std::make_shared<MemoryMidiBackend>();
  auto keys = backend->add_input("Keys");
  backend->add_output("Synth");
  Snapshot loaded{};
  {
    TalmStartup talm(folder, backend);
    talm.restore_last_tuning();
    Engine& engine = talm.engine;
    engine.state.set_current_tonic(tonic);
    talm.queue_saved_ports({"Keys"}, {"Synth"});
    MidiWorker worker(engine);
    keys->push(MidiMessage::note_on(1, 60, 100));
    keys->push(MidiMessage::note_on(1, 64, 100));
    keys->push(MidiMessage::note_on(1, 69, 100));
    worker.run_pass();

    load_tuning_file_into_engine(engine, file, nullptr);
    loaded = snapshot(engine);
    for (double t : loaded.targets) {
      if (!std::isfinite(t)) fuzz::fail("a loaded target is not finite");
    }
    if (!(loaded.a4_hz >= 300.0 && loaded.a4_hz <= 500.0)) fuzz::fail("A4 outside 300-500 Hz");

    // A note played in the new tuning beside the chord, then all released.
    keys->push(MidiMessage::note_on(1, 66, 100));
    worker.run_pass();
    for (int note : {60, 64, 66, 69}) keys->push(MidiMessage::note_off(1, note, 0));
    worker.run_pass();
    if (!engine.active_notes.empty()) fuzz::fail("notes left sounding");
    talm.shutdown();
  }
  TalmStartup again(folder, backend);
  again.restore_last_tuning();
  if (!(snapshot(again.engine) == loaded)) fuzz::fail("the next start restores another tuning");
  again.shutdown();
}

// Reads a file as the loader does; a refusal must be one of the two errors.
std::optional<TuningFileContent> read(const std::filesystem::path& file,
                                      const std::optional<std::string>& tonic) {
  try {
    return read_tuning_source(file, tonic);
  } catch (const TuningFileError&) {
  } catch (const ScalaFileError& e) {
    if (e.line() < 0) fuzz::fail("a scale error with a negative line");
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto folder = fuzz::scratch_folder() / "program";
  const auto files = fuzz::scratch_folder() / "files";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::remove_all(files, ignored);
  fuzz::write_input(files / "tuning.json", data, size);
  fuzz::write_input(files / "own.scl", data, size);
  fuzz::write_input(files / "mapped.kbm", data, size);
  const std::string scale = FIXED_SCALE;
  fuzz::write_input(files / "mapped.scl", reinterpret_cast<const std::uint8_t*>(scale.data()),
                    scale.size());

  const std::size_t pick = size % 13;
  const std::optional<std::string> tonic =
      pick < 12 ? std::optional<std::string>(note_names[pick]) : std::nullopt;
  for (const char* name : {"tuning.json", "own.scl", "mapped.scl"}) {
    const auto content = read(files / name, tonic);
    if (!content) continue;
    if (content->targets.size() != 12) fuzz::fail("a tuning without twelve targets");
    if (content->a4_hz && !std::isfinite(*content->a4_hz)) fuzz::fail("an A4 that is not finite");
    std::filesystem::remove_all(folder, ignored);
    load_into_talm(folder, files / name, tonic);
  }
  return 0;
}
