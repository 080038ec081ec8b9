// The contents of the four help windows, as catalogue keys in reading order,
// so that each window only lays them out.
#pragma once

#include <string>
#include <vector>

namespace talm {

enum class HelpKind { Help, Groven, Consonance, About };

struct HelpBlock {
  enum class Style {
    Title,      // the window's big first line
    Section,    // bold heading with a thin accent line under it (the help window)
    Heading,    // bold heading in the active colour
    Paragraph,  // wrapped text
    Row,        // bold name and its description (`key` and `key` + "_desc")
    Version,    // the version line of the About window
    Rule,       // a thin line
  };
  Style style;
  std::string key;  // catalogue key; empty for Rule, the literal text for the About title
};

struct HelpPage {
  const char* title_key;  // the window title
  int width;
  int height;
  int wrap_width;  // paragraphs wrap here
  std::vector<HelpBlock> blocks;
};

const HelpPage& help_page(HelpKind kind);

// The version the About window shows: the program's own.
inline constexpr const char* ABOUT_VERSION = TALM_VERSION;

}  // namespace talm
