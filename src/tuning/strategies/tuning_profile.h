// A tuning described by its twelve deviations from equal temperament, with
// the A4 it is heard at and the tonic its offsets are laid out for. Made once
// and never changed: a changed A4 or tonic makes a new profile.
//
//   TuningProfile pythagorean("Pythagorean", 440.0, offsets);
//   double hz = pythagorean.get_frequency(64);
//   TuningProfile in_d = pythagorean.transpose_to_tonic("D");
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace talm {

class TuningProfile {
 public:
  using Metadata = std::map<std::string, std::string>;

  // Throws std::invalid_argument for other than twelve offsets or an A4 that
  // is not a positive number.
  TuningProfile(std::string name, double a4_hz, const std::vector<double>& offsets_cents,
                std::optional<std::string> tonic = std::nullopt, Metadata metadata = {});

  const std::string& name() const { return name_; }
  double a4_hz() const { return a4_hz_; }
  // By pitch class, C = 0.
  const std::array<double, 12>& offsets_cents() const { return offsets_; }
  // None counts as C.
  const std::optional<std::string>& tonic() const { return tonic_; }
  const Metadata& metadata() const { return metadata_; }

  double get_frequency(int midi_note) const;
  double get_offset_cents(int midi_note) const;

  // The same pattern moved so that what sat on the old tonic sits on
  // `new_tonic`. Throws std::invalid_argument for a name outside the twelve.
  TuningProfile transpose_to_tonic(const std::string& new_tonic) const;
  // A copy at another A4 (validated as in the constructor).
  TuningProfile with_a4(double a4_hz) const;

  // {"name", "a4_hz", "offsets_cents", "tonic", "metadata"}; "tonic" is null
  // without one. from_dict accepts a missing "tonic" and "metadata" and
  // throws std::invalid_argument (or a json error) for anything else amiss.
  nlohmann::ordered_json to_dict() const;
  static TuningProfile from_dict(const nlohmann::json& dict);

 private:
  std::string name_;
  double a4_hz_;
  std::array<double, 12> offsets_{};
  std::optional<std::string> tonic_;
  Metadata metadata_;
};

}  // namespace talm
