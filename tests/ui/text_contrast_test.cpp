// Readable text on every colour the colour laws paint (slider columns, keys,
// relay lamps), and texts drawn only with glyphs Debian's default fonts have.
#include "ui/text_contrast.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QRawFont>
#include <QString>

#include "i18n/messages.h"
#include "ui/groven_relay_panel.h"
#include "ui/key_colours.h"
#include "ui/theme.h"

namespace talm {
namespace {

TEST(TextContrast, TextOnEveryColourTheLawsPaintIsReadable) {
  std::vector<std::string> backgrounds = {LAMP_GREY, QUILL_ACTIVE, QUILL_PLAYING, QUILL_BG_DARK};
  // Beyond saturation on both sides, in tenths of a cent.
  for (int tenth = -800; tenth <= 800; ++tenth) {
    const double cents = tenth / 10.0;
    backgrounds.push_back(slider_column_colour(cents, false));
    backgrounds.push_back(slider_column_colour(cents, true));
    backgrounds.push_back(color_from_cents(cents));
    backgrounds.push_back(temperament_tint(cents, false));
    backgrounds.push_back(temperament_tint(cents, true));
  }
  int below = 0;
  for (const auto& background : backgrounds) {
    const QColor fill(QString::fromStdString(background));
    ASSERT_TRUE(fill.isValid()) << background;
    const double ratio = contrast_ratio(readable_text_on(fill), fill);
    if (ratio < MIN_TEXT_CONTRAST && ++below <= 5) {
      ADD_FAILURE() << background << ": " << ratio;
    }
  }
  EXPECT_EQ(below, 0);
}

TEST(TextContrast, KeepsTheThemeTextWhereItReadsAndTurnsDarkOnBrightColours) {
  const struct {
    const char* background;
    QColor text;
  } cases[] = {
      {QUILL_BG_DARK, QColor(QUILL_TEXT_DARKBG)},  // the theme as it is
      {"#ff5555", QColor(Qt::black)},              // a column at +50 cents
      {"#FFD700", QColor(Qt::black)},              // a sounding lamp
      {"#ffffff", QColor(Qt::black)},              // a white key
      {"#000000", QColor(QUILL_TEXT_DARKBG)},      // a black key
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readable_text_on(QColor(c.background)), c.text) << c.background;
  }
  EXPECT_NEAR(contrast_ratio(QColor(Qt::black), QColor(Qt::white)), 21.0, 1e-9);
  EXPECT_NEAR(contrast_ratio(QColor("#767676"), QColor(Qt::white)), 4.54, 0.01);
}

// The faces the window uses on a desktop with DejaVu alone: the sans text and
// the monospaced status line.
TEST(TextGlyphs, EveryCatalogueTextHasItsGlyphsInDejaVu) {
  const std::filesystem::path folder = "/usr/share/fonts/truetype/dejavu";
  std::vector<QRawFont> fonts;
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"}) {
    const auto path = folder / file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    fonts.emplace_back(QString::fromStdString(path.string()), 12.0);
    ASSERT_TRUE(fonts.back().isValid()) << path;
  }
  for (const char* code : {"nn", "en"}) {
    set_language(code);
    for (const auto& key : catalogue_keys(code)) {
      const QString text = QString::fromStdString(_(key));
      for (const char32_t c : text.toStdU32String()) {
        if (c < 0x80 || c == U'\n') continue;
        for (std::size_t f = 0; f < fonts.size(); ++f) {
          EXPECT_TRUE(fonts[f].supportsCharacter(static_cast<uint>(c)))
              << code << " " << key << ": U+" << std::hex << static_cast<unsigned>(c) << " in font "
              << f;
        }
      }
    }
  }
  set_language("nn");
}

}  // namespace
}  // namespace talm
