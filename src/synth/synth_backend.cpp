/*
 * Puts one extra output in front of the wrapped system's and routes by exact name. Opening and
 * checking both record their outcome in unavailable_, while the opened port is held weakly, so its
 * users decide how long it lives.
 */
#include "synth/synth_backend.h"

#include <utility>

namespace talm {

bool is_synth_port(const std::string& name) {
  return name == SYNTH_PORT_NAME;
}

SynthBackend::SynthBackend(std::shared_ptr<MidiBackend> system, Options options)
    : system_(std::move(system)), options_(std::move(options)) {}

std::vector<std::string> SynthBackend::output_names() {
  std::vector<std::string> names{SYNTH_PORT_NAME};
  for (auto& name : system_->output_names()) {
    // A system port of the same name is left out, since open_output() would lead that name to the
    // synth.
    if (!is_synth_port(name)) names.push_back(std::move(name));
  }
  return names;
}

std::shared_ptr<MidiOutputPort> SynthBackend::open_output(const std::string& name) {
  if (!is_synth_port(name)) return system_->open_output(name);
  try {
    // Opened before lock_ is taken, so other threads asking for the reason or the port need not
    // wait for it.
    auto port = SynthOutputPort::open(options_());
    std::lock_guard lock(lock_);
    unavailable_.reset();
    opened_ = port;
    return port;
  } catch (const MidiPortError& e) {
    std::lock_guard lock(lock_);
    unavailable_ = e.what();
    throw;
  }
}

std::optional<std::string> SynthBackend::unavailable_reason() const {
  std::lock_guard lock(lock_);
  return unavailable_;
}

}  // namespace talm

namespace talm {

std::optional<std::string> SynthBackend::check_available() {
  const SynthOptions options = options_();
  std::optional<std::string> problem = sound_font_problem(options.settings.sound_font);
  // The sound system is tried only when the font raised no problem.
  if (!problem) problem = synth_audio_problem(options.audio);
  std::lock_guard lock(lock_);
  unavailable_ = problem;
  return problem;
}

std::shared_ptr<SynthOutputPort> SynthBackend::synth() const {
  std::lock_guard lock(lock_);
  // Null before the first successful opening and once the last owner has let go.
  return opened_.lock();
}

}  // namespace talm
