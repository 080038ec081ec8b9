// In-memory MIDI ports: a test or benchmark feeds inputs and reads what
// outputs received. Thread-safe, so the worker may run on its own thread.
//
//   MemoryMidiBackend backend;
//   auto keys = backend.add_input("Keys");
//   auto synth = backend.add_output("Synth");
//   keys->push(MidiMessage::note_on(1, 60, 100));
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "midi/midi_port.h"

namespace talm {

class MemoryMidiInput : public MidiInputPort {
 public:
  // [any] Every operation of these test ports is safe from any thread.
  explicit MemoryMidiInput(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  std::vector<MidiMessage> read_pending() override;
  bool is_closed() const override { return closed_; }
  void close() override { closed_ = true; }

  void push(const MidiMessage& message);
  std::size_t pending() const;
  void reopen() { closed_ = false; }
  // The device went away: the port reports closed, as an unplugged one does.
  void unplug() { closed_ = true; }

 private:
  std::string name_;
  mutable std::mutex mutex_;
  std::vector<MidiMessage> queue_;
  std::atomic<bool> closed_{false};
};

class MemoryMidiOutput : public MidiOutputPort {
 public:
  // [any] Every operation of these test ports is safe from any thread.
  explicit MemoryMidiOutput(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  void send(const MidiMessage& message) override;
  bool is_closed() const override { return closed_; }
  bool failed() const override { return gone_; }
  void close() override { closed_ = true; }

  std::vector<MidiMessage> sent() const;
  std::vector<MidiMessage> take_sent();  // returns and forgets
  void clear();
  void fail_sends(bool fail) { fail_sends_ = fail; }
  // While busy, every send is refused as with a full buffer (MidiPortBusy).
  void set_busy(bool busy) { busy_ = busy; }
  void reopen() { closed_ = false; }
  // The device went away: the port reports failed and every send throws.
  void unplug() { gone_ = true; }
  // While held, every send waits (a device that never answers); releasing
  // lets the waiting sends go on. sends_waiting() counts those held now.
  void hold_sends(bool hold);
  int sends_waiting() const { return waiting_; }

 private:
  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::atomic<int> waiting_{0};
  std::vector<MidiMessage> sent_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> fail_sends_{false};
  std::atomic<bool> busy_{false};
  std::atomic<bool> gone_{false};
};

class MemoryMidiBackend : public MidiBackend {
 public:
  // [any] Every operation takes the backend's lock.
  std::shared_ptr<MemoryMidiInput> add_input(const std::string& name);
  std::shared_ptr<MemoryMidiOutput> add_output(const std::string& name);
  // Unplugs the device: it leaves the lists and its open port fails, unless
  // `port_notices` is false (some systems never tell an input its device
  // went). Adding the name again plugs in a new device of that name.
  void remove_input(const std::string& name, bool port_notices = true);
  void remove_output(const std::string& name, bool port_notices = true);

  std::vector<std::string> input_names() override;
  std::vector<std::string> output_names() override;
  std::shared_ptr<MidiInputPort> open_input(const std::string& name) override;
  std::shared_ptr<MidiOutputPort> open_output(const std::string& name) override;

  int open_count() const { return open_count_; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<MemoryMidiInput>> inputs_;
  std::map<std::string, std::shared_ptr<MemoryMidiOutput>> outputs_;
  std::atomic<int> open_count_{0};
};

}  // namespace talm
