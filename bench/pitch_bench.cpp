// The pitch estimator's time per frame at the tuner's and the analyser's
// frame lengths, and its accuracy over 55-1760 Hz in eighth-semitone steps.
// When the build found libaubio, its YIN detectors are measured on the same
// frames beside it as a reference (the program itself never uses them).
//
//   ./build/bench/talm_pitch_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/pitch_estimator.h"
#include "audio/string_fit.h"
#include "audio/synthetic_tones.h"
#include "audio/temperament_analysis.h"
#include "audio/test_recordings.h"

#ifdef TALM_BENCH_WITH_AUBIO
#include "aubio_pitch.h"
#endif

namespace {

constexpr double SR = 44100.0;

// A handful of harmonic frames with noise across the range, cycled through.
std::vector<std::vector<float>> bench_frames(int frame) {
  std::vector<std::vector<float>> frames;
  for (int step = 0; step < 16; ++step) {
    const double hz = 55.0 * std::exp2(step * 5.0 / 16.0);
    frames.push_back(talm::testing::make_tone(
        {.hz = hz, .harmonics = 6, .noise_db = -50.0, .phase = 0.2 * step}, SR,
        static_cast<std::size_t>(frame), static_cast<std::uint32_t>(step)));
  }
  return frames;
}

void BM_TalmEstimator(benchmark::State& state) {
  const int frame = static_cast<int>(state.range(0));
  talm::PitchEstimator yin({.sample_rate = SR, .frame = frame, .fmin = 55.0, .fmax = 1760.0});
  const auto frames = bench_frames(frame);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(yin._yin_pitch(frames[i++ % frames.size()]));
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TalmEstimator)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

// The estimator followed by the fit of a stiff string's partials, as the
// analyser and the tuner run them.
void BM_TalmEstimatorAndStringFit(benchmark::State& state) {
  const int frame = static_cast<int>(state.range(0));
  talm::PitchEstimator yin({.sample_rate = SR, .frame = frame, .fmin = 55.0, .fmax = 1760.0});
  talm::StringFitter fitter(SR, frame);
  const auto frames = bench_frames(frame);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& x = frames[i++ % frames.size()];
    benchmark::DoNotOptimize(fitter.fit(x, yin._yin_pitch(x)));
  }
}
BENCHMARK(BM_TalmEstimatorAndStringFit)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

// Analysis of a 60 s recording at 44.1 kHz (every key of three octaves in
// turn), from samples in memory; "x_real_time" is seconds of sound per second
// of work.
void BM_AnalyseSixtySeconds(benchmark::State& state) {
  talm::testing::Recording r;
  r.seconds_per_note = 60.0 / 36.0;
  const auto samples = talm::testing::render(r);
  const talm::AudioTemperAnalyzer analyzer;
  for (auto _ : state) {
    benchmark::DoNotOptimize(analyzer.analyze_samples(samples, r.sample_rate));
  }
  state.counters["x_real_time"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyseSixtySeconds)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

#ifdef TALM_BENCH_WITH_AUBIO
void BM_AubioYin(benchmark::State& state, const char* method) {
  const int frame = static_cast<int>(state.range(0));
  AubioPitch aubio(method, frame, SR);
  const auto frames = bench_frames(frame);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(aubio(frames[i++ % frames.size()]));
}
BENCHMARK_CAPTURE(BM_AubioYin, yin, "yin")->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AubioYin, yinfft, "yinfft")
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AubioYin, yinfast, "yinfast")
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond);
#endif

// Mean and largest error in cents over the sweep, once, printed before the
// timings.
template <typename Estimate>
void print_accuracy(const char* who, int frame, int harmonics, Estimate estimate) {
  double sum = 0.0, worst = 0.0;
  int rejected = 0, wrong = 0, measured = 0;
  for (int step = 0; step <= 5 * 96; ++step) {
    const double hz = 55.0 * std::exp2(step / 96.0);
    const auto x = talm::testing::make_tone(
        {.hz = hz, .harmonics = harmonics, .noise_db = -200.0, .phase = 0.1 * step}, SR,
        static_cast<std::size_t>(frame), static_cast<std::uint32_t>(step));
    const double f = estimate(x);
    if (!(f > 0.0)) {
      ++rejected;
      continue;
    }
    const double err = std::abs(talm::testing::cents_error(f, hz));
    if (err > 50.0) {
      ++wrong;
      continue;
    }
    sum += err;
    worst = std::max(worst, err);
    ++measured;
  }
  std::printf(
      "%-22s N=%d %-9s mean %8.4f cents  max %8.4f  rejected %3d  wrong note %3d (of 481)\n", who,
      frame, harmonics == 1 ? "sine" : "harmonic", sum / std::max(1, measured), worst, rejected,
      wrong);
}

void print_accuracy_table() {
  for (const int frame : {2048, 4096}) {
    for (const int harmonics : {1, 6}) {
      talm::PitchEstimator yin({.sample_rate = SR, .frame = frame, .fmin = 55.0, .fmax = 1760.0});
      print_accuracy("talm", frame, harmonics, [&](const auto& x) { return yin._yin_pitch(x); });
#ifdef TALM_BENCH_WITH_AUBIO
      for (const char* method : {"yin", "yinfast"}) {
        AubioPitch aubio(method, frame, SR);
        const std::string name = std::string("aubio ") + method;
        print_accuracy(name.c_str(), frame, harmonics, [&](const auto& x) { return aubio(x); });
      }
#endif
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  print_accuracy_table();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
