/*
 * Turns a set of pitch classes into a chord guess and lets that guess drive two pieces of relay
 * state. analyze_pitch_classes has identify_chord name the chord, updates Z, then Py, and last
 * stores the context in a ring. Z depends on earlier calls through its stored quality and time,
 * while Py is worked out afresh from the current classes. should_allow_field_change changes
 * nothing: it weighs the confidence of the context it is given and the time of the last Z renewal.
 */
#include "groven/harmony_analyzer.h"

#include <bit>

#include "base/pitch.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

// Sets bit s for each step s above the root: {0, 4, 7} gives 1 + 16 + 128 = 145.
constexpr PitchClassMask mask_of(std::initializer_list<int> steps) {
  PitchClassMask m = 0;
  for (int s : steps) m = static_cast<PitchClassMask>(m | (1u << s));
  return m;
}

struct ChordPattern {
  PitchClassMask steps;
  ChordQuality quality;
};

// Tested in this order; for one root only the first pattern found counts.
// The diminished seventh stands for the subdominant in this model.
constexpr std::array<ChordPattern, 8> CHORD_PATTERNS = {{
    {mask_of({0, 4, 7, 11}), ChordQuality::MAJOR},       // major seventh chord
    {mask_of({0, 3, 7, 10}), ChordQuality::MINOR},       // minor seventh chord
    {mask_of({0, 4, 7, 9}), ChordQuality::MAJOR},        // major sixth chord
    {mask_of({0, 3, 7, 9}), ChordQuality::MINOR},        // minor sixth chord
    {mask_of({0, 4, 7, 10}), ChordQuality::DOMINANT},    // dominant seventh chord
    {mask_of({0, 3, 6, 9}), ChordQuality::SUBDOMINANT},  // diminished seventh chord
    {mask_of({0, 4, 7}), ChordQuality::MAJOR},           // major triad
    {mask_of({0, 3, 7}), ChordQuality::MINOR},           // minor triad
}};
constexpr PitchClassMask MAJOR_THIRD = mask_of({0, 4});
constexpr PitchClassMask MINOR_THIRD = mask_of({0, 3});
// Lies between the weak and the definite limit below, so a bare third takes the weak branch in
// update_z_relay.
constexpr double THIRD_CONFIDENCE = 0.6;

constexpr double DEFINITE_CHORD_CONFIDENCE = 0.7;
constexpr double WEAK_CHORD_CONFIDENCE = 0.5;
constexpr double BLOCKING_CONFIDENCE = 0.8;
constexpr double CHANGE_BLOCK_AFTER_Z = 1.0;
constexpr int MAX_FIFTHS_FOR_PYTHAGOREAN = 3;

// The classes seen from `root`: bit (p - root) mod 12 for every class p.
PitchClassMask rotated(PitchClassMask classes, int root) {
  // Bits pushed below bit 0 by the right shift come back at the top through the left shift, and
  // the mask cuts what passes bit 11. F A C (bits 5, 9, 0) seen from root 5 gives bits 0, 4, 7, a
  // major triad. For root 0 the second term lies wholly above bit 11 and vanishes.
  const unsigned all = classes;
  return static_cast<PitchClassMask>(((all >> root) | (all << (12 - root))) & 0xFFFu);
}

bool contains(PitchClassMask set, PitchClassMask subset) {
  return (set & subset) == subset;
}

bool has(PitchClassMask classes, int pc) {
  return (classes >> pc) & 1u;
}

}  // namespace

std::string_view chord_quality_text(ChordQuality quality) {
  switch (quality) {
    case ChordQuality::MAJOR:
      return "dur";
    case ChordQuality::MINOR:
      return "moll";
    case ChordQuality::DOMINANT:
      return "dominant";
    case ChordQuality::SUBDOMINANT:
      return "subdominant";
    case ChordQuality::DIMINISHED:
      return "diminished";
    case ChordQuality::AUGMENTED:
      return "augmented";
    case ChordQuality::UNDEFINED:
      break;
  }
  return "undefined";
}

std::string_view HarmonicContext::root_name() const {
  return root_note ? note_names[static_cast<std::size_t>(*root_note)] : std::string_view();
}

ChordIdentity identify_chord(PitchClassMask classes) {
  ChordIdentity best;
  const int count = std::popcount(static_cast<unsigned>(classes));
  if (count == 0) return best;
  for (int root = 0; root < 12; ++root) {
    if (!has(classes, root)) continue;
    const PitchClassMask normalized = rotated(classes, root);
    for (const ChordPattern& pattern : CHORD_PATTERNS) {
      // A pattern matches as a subset, so further classes may sound too. That is why the triads
      // stand last in the table: tested first, the major triad would claim C E G Bb with 3/4
      // before the dominant seventh could match with 4/4.
      if (!contains(normalized, pattern.steps)) continue;
      const double confidence = double(std::popcount(unsigned(pattern.steps))) / count;
      // The strict comparison keeps the earlier root. C E G A scores 4/4 as a major sixth on C and
      // 4/4 as a minor seventh on A, and stays C major.
      if (confidence > best.confidence) best = {pattern.quality, root, confidence};
      break;
    }
  }
  // Reached when no root carries a whole pattern. The first root with a third above it wins, since
  // 0.6 does not beat 0.6 later; C Eb Gb thus becomes C minor. A single class stays undefined,
  // without a root and with confidence 0.
  if (best.quality == ChordQuality::UNDEFINED && count >= 2) {
    for (int root = 0; root < 12; ++root) {
      if (!has(classes, root)) continue;
      const PitchClassMask normalized = rotated(classes, root);
      ChordQuality quality = ChordQuality::UNDEFINED;
      if (contains(normalized, MAJOR_THIRD)) {
        quality = ChordQuality::MAJOR;
      } else if (contains(normalized, MINOR_THIRD)) {
        quality = ChordQuality::MINOR;
      } else {
        continue;  // a bare fifth names no chord
      }
      if (THIRD_CONFIDENCE > best.confidence) best = {quality, root, THIRD_CONFIDENCE};
    }
  }
  return best;
}

GrovenHarmonyAnalyzer::GrovenHarmonyAnalyzer(SecondsClock clock) : clock_(std::move(clock)) {}

HarmonicContext GrovenHarmonyAnalyzer::empty_context() const {
  HarmonicContext context;
  // Not the 0 that identify_chord gives for no classes; 0.5 is still under the blocking limit, so
  // silence alone does not forbid a field change.
  context.confidence = 0.5;
  context.timestamp = clock_();
  return context;
}

HarmonicContext GrovenHarmonyAnalyzer::analyze_pitch_classes(PitchClassMask classes) {
  if (classes == 0) return empty_context();
  // One reading serves both the context and the Z relay, so a renewal carries exactly the
  // timestamp of the chord that caused it.
  const double now = clock_();
  const ChordIdentity chord = identify_chord(classes);
  const HarmonicContext context{chord.quality, chord.root, classes, chord.confidence, now};
  update_z_relay(context, now);
  update_py_relay(context);
  // history_start_ stays 0 until the ring is full. From then on the oldest entry is overwritten
  // and the start moves on by one, which keeps index 0 the oldest.
  if (history_count_ < MAX_HISTORY_LENGTH) {
    history_[(history_start_ + history_count_++) % MAX_HISTORY_LENGTH] = context;
  } else {
    history_[history_start_] = context;
    history_start_ = (history_start_ + 1) % MAX_HISTORY_LENGTH;
  }
  return context;
}

// `i` must be below history_size(); nothing checks it. The reference points into the ring, so a
// later analysis may overwrite what it shows.
const HarmonicContext& GrovenHarmonyAnalyzer::history_at(std::size_t i) const {
  return history_[(history_start_ + i) % MAX_HISTORY_LENGTH];
}

void GrovenHarmonyAnalyzer::update_z_relay(const HarmonicContext& context, double now) {
  const ChordQuality quality = context.chord_quality;
  if (quality == ChordQuality::MAJOR || quality == ChordQuality::MINOR) {
    bool renew = false;
    if (context.confidence > DEFINITE_CHORD_CONFIDENCE) {
      // Repeating the same definite chord does not move the timestamp, so a held chord cannot keep
      // prolonging the block on field changes. Three of four classes (0.75) count as definite,
      // three of five (0.6) as weak.
      renew = last_chord_quality != quality;
    } else if (context.confidence >= WEAK_CHORD_CONFIDENCE) {
      // A weak chord renews itself at half the hysteresis time.
      renew =
          last_chord_quality != quality || now - z_relay_timestamp > Z_RELAY_HYSTERESIS_TIME / 2.0;
    }
    if (renew) {
      last_chord_quality = quality;
      z_relay_timestamp = now;
      z_relay_energized = quality == ChordQuality::MAJOR;
    }
    // A major or minor chord never releases the relay by timeout, even when its confidence is too
    // low to renew it.
    return;
  }
  // Other qualities release Z only once the hysteresis time has passed: a dominant seventh 2 s
  // after the last renewal leaves it as it is, one after 3 s clears both the relay and the
  // remembered quality.
  if (last_chord_quality && now - z_relay_timestamp < Z_RELAY_HYSTERESIS_TIME) return;
  z_relay_energized = false;
  last_chord_quality.reset();
}

void GrovenHarmonyAnalyzer::update_py_relay(const HarmonicContext& context) {
  int fifths = 0;
  for (int a = 0; a < 12; ++a) {
    if (!has(context.active_pitch_classes, a)) continue;
    // Counting each class's fifth above covers every fifth-or-fourth pair once.
    if (has(context.active_pitch_classes, pitch_class(a + 7))) ++fifths;
  }
  // C D E G A holds four fifths (C-G, D-A, G-D, A-E) and gives TEMPERED; a plain triad holds one
  // and gives PYTHAGOREAN.
  py_relay_energized = fifths <= MAX_FIFTHS_FOR_PYTHAGOREAN;
  enharmonic_preference =
      py_relay_energized ? EnharmonicPreference::PYTHAGOREAN : EnharmonicPreference::TEMPERED;
}

bool GrovenHarmonyAnalyzer::should_allow_field_change(const HarmonicContext& context) const {
  // Exactly 0.8, a seventh chord with one foreign class (4/5), is not blocked here and goes on to
  // the time test, which reads the clock anew instead of using the context's timestamp.
  if (context.confidence > BLOCKING_CONFIDENCE) return false;
  return clock_() - z_relay_timestamp >= CHANGE_BLOCK_AFTER_Z;
}

}  // namespace talm
