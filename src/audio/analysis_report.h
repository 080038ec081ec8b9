// The text of the analysis report: what a recording's temperament analysis
// found, in the current language, ready to show, copy or save.
//
//   std::string text = analysis_report_text(profile, "opptak.wav", current_tonic);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/temperament_analysis.h"

namespace talm {

// The tonic the report's targets are built on: the current tonic, else the
// most used note of the recording.
std::string report_tonic(const TemperamentProfile& profile,
                         const std::optional<std::string>& current_tonic);

// Target i = 100 i + offset(tonic + i) - offset(tonic).
std::vector<double> report_targets(const TemperamentProfile& profile, const std::string& tonic);

std::string analysis_report_text(const TemperamentProfile& profile, const std::string& file_name,
                                 const std::optional<std::string>& current_tonic);

// "opptak_rapport.txt" for "opptak.wav".
std::string report_file_name(const std::string& audio_file_name);

// The two debug lines logged before the report window opens.
std::string report_summary_line(const TemperamentProfile& profile, const std::string& file_name);
std::string report_offsets_line(const TemperamentProfile& profile);

}  // namespace talm
