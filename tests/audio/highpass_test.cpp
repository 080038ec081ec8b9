/*
 * Runs a tone with a constant offset through the high-pass filter, whole and in blocks, and checks
 * that both give identical samples, without the offset and with the tone's level kept.
 */
#include "audio/highpass.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/pitch_estimator.h"
#include "synthetic_tones.h"

namespace talm {
namespace {

TEST(HighPassFilter, RemovesAnOffsetKeepsATuneAndCarriesOnAcrossBlocks) {
  const double sr = 44100.0;
  auto x = testing::make_tone({.hz = 220.0, .amplitude = 0.3}, sr, 8192);
  for (auto& v : x) v += 0.4f;  // a DC offset

  HighPassFilter whole(40.0, sr);
  std::vector<float> once(x.size());
  whole._highpass(x, once);

  HighPassFilter pieces(40.0, sr);
  std::vector<float> blocks(x.size());
  for (std::size_t at = 0; at < x.size(); at += 256) {
    // One filter object takes all the blocks in order, since its state must carry over. 8192
    // samples make 32 whole blocks, so no subspan runs past the end.
    pieces._highpass(std::span(x).subspan(at, 256), std::span(blocks).subspan(at, 256));
  }
  EXPECT_EQ(once, blocks);

  // After the filter has settled: no offset, the tone's level within 0.2 dB.
  const std::span tail = std::span(once).subspan(4096);
  double mean = 0.0;
  for (const float v : tail) mean += v;
  mean /= static_cast<double>(tail.size());
  EXPECT_NEAR(mean, 0.0, 0.005);
  const auto tone = testing::make_tone({.hz = 220.0, .amplitude = 0.3}, sr, 8192);
  EXPECT_NEAR(_rms_db(tail), _rms_db(std::span(tone).subspan(4096)), 0.2);
}

}  // namespace
}  // namespace talm
