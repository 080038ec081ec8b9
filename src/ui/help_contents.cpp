/*
 * Builds four fixed help pages as lists of styled blocks and hands them out by kind. The blocks
 * carry catalogue keys, not translated text, so the pages can be kept for the whole run and still
 * follow a change of language. The help page is assembled section by section, the other three are
 * written out in full.
 */
#include "ui/help_contents.h"

namespace talm {
namespace {

using S = HelpBlock::Style;

// Adds one section heading followed by its rows, in the order given. A row's key stands for two
// catalogue entries, so "shortcut_o" also needs "shortcut_o_desc".
void add_rows(std::vector<HelpBlock>& blocks, const char* section,
              std::initializer_list<const char*> rows) {
  blocks.push_back({S::Section, section});
  for (const char* row : rows) blocks.push_back({S::Row, row});
}

HelpPage make_help() {
  // The page starts with its title block, and the sections are appended in the order they are
  // read.
  HelpPage page{"help_window_title", 700, 600, 620, {{S::Title, "help_title"}}};
  add_rows(page.blocks, "help_section_shortcuts",
           {"shortcut_o", "shortcut_m", "shortcut_b", "shortcut_t", "shortcut_a", "shortcut_g",
            "shortcut_z", "shortcut_h"});
  add_rows(page.blocks, "help_section_features",
           {"feature_keyboard", "feature_sliders", "feature_flux", "feature_tuner", "feature_midi",
            "feature_groven"});
  add_rows(page.blocks, "help_section_menus",
           {"menu_file", "menu_temperaments", "menu_transpose_tonic", "menu_recalc_tonic",
            "menu_config"});
  add_rows(
      page.blocks, "help_section_tuner",
      {"tuner_pitch_scale", "tuner_trace_graph", "tuner_pointer_response", "tuner_clear_graph"});
  add_rows(page.blocks, "help_section_tips",
           {"tip_realtime", "tip_presets", "tip_mini_view", "tip_flux_time"});
  return page;
}

// The values are positional: title key, width, height, wrap width, blocks. The wrap width must
// stay well below the window width, since the margins and the scroll bar take their share: here
// 700 - 620 leaves 80 pixels.
HelpPage make_groven() {
  return {"groven_help_title",
          700,
          600,
          620,
          {{S::Title, "groven_help_title"},
           {S::Paragraph, "groven_help_intro"},
           {S::Heading, "groven_help_fields_title"},
           {S::Paragraph, "groven_help_fields_intro"},
           {S::Paragraph, "groven_help_field_structure"},
           {S::Heading, "groven_help_variants_title"},
           {S::Paragraph, "groven_help_variants_intro"},
           {S::Paragraph, "groven_help_variant_sm"},
           {S::Paragraph, "groven_help_variant_z"},
           {S::Paragraph, "groven_help_variant_sh"},
           {S::Heading, "groven_help_panel_title"},
           {S::Paragraph, "groven_help_panel_desc"},
           {S::Paragraph, "groven_help_automation"}}};
}

HelpPage make_consonance() {
  return {"consonance_help_title",
          700,
          550,
          620,
          {{S::Title, "consonance_help_title"},
           {S::Paragraph, "consonance_help_intro"},
           {S::Heading, "consonance_help_mild_title"},
           {S::Paragraph, "consonance_help_mild_desc"},
           {S::Heading, "consonance_help_strict_title"},
           {S::Paragraph, "consonance_help_strict_desc"},
           {S::Paragraph, "consonance_help_difference"},
           {S::Paragraph, "consonance_help_usage"}}};
}

HelpPage make_about() {
  // This title is shown literally and not looked up, unlike the window title key above.
  return {"about_talm_title",
          750,
          600,
          660,
          {{S::Title, "TALM"},
           {S::Version, "about_version"},
           {S::Rule, ""},
           {S::Paragraph, "about_talm_intro"},
           {S::Heading, "about_talm_core_features_title"},
           {S::Paragraph, "about_talm_core_features"},
           {S::Heading, "about_talm_use_cases_title"},
           {S::Paragraph, "about_talm_use_cases"},
           {S::Paragraph, "about_talm_summary"}}};
}

}  // namespace

// All four pages are built on the first call, whichever kind is asked for, and live until the
// program ends, so callers may keep the reference.
const HelpPage& help_page(HelpKind kind) {
  static const HelpPage help = make_help();
  static const HelpPage groven = make_groven();
  static const HelpPage consonance = make_consonance();
  static const HelpPage about = make_about();
  switch (kind) {
    case HelpKind::Groven:
      return groven;
    case HelpKind::Consonance:
      return consonance;
    case HelpKind::About:
      return about;
    // Leaves the switch for the shared return below, which also serves a value outside the
    // enumeration.
    case HelpKind::Help:
      break;
  }
  return help;
}

}  // namespace talm
