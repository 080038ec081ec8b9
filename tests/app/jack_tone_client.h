// A JACK client of the test server that plays a sine on one audio output,
// for the tuner's end-to-end tests: PortAudio lists it as an input device of
// its own name.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <string>

namespace talm::testing {

class JackToneClient {
 public:
  // Throws std::runtime_error when the server cannot be reached.
  JackToneClient(const std::string& client_name, double hz, float amplitude = 0.3f);
  ~JackToneClient();
  JackToneClient(const JackToneClient&) = delete;
  JackToneClient& operator=(const JackToneClient&) = delete;

  double sample_rate() const;

 private:
  static int process(jack_nframes_t frames, void* self);

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  double hz_;
  float amplitude_;
  double phase_ = 0.0;  // the process thread's own
};

}  // namespace talm::testing
