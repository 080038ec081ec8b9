// What the tuner window shows, without the drawing: the note chosen for a
// measurement (with a highlight that does not flicker between neighbours),
// the readouts and the hit lock, the note dial's smoothed position, the
// pitch trace and its mapping onto a grid at the tuned frequencies, the
// retune of a pitch class by dragging its grid line, and the intonation
// suggested from the trace.
//
//   TunerViewModel view(temperament_fn, a4_fn);
//   view.apply(report, now_s);          // each report, on the window thread
//   view.readout().deviation;           // "+3.9"
//   view.y_of_note(69, canvas_height);  // where the A4 grid line lies
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/tuner_service.h"

namespace talm {

inline constexpr int TUNER_TRACE_LENGTH = 600;
inline constexpr int TUNER_DIAL_LOWEST = 21;    // A0
inline constexpr int TUNER_DIAL_HIGHEST = 108;  // C8
inline constexpr double TUNER_DIAL_PX_PER_SEMITONE = 120.0;
inline constexpr double TUNER_GRID_GRAB_PX = 10.0;
inline constexpr int TUNER_RANGE_MIN_NOTE = 12;   // C0
inline constexpr int TUNER_RANGE_MAX_NOTE = 108;  // C8

inline constexpr const char* TUNER_HIT_COLOUR = "#d4af37";
inline constexpr const char* TUNER_FLAT_COLOUR = "#6699ff";
inline constexpr const char* TUNER_SHARP_COLOUR = "#ff6666";
inline constexpr const char* TUNER_WHITE_COLOUR = "#ffffff";

// The settings of the tuner's settings window that the view itself uses.
struct TunerViewSettings {
  double lock_time_ms = 300.0;
  double pointer_response = 0.25;
  double hit_threshold = 10.0;
};

enum class PitchColour { hit, flat, sharp };

struct TunerReadout {
  bool measured = false;
  std::string note;      // "A4"; "—" without a measurement
  std::string hz = "—";  // "441.0"
  std::string ref_hz = "—";
  std::string ref_cents = "—";      // the reference's deviation from equal temperament
  std::string deviation = "—";      // "+3.9", or the averaged deviation and " ✓" once locked
  std::string inharmonicity = "—";  // B of a stiff string, "3.2e-04"; "—" for a harmonic tone
  bool locked = false;
};

// "C4", "A#2": note name and octave (MIDI / 12 - 1, rounded down).
std::string note_with_octave(int midi);

// Learned offsets (cents by pitch class 0..11) as new targets: steps counted
// from the tonic, the tonic's own offset taken out of every value when it
// exceeds 0.5 cent (the map is changed), each limited to +-100. Steps not in
// the map keep their targets.
std::vector<double> targets_with_learned_offsets(std::vector<double> targets,
                                                 std::map<int, double>& offsets,
                                                 std::optional<int> tonic_class);

class TunerViewModel {
 public:
  using TemperamentFn = std::function<double(int)>;
  using A4Fn = std::function<double()>;

  TunerViewModel(TemperamentFn temperament_fn, A4Fn a4_fn);

  TunerViewSettings settings;
  bool listening = true;

  // The user range (both ends shown); a highest note at or below the lowest
  // becomes lowest + 1.
  int lowest() const { return lowest_; }
  int highest() const { return highest_; }
  void set_lowest(int note);
  void set_highest(int note);
  double centre() const { return (lowest_ + highest_) / 2.0; }
  double half_width_octaves() const { return (highest_ - lowest_) / 24.0; }

  enum class Outcome { silence, outside_range, paused, shown };
  // One report of the tuner service at `now_s` (seconds, steady clock).
  Outcome apply(const TunerReport& report, double now_s);

  const TunerReadout& readout() const { return readout_; }
  std::optional<int> highlighted() const { return highlighted_; }
  // The colour of the highlighted key: the last shown measurement against its reference.
  PitchColour highlight_colour() const { return highlight_colour_; }
  double dial_position() const { return dial_position_; }  // fractional MIDI note

  const std::deque<double>& trace() const { return trace_; }
  void clear_trace() { trace_.clear(); }

  double a4_hz() const { return a4_fn_(); }
  // The tuned frequency of a (fractional) note: fractions are interpolated
  // logarithmically between the neighbours.
  double tuned_frequency(double note) const;
  // Canvas y (0 at the top) of a frequency and of a note, for a canvas
  // `height` pixels high, clipped to it.
  double y_of_frequency(double hz, double height) const;
  double y_of_note(double note, double height) const {
    return y_of_frequency(tuned_frequency(note), height);
  }
  // The deviation colour of a frequency against its nearest note.
  PitchColour colour_of(double hz) const;

  // The grid line within TUNER_GRID_GRAB_PX of y, the nearest one.
  std::optional<int> grid_note_near(double y, double height) const;
  // The step and new absolute target for a drag of `note`'s line from
  // start_y (where its tuned frequency was start_hz) to y.
  struct StepTarget {
    int step = 0;
    double target = 0.0;
  };
  StepTarget drag_target(int note, double start_hz, double start_y, double y, double height,
                         std::optional<int> tonic_class) const;
  // How many cents a drag moves a grid line per pixel on a canvas this high.
  double grid_cents_per_pixel(double height) const;

  struct Suggestion {
    std::map<int, double> offsets;  // by pitch class
    double a4_hz = 440.0;
    int lowest = 0;
    int highest = 0;
  };
  // From the trace; a text for the user when there is too little to go on.
  std::variant<Suggestion, std::string> suggest_intonation(std::optional<int> tonic_class) const;

 private:
  int best_note(double hz);
  double cents_from_equal(double hz, int note) const;

  TemperamentFn temperament_fn_;
  A4Fn a4_fn_;
  int lowest_ = 41;   // F2
  int highest_ = 77;  // F5
  TunerReadout readout_;
  std::optional<int> highlighted_;
  PitchColour highlight_colour_ = PitchColour::hit;
  double dial_position_ = 60.0;
  std::optional<double> inside_since_;
  std::deque<double> trace_;
};

// The suggestion for an A4 left at `a4_hz`: every offset moves by the
// distance between the detected A4 and it, so that the notes keep the pitches
// they were played at.
TunerViewModel::Suggestion suggestion_keeping_a4(TunerViewModel::Suggestion suggestion,
                                                 double a4_hz);

}  // namespace talm
