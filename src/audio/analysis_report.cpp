/*
 * Turns a finished temperament profile into text: a report of many lines for the user, a file name
 * to save it under and two short lines for the log. The report settles its tonic first, through
 * report_tonic, and passes that same tonic to report_targets, so the target heading and the
 * numbers under it agree. The small lookups at the top give zero for a note the profile lacks, so
 * the table has a row for every name in note_names. The profile is only read, and no state is kept
 * between calls.
 */
#include "audio/analysis_report.h"

#include <cmath>
#include <filesystem>

#include "base/numbers.h"
#include "base/pitch.h"
#include "i18n/messages.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

// Rounds to one decimal with an explicit sign, so 3.14 gives "+3.1". A small negative such as
// -0.04 rounds to "-0.0", which loses its minus first and ends as "+0.0".
std::string signed_one(double value) {
  std::string text = format_fixed(value, 1);
  if (text == "-0.0") text = "0.0";
  return (text.front() == '-' ? "" : "+") + text;
}

// Width in characters of UTF-8 text.
std::size_t characters(const std::string& text) {
  std::size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "¢" is two bytes but one
  // character. Padding by size() would leave translated headings short.
  for (const unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::string right(const std::string& text, std::size_t width) {
  const std::size_t n = characters(text);
  // Text that fills the width is returned whole, not cut. The test also keeps the unsigned width -
  // n from wrapping.
  return n >= width ? text : std::string(width - n, ' ') + text;
}

// Centred as the report has always centred its heading: an odd margin puts
// the extra blank on the right.
std::string centred(const std::string& text, std::size_t width) {
  const std::size_t n = characters(text);
  if (n >= width) return text;
  const std::size_t margin = width - n;
  // The added 1 needs both margin and width to be odd. At the even width 10, a text of 5 leaves a
  // margin of 5, split 2 and 3.
  const std::size_t left = margin / 2 + (margin & width & 1);
  return std::string(left, ' ') + text + std::string(margin - left, ' ');
}

double offset_of(const TemperamentProfile& profile, std::string_view name) {
  const auto it = profile.offsets_by_class.find(std::string(name));
  // A NaN or infinite offset also counts as 0; as the tonic's offset it would otherwise spoil all
  // twelve targets.
  return it == profile.offsets_by_class.end() || !std::isfinite(it->second) ? 0.0 : it->second;
}

int count_of(const TemperamentProfile& profile, std::string_view name) {
  const auto it = profile.counts_by_class.find(std::string(name));
  return it == profile.counts_by_class.end() ? 0 : it->second;
}

std::string percent(double coverage) {
  // std::round takes halves away from zero before the formatting: 0.125 becomes 12.5, then 13.
  return format_fixed(std::round(coverage * 100.0), 0);
}

}  // namespace

std::string report_tonic(const TemperamentProfile& profile,
                         const std::optional<std::string>& current_tonic) {
  // A current tonic that note_index does not know is passed over like a missing one, and so is an
  // unknown most used tone, which leaves "C".
  if (current_tonic && note_index(*current_tonic)) return *current_tonic;
  return note_index(profile.most_used_tone) ? profile.most_used_tone : std::string("C");
}

std::vector<double> report_targets(const TemperamentProfile& profile, const std::string& tonic) {
  const int t = note_index(tonic).value_or(0);
  // Subtracting the tonic's own offset makes the list relative to the tonic. With +2 on the tonic
  // and -4 two semitones up, target 2 is 200 - 4 - 2 = 194.
  const double base = offset_of(profile, note_names[static_cast<std::size_t>(t)]);
  std::vector<double> targets;
  targets.reserve(12);
  for (int i = 0; i < 12; ++i) {
    targets.push_back(100.0 * i +
                      offset_of(profile, note_names[static_cast<std::size_t>(pitch_class(t + i))]) -
                      base);
  }
  return targets;
}

std::string analysis_report_text(const TemperamentProfile& profile, const std::string& file_name,
                                 const std::optional<std::string>& current_tonic) {
  const std::string tonic = report_tonic(profile, current_tonic);
  std::string text;
  const auto line = [&text](const std::string& s) { text += s + "\n"; };
  line(_("file_label") + " " + file_name);
  line(_("estimated_a4_label") + " " + format_fixed(profile.a4_hz_est, 2) + " Hz   (" +
       _("global_deviation_label") + " " + signed_one(profile.global_offset_cents) + " ¢ " +
       _("from_440hz") + ")");
  line(_("coverage_label") + " " + percent(profile.coverage) + "%  (" + _("used_frames") + " " +
       std::to_string(profile.frames_used) + " " + _("of_about") +
       std::to_string(profile.frames_total) + ")");
  line(_("most_used_note") + " " + profile.most_used_tone);
  line(_("active_tonic_in_app") + " " + tonic);
  line("");
  line(_("explanation_header"));
  line("  • " + _("explanation_global_deviation"));
  line("  • " + _("explanation_per_class"));
  line("  • " + _("explanation_custom_targets"));
  line("");
  line(_("per_class_deviations"));
  line(std::string(43, '-'));
  line(right(_("note_column"), 4) + " | " + centred(_("deviation_column"), 10) + " | " +
       _("count_column"));
  for (const auto name : note_names) {
    line(right(std::string(name), 4) + " | " + right(signed_one(offset_of(profile, name)), 6) +
         " ¢ | " + right(std::to_string(count_of(profile, name)), 4));
  }
  line("");
  line(tr("custom_targets_label", {{"tonic", tonic}}));
  std::string list = "[ ";
  const auto targets = report_targets(profile, tonic);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    list += (i > 0 ? ", " : "") + signed_one(targets[i]);
  }
  // Added without the line helper, so the first line break below ends this row and the second
  // leaves a blank line.
  text += list + " ]";
  // What the ear of a tuner adds: the pitch of A, the temperament, and what
  // was not one note.
  text += "\n\n";
  line(tr("measured_a4_line", {{"hz", format_fixed(profile.measured_a4_hz, 2)},
                               {"standard", format_fixed(profile.nearest_standard_hz, 0)}}));
  if (!profile.nearest_temperaments.empty()) {
    line(_("nearest_temperaments_label"));
    int rank = 0;
    for (const auto& match : profile.nearest_temperaments) {
      line("  " + tr("temperament_match_line",
                     {{"rank", std::to_string(++rank)},
                      {"name", match.name},
                      {"tonic", std::string(note_names[static_cast<std::size_t>(match.tonic)])},
                      {"distance", format_fixed(match.rms_cents, 2)}}));
    }
  }
  // The text ends here without a line break.
  text += tr("frames_left_out_line", {{"count", std::to_string(profile.frames_left_out)}});
  return text;
}

std::string report_file_name(const std::string& audio_file_name) {
  // stem() drops any folder and only the last extension: "a.b.wav" gives "a.b_rapport.txt".
  return std::filesystem::path(audio_file_name).stem().string() + "_rapport.txt";
}

std::string report_summary_line(const TemperamentProfile& profile, const std::string& file_name) {
  return "Analyse av " + file_name + ": A4 " + format_fixed(profile.a4_hz_est, 2) +
         " Hz, globalt avvik " + signed_one(profile.global_offset_cents) + " ¢, dekning " +
         percent(profile.coverage) + "%";
}

std::string report_offsets_line(const TemperamentProfile& profile) {
  std::string line = "Offsets: ";
  bool first = true;
  for (const auto name : note_names) {
    // Notes that were not heard are left out, so the separator depends on `first` and not on the
    // position in note_names.
    if (count_of(profile, name) < 1) continue;
    line +=
        (first ? "" : ", ") + std::string(name) + ":" + signed_one(offset_of(profile, name)) + "¢";
    first = false;
  }
  return line;
}

}  // namespace talm
