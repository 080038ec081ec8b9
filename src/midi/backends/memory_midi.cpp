/*
 * Keeps MIDI traffic in plain vectors so that a test can play both the device and the far end.
 * Messages pushed into an input wait until the reader takes them, and sent ones collect in the
 * output until the test takes or clears them. The backend finds ports by name and opens the very
 * object it gave out when the port was added, so the test and the code under test share it.
 */
#include "midi/backends/memory_midi.h"

namespace talm {

std::vector<MidiMessage> MemoryMidiInput::read_pending() {
  std::lock_guard lock(mutex_);
  std::vector<MidiMessage> out;
  // The swap takes the whole queue under one lock, so a message pushed meanwhile lands in this
  // batch or the next, never in both.
  out.swap(queue_);
  return out;
}

void MemoryMidiInput::push(const MidiMessage& message) {
  std::lock_guard lock(mutex_);
  queue_.push_back(message);
}

std::size_t MemoryMidiInput::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void MemoryMidiOutput::send(const MidiMessage& message) {
  // The order decides the error: a port both gone and closed reports that it has gone. The flags
  // are read before any wait, so changing them during a hold affects later sends only.
  if (gone_) throw MidiPortError(name_ + " has gone");
  if (fail_sends_) throw MidiPortError("send failed on " + name_);
  if (closed_) throw MidiPortError(name_ + " is closed");
  if (busy_) throw MidiPortBusy(name_ + " is busy");
  std::unique_lock lock(mutex_);
  if (held_) {
    ++waiting_;
    // Waiting gives up the mutex, which lets hold_sends() and sent() run meanwhile.
    released_.wait(lock, [this] { return !held_; });
    --waiting_;
  }
  sent_.push_back(message);
}

void MemoryMidiOutput::hold_sends(bool hold) {
  {
    std::lock_guard lock(mutex_);
    held_ = hold;
  }
  released_.notify_all();
}

std::vector<MidiMessage> MemoryMidiOutput::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<MidiMessage> MemoryMidiOutput::take_sent() {
  std::lock_guard lock(mutex_);
  std::vector<MidiMessage> out;
  out.swap(sent_);
  return out;
}

void MemoryMidiOutput::clear() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

std::shared_ptr<MemoryMidiInput> MemoryMidiBackend::add_input(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto port = std::make_shared<MemoryMidiInput>(name);
  inputs_[name] = port;
  return port;
}

std::shared_ptr<MemoryMidiOutput> MemoryMidiBackend::add_output(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto port = std::make_shared<MemoryMidiOutput>(name);
  outputs_[name] = port;
  return port;
}

void MemoryMidiBackend::remove_input(const std::string& name, bool port_notices) {
  std::lock_guard lock(mutex_);
  if (const auto it = inputs_.find(name); it != inputs_.end()) {
    // Holders of the port keep it alive after the erase; without the unplug it goes on reporting
    // itself open.
    if (port_notices) it->second->unplug();
    inputs_.erase(it);
  }
}

void MemoryMidiBackend::remove_output(const std::string& name, bool port_notices) {
  std::lock_guard lock(mutex_);
  if (const auto it = outputs_.find(name); it != outputs_.end()) {
    if (port_notices) it->second->unplug();
    outputs_.erase(it);
  }
}

std::vector<std::string> MemoryMidiBackend::input_names() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, port] : inputs_) names.push_back(name);
  return names;
}

std::vector<std::string> MemoryMidiBackend::output_names() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, port] : outputs_) names.push_back(name);
  return names;
}

std::shared_ptr<MidiInputPort> MemoryMidiBackend::open_input(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto it = inputs_.find(name);
  if (it == inputs_.end()) throw MidiPortError("no input port named '" + name + "'");
  it->second->reopen();
  ++open_count_;
  return it->second;
}

std::shared_ptr<MidiOutputPort> MemoryMidiBackend::open_output(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto it = outputs_.find(name);
  if (it == outputs_.end()) throw MidiPortError("no output port named '" + name + "'");
  // Clears the closed state only: recorded messages and a busy or failing setting survive the
  // opening.
  it->second->reopen();
  ++open_count_;
  return it->second;
}

}  // namespace talm
