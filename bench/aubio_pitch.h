// aubio's pitch detector, for the benchmarks that measure Talm's beside it
// (aubio is never part of the program). Hop = frame, so that every call
// measures one whole new frame.
#pragma once

#include <string>
#include <vector>

#include <aubio/aubio.h>

class AubioPitch {
 public:
  // `method`: "yin", "yinfft" or "yinfast", each at its usual tolerance.
  AubioPitch(const char* method, int frame, double sample_rate)
      : pitch_(new_aubio_pitch(method, static_cast<uint_t>(frame), static_cast<uint_t>(frame),
                               static_cast<uint_t>(sample_rate))),
        in_(new_fvec(static_cast<uint_t>(frame))),
        out_(new_fvec(1)) {
    aubio_pitch_set_unit(pitch_, "Hz");
    aubio_pitch_set_tolerance(pitch_, std::string(method) == "yin" ? 0.1f : 0.15f);
  }
  ~AubioPitch() {
    del_aubio_pitch(pitch_);
    del_fvec(in_);
    del_fvec(out_);
  }
  AubioPitch(const AubioPitch&) = delete;
  AubioPitch& operator=(const AubioPitch&) = delete;

  // The frame's pitch in Hz; 0 for none.
  double operator()(const std::vector<float>& frame) {
    for (std::size_t i = 0; i < frame.size(); ++i) in_->data[i] = frame[i];
    aubio_pitch_do(pitch_, in_, out_);
    return out_->data[0];
  }

 private:
  aubio_pitch_t* pitch_;
  fvec_t* in_;
  fvec_t* out_;
};
