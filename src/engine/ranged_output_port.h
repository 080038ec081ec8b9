// An output whose synthesiser bends by another range than the engine's 48
// semitones. It takes every bend in exact cents and plays it at its own range:
// when a bend does not fit, the channel's next note moves by whole semitones
// and only the rest is bent. Note-offs follow the moved note.
//
//   auto port = std::make_shared<RangedOutputPort>(device, 2);
//   mpe_init(port.get());  // announces 2 semitones on every channel
//
// The port manager serialises the sends to one port, so the state per channel
// needs no lock of its own.
#pragma once

#include <array>
#include <chrono>
#include <limits>
#include <memory>

#include "midi/midi_port.h"
#include "prefs/port_prefs.h"

namespace talm {

class RangedOutputPort : public MidiOutputPort {
 public:
  RangedOutputPort(std::shared_ptr<MidiOutputPort> device, int range_semitones);

  const std::string& name() const override { return device_->name(); }
  void send(const MidiMessage& message) override;
  void send_bend_cents(int channel, double cents) override;
  int bend_range() const override { return range_; }
  void wait_until_sent(std::chrono::milliseconds patience) override {
    device_->wait_until_sent(patience);
  }
  bool send_backlog() override { return device_->send_backlog(); }
  bool is_closed() const override { return device_->is_closed(); }
  bool failed() const override { return device_->failed(); }
  bool reports_listeners() const override { return device_->reports_listeners(); }
  bool take_new_listener() override { return device_->take_new_listener(); }
  void close() override { device_->close(); }

 private:
  struct Channel {
    double cents = 0.0;  // the exact bend last asked for
    int shift = 0;       // semitones added to the notes started on the channel
    int sounding = 0;    // notes started and not yet ended
    std::array<signed char, 128> sent_note{};  // engine note -> note sent, -1: none
    // The last move worked out, kept because a coarse range searches for it
    // and a re-struck key asks for the same pitch again.
    double planned_cents = std::numeric_limits<double>::quiet_NaN();
    int planned_shift = 0;
    // The wheel code of the last rest bent, for the same reason.
    double coded_rest = std::numeric_limits<double>::quiet_NaN();
    int code = 8192;
  };

  Channel* channel_state(int channel);
  // The whole-semitone move for `cents`: none when it fits the range, and the
  // one that puts the rest nearest a step of the wire when a step is coarse.
  int shift_for(double cents) const;
  void send_residual(int channel, Channel& state);

  std::shared_ptr<MidiOutputPort> device_;
  int range_;
  std::array<Channel, 16> channels_;
};

}  // namespace talm
