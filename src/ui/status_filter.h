// Port notices ("UT: Synth", "INN+: Keys") are shown by the MIDI status label,
// not the status line; everything else the engine reports is.
#pragma once

#include <string_view>

namespace talm {

// True for a text that begins like a MIDI port notice in either language
// form, which the status line does not show.
bool is_midi_port_notice(std::string_view text);

}  // namespace talm
