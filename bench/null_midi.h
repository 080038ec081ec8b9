// MIDI ports for benchmarks: an output that forgets what it is sent, so
// memory stays flat, and a backend whose every output is one.
#pragma once

#include <memory>
#include <string>

#include "midi/backends/memory_midi.h"

namespace talm {

// An output that forgets what it is sent, so memory stays flat.
class NullOutput : public MidiOutputPort {
 public:
  const std::string& name() const override { return name_; }
  void send(const MidiMessage&) override {}
  bool is_closed() const override { return false; }
  void close() override {}

 private:
  std::string name_ = "Null";
};

class NullBackend : public MemoryMidiBackend {
 public:
  std::shared_ptr<MidiOutputPort> open_output(const std::string&) override {
    return std::make_shared<NullOutput>();
  }
};

}  // namespace talm
