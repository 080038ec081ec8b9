/*
 * Plays a steady sine into one JACK audio port. The constructor opens the client, registers the
 * port and activates it; from then on process fills each buffer on JACK's thread until the
 * destructor deactivates the client.
 */
#include "jack_tone_client.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace talm::testing {

JackToneClient::JackToneClient(const std::string& client_name, double hz, float amplitude)
    : hz_(hz), amplitude_(amplitude) {
  jack_status_t status{};
  client_ = jack_client_open(client_name.c_str(), JackNoStartServer, &status);
  if (client_ == nullptr) throw std::runtime_error("the JACK tone client cannot connect");
  port_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  jack_set_process_callback(client_, &JackToneClient::process, this);
  if (port_ == nullptr || jack_activate(client_) != 0) {
    // The destructor does not run when a constructor throws, so the client is closed here.
    jack_client_close(client_);
    throw std::runtime_error("the JACK tone client cannot start");
  }
}

JackToneClient::~JackToneClient() {
  jack_deactivate(client_);
  jack_client_close(client_);
}

double JackToneClient::sample_rate() const {
  return jack_get_sample_rate(client_);
}

int JackToneClient::process(jack_nframes_t frames, void* self) {
  auto* me = static_cast<JackToneClient*>(self);
  auto* out = static_cast<float*>(jack_port_get_buffer(me->port_, frames));
  // Radians per sample: 441 Hz at 48000 samples per second gives about 0.0577.
  const double step = 2.0 * std::numbers::pi * me->hz_ / jack_get_sample_rate(me->client_);
  for (jack_nframes_t i = 0; i < frames; ++i) {
    out[i] = me->amplitude_ * static_cast<float>(std::sin(me->phase_));
    // The phase carries over between buffers, so the wave has no jumps, and wrapping it keeps the
    // sum small and exact.
    me->phase_ = std::fmod(me->phase_ + step, 2.0 * std::numbers::pi);
  }
  return 0;
}

}  // namespace talm::testing
