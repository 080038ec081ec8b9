/*
 * Turns twelve cent offsets, an A4 and an optional tonic into frequencies, moved copies and JSON.
 * The offsets are held by absolute pitch class with C at 0, so the tonic matters only when the
 * pattern is moved. Moving it, changing A4 and reading JSON all end in the constructor, which
 * checks the derived profile anew.
 */
#include "tuning/strategies/tuning_profile.h"

#include <cmath>
#include <stdexcept>

#include "base/numbers.h"
#include "base/pitch.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

// A number as the error texts show it: always with a decimal part ("0.0").
std::string decimal_text(double value) {
  // An exponent, nan or inf already marks the text and gets no decimal part; "0" becomes "0.0".
  std::string text = format_number(value);
  if (text.find_first_of(".eEni") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

TuningProfile::TuningProfile(std::string name, double a4_hz,
                             const std::vector<double>& offsets_cents,
                             std::optional<std::string> tonic, Metadata metadata)
    : name_(std::move(name)),
      a4_hz_(a4_hz),
      tonic_(std::move(tonic)),
      metadata_(std::move(metadata)) {
  // The count must be right before the loop below reads twelve elements.
  if (offsets_cents.size() != 12) {
    throw std::invalid_argument("offsets_cents must have 12 values, got " +
                                std::to_string(offsets_cents.size()));
  }
  // Written so that NaN fails too.
  if (!(a4_hz > 0.0)) {
    throw std::invalid_argument("a4_hz must be positive, got " + decimal_text(a4_hz));
  }
  for (std::size_t i = 0; i < 12; ++i) offsets_[i] = offsets_cents[i];
}

// Multiplies the equal-tempered pitch, counted from note 69, by the offset as a ratio. Note 81
// with a zero offset at 440 Hz gives 440 * 2 = 880 Hz.
double TuningProfile::get_frequency(int midi_note) const {
  return a4_hz_ * std::exp2((midi_note - 69) / 12.0) *
         std::exp2(get_offset_cents(midi_note) / 1200.0);
}

double TuningProfile::get_offset_cents(int midi_note) const {
  return offsets_[static_cast<std::size_t>(pitch_class(midi_note))];
}

TuningProfile TuningProfile::transpose_to_tonic(const std::string& new_tonic) const {
  const auto target = note_index(new_tonic);
  if (!target) throw std::invalid_argument("Invalid tonic: " + new_tonic);
  // A missing or unrecognised old tonic counts as C.
  const int old = tonic_ ? note_index(*tonic_).value_or(0) : 0;
  // From C to D, r is 2, so D takes the offset C had; C reads index -2, which pitch_class must
  // wrap to 10.
  const int r = pitch_class(*target - old);
  std::vector<double> moved(12);
  for (int c = 0; c < 12; ++c)
    moved[static_cast<std::size_t>(c)] = offsets_[static_cast<std::size_t>(pitch_class(c - r))];
  return TuningProfile(name_ + " (" + new_tonic + ")", a4_hz_, moved, new_tonic, metadata_);
}

TuningProfile TuningProfile::with_a4(double a4_hz) const {
  return TuningProfile(name_, a4_hz, {offsets_.begin(), offsets_.end()}, tonic_, metadata_);
}

nlohmann::ordered_json TuningProfile::to_dict() const {
  nlohmann::ordered_json dict;
  dict["name"] = name_;
  dict["a4_hz"] = a4_hz_;
  dict["offsets_cents"] = offsets_;
  dict["tonic"] = tonic_ ? nlohmann::ordered_json(*tonic_) : nlohmann::ordered_json(nullptr);
  dict["metadata"] = metadata_;
  return dict;
}

// A null tonic or metadata is treated like an absent one; the required keys go through at(), which
// throws when they are missing.
TuningProfile TuningProfile::from_dict(const nlohmann::json& dict) {
  std::optional<std::string> tonic;
  if (dict.contains("tonic") && !dict.at("tonic").is_null())
    tonic = dict.at("tonic").get<std::string>();
  Metadata metadata;
  if (dict.contains("metadata") && !dict.at("metadata").is_null())
    metadata = dict.at("metadata").get<Metadata>();
  return TuningProfile(dict.at("name").get<std::string>(), dict.at("a4_hz").get<double>(),
                       dict.at("offsets_cents").get<std::vector<double>>(), std::move(tonic),
                       std::move(metadata));
}

}  // namespace talm
