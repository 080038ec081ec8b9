// Chord recognition for the field relay system: which chord the keys down
// form, and two relays of the field-selection model. Z remembers whether the
// last clear chord was major (while it is energized no field changes); Py
// tells whether the sounding classes hold many fifths.
//
//   GrovenHarmonyAnalyzer analyzer;                  // steady clock
//   const HarmonicContext c = analyzer.analyze_current_harmony(keys_down);
//   if (analyzer.z_relay_energized) ...
//
// Not thread-safe: the relay system serializes every call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/pitch.h"
#include "groven/seconds_clock.h"

namespace talm {

enum class ChordQuality { MAJOR, MINOR, DOMINANT, SUBDOMINANT, DIMINISHED, AUGMENTED, UNDEFINED };
// "dur", "moll", "dominant", "subdominant", "diminished", "augmented", "undefined".
std::string_view chord_quality_text(ChordQuality quality);

enum class EnharmonicPreference { PYTHAGOREAN, TEMPERED };

// A set of pitch classes 0 ... 11 as bits (bit p for class p).
using PitchClassMask = std::uint16_t;

struct HarmonicContext {
  ChordQuality chord_quality = ChordQuality::UNDEFINED;
  std::optional<int> root_note;  // pitch class of the root
  PitchClassMask active_pitch_classes = 0;
  double confidence = 0.0;
  double timestamp = 0.0;  // seconds on the analyser's clock

  // The root as a note name ("C" ... "B"), or empty without one.
  std::string_view root_name() const;
};

struct ChordIdentity {
  ChordQuality quality = ChordQuality::UNDEFINED;
  std::optional<int> root;
  double confidence = 0.0;
};

// The chord of a set of pitch classes. Roots are tried from C upwards; on a
// tie the lower root wins.
ChordIdentity identify_chord(PitchClassMask classes);

class GrovenHarmonyAnalyzer {
 public:
  static constexpr double Z_RELAY_HYSTERESIS_TIME = 2.5;
  static constexpr std::size_t MAX_HISTORY_LENGTH = 10;

  explicit GrovenHarmonyAnalyzer(SecondsClock clock = steady_seconds);

  // `notes` holds MIDI note numbers (bit n of 128). An empty set gives an
  // undefined context and changes nothing.
  template <class NoteSet>
  HarmonicContext analyze_current_harmony(const NoteSet& notes) {
    PitchClassMask classes = 0;
    bool any = false;
    for (int n : notes) {
      classes |= static_cast<PitchClassMask>(1u << pitch_class(n));
      any = true;
    }
    return any ? analyze_pitch_classes(classes) : empty_context();
  }
  // The same for a non-empty set of pitch classes.
  HarmonicContext analyze_pitch_classes(PitchClassMask classes);

  // False while the chord is too definite (confidence above 0.8) or within
  // 1 s of the last Z renewal.
  bool should_allow_field_change(const HarmonicContext& context) const;

  bool z_relay_energized = false;
  std::optional<ChordQuality> last_chord_quality;
  double z_relay_timestamp = 0.0;
  bool py_relay_energized = false;
  EnharmonicPreference enharmonic_preference = EnharmonicPreference::PYTHAGOREAN;

  // The last contexts, oldest first.
  std::size_t history_size() const { return history_count_; }
  const HarmonicContext& history_at(std::size_t i) const;

 private:
  HarmonicContext empty_context() const;
  void update_z_relay(const HarmonicContext& context, double now);
  void update_py_relay(const HarmonicContext& context);

  SecondsClock clock_;
  std::array<HarmonicContext, MAX_HISTORY_LENGTH> history_{};
  std::size_t history_start_ = 0;
  std::size_t history_count_ = 0;
};

}  // namespace talm
