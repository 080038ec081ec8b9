/*
 * Draws real widgets into images and compares single pixels with the theme's colours, so a style
 * rule that is set but not drawn makes a test fail. The theme is applied once, to a window the
 * whole suite shares, and the colour map this returns is kept beside it. The tests then build
 * their own top-level widgets and expect the same colours there, though the theme was handed only
 * that first window. The icon folder is shared state too: it is set before each test, because the
 * last one points it at a folder without images.
 */
#include "ui/theme.h"

#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/button_icon.h"
#include "ui/icon_button.h"

namespace talm {
namespace {

// The colour at a point of a widget as drawn, away from its text.
QColor drawn_colour(QWidget* widget, QPoint at) {
  // grab() renders the widget whether or not it is on screen. A QColor made from a pixel value
  // ignores alpha, so the result compares equal to an opaque theme colour.
  return QColor(widget->grab().toImage().pixel(at));
}

class ThemeTest : public ::testing::Test {
 protected:
  // Needs the running QApplication, which is why the window is made here and not by a static
  // initialiser.
  static void SetUpTestSuite() {
    window = new QWidget;
    colours = apply_quillmere_theme(window);
  }
  static void TearDownTestSuite() { delete window; }
  void SetUp() override { set_icon_folder(TALM_ICON_DIR); }

  static inline QWidget* window = nullptr;
  static inline std::map<std::string, QColor> colours;
};

// The five roles read here and the size of 5 together rule out an extra role; at() throws if one
// is missing.
TEST_F(ThemeTest, ColoursByRoleAndDarkWindow) {
  EXPECT_EQ(colours.at("BG"), QColor("#23000e"));
  EXPECT_EQ(colours.at("ACCENT"), QColor("#d8b586"));
  EXPECT_EQ(colours.at("ACTIVE"), QColor("#995500"));
  EXPECT_EQ(colours.at("FG_DARKBG"), QColor("#d8b586"));
  EXPECT_EQ(colours.at("FG_LIGHTBG"), QColor("black"));
  EXPECT_EQ(colours.size(), 5u);
  EXPECT_EQ(drawn_colour(window, QPoint(2, 2)), QColor(QUILL_BG_DARK));
}

TEST_F(ThemeTest, WidgetStatesDrawTheirColours) {
  QWidget box;
  auto* layout = new QVBoxLayout(&box);
  auto* button = new QPushButton("Knapp");
  auto* check = new QCheckBox("Flux");
  auto* entry = new QLineEdit("440.00");
  auto* combo = new QComboBox();
  combo->addItem("Meantone");
  // The casts give the braced list one element type, which the loop needs to deduce it.
  for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(check),
                     static_cast<QWidget*>(entry), static_cast<QWidget*>(combo)}) {
    // The extra width leaves plain background to the right of the short texts, where the pixels
    // are read.
    w->setMinimumWidth(160);
    layout->addWidget(w);
  }
  box.show();
  const QPoint near_left(3, 3);

  EXPECT_EQ(drawn_colour(button, near_left), QColor(QUILL_ACCENT));
  // setDown changes the look without emitting pressed or clicked.
  button->setDown(true);
  EXPECT_EQ(drawn_colour(button, near_left), QColor(QUILL_ACTIVE)) << "pressed";
  button->setDown(false);

  EXPECT_EQ(drawn_colour(check, QPoint(check->width() - 4, 4)), QColor(QUILL_BG_DARK));
  check->setChecked(true);
  EXPECT_EQ(drawn_colour(check, QPoint(check->width() - 4, 4)), QColor(QUILL_CHECK_ACTIVE_BG))
      << "checked";

  // Read before the entry is given the focus below, which changes its background.
  EXPECT_EQ(drawn_colour(entry, QPoint(entry->width() - 4, 4)), QColor(QUILL_ACCENT));
  EXPECT_EQ(drawn_colour(combo, QPoint(4, 4)), QColor(QUILL_ACCENT)) << "read-only drop-down";

  // hasFocus() is true only in the active window, so the box is activated before the entry takes
  // the focus.
  QApplication::setActiveWindow(&box);
  entry->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(entry->hasFocus());
  EXPECT_EQ(drawn_colour(entry, QPoint(entry->width() - 4, 4)), QColor(QUILL_ACTIVE))
      << "focused entry";

  // Read from the palette, since a pixel of antialiased text need not have the exact text colour.
  const QPalette& disabled = button->palette();
  EXPECT_EQ(disabled.color(QPalette::Disabled, QPalette::ButtonText), QColor(QUILL_DISABLED_TEXT));
}

// Both buttons carry the same text, so a difference in height comes from the style alone.
TEST_F(ThemeTest, CompactButtonIsSmallerThanPlain) {
  QPushButton plain("Oppdater"), compact("Oppdater");
  set_theme_style(&compact, ThemeStyle::Compact);
  EXPECT_LT(compact.sizeHint().height(), plain.sizeHint().height());
}

// A sample of every widget style, drawn to a PNG for looking at.
TEST_F(ThemeTest, SampleWidgetSetRendersToPng) {
  QWidget sample;
  sample.setAutoFillBackground(true);
  auto* grid = new QGridLayout(&sample);
  int row = 0;
  // Puts caption and widget in the same row; the row number goes up with the second cell. The grid
  // makes both of them children of the sample, which deletes them.
  auto add = [&](const char* caption, QWidget* w) {
    auto* label = new QLabel(caption);
    set_theme_style(label, ThemeStyle::OnDark);
    grid->addWidget(label, row, 0);
    grid->addWidget(w, row++, 1);
  };
  auto* buttons = new QWidget;
  auto* button_row = new QHBoxLayout(buttons);
  button_row->setContentsMargins(0, 0, 0, 0);
  auto* pressed = new QPushButton("Trykt");
  pressed->setDown(true);
  auto* disabled = new QPushButton("Av");
  disabled->setEnabled(false);
  auto* compact = new QPushButton("Kompakt");
  set_theme_style(compact, ThemeStyle::Compact);
  auto* left = new QPushButton("Venstre");
  set_theme_style(left, ThemeStyle::LeftAlign);
  left->setMinimumWidth(110);
  for (QWidget* w : {static_cast<QWidget*>(new QPushButton("Lagre")),
                     static_cast<QWidget*>(pressed), static_cast<QWidget*>(disabled),
                     static_cast<QWidget*>(compact), static_cast<QWidget*>(left)}) {
    button_row->addWidget(w);
  }
  add("Knappar", buttons);

  auto* entry = new QLineEdit("440.00");
  entry->setAlignment(Qt::AlignRight);
  add("A4 (Hz):", entry);
  auto* spin = new QSpinBox;
  spin->setRange(0, 5000);
  spin->setValue(1500);
  add("Flux (ms)", spin);
  auto* checks = new QWidget;
  auto* check_row = new QHBoxLayout(checks);
  check_row->setContentsMargins(0, 0, 0, 0);
  auto* on = new QCheckBox("Flux på");
  on->setChecked(true);
  check_row->addWidget(on);
  check_row->addWidget(new QCheckBox("Lås bass"));
  auto* off = new QCheckBox("Av");
  off->setEnabled(false);
  check_row->addWidget(off);
  add("Avkryssing", checks);
  auto* combo = new QComboBox;
  combo->addItems({"Werckmeister III", "Meantone", "Kirnberger III"});
  add("Temperatur", combo);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setRange(0, 100);
  slider->setValue(35);
  add("Glidetid", slider);

  auto* icons = new QWidget;
  auto* icon_row = new QHBoxLayout(icons);
  icon_row->setContentsMargins(0, 0, 0, 0);
  for (const auto& name : button_icon_names()) {
    // The name list holds normal and hover images together; this loop takes the normal ones and
    // the next loop the rest.
    if (name.ends_with(ICON_HOVER_SUFFIX)) continue;
    icon_row->addWidget(make_icon_button(name, QString::fromStdString(name), {}, icons));
  }
  // The hover images beside them, as the pointer shows them.
  for (const auto& name : button_icon_names()) {
    if (!name.ends_with(ICON_HOVER_SUFFIX)) continue;
    if (auto image = load_button_icon(name, QSize(40, 40))) {
      auto* label = new QLabel;
      label->setPixmap(*image);
      icon_row->addWidget(label);
    }
  }
  add("Ikon", icons);
  // Changed only after the icons above are loaded, so just the last button has to do without its
  // image.
  set_icon_folder(std::filesystem::path(TALM_ICON_DIR) / "missing");
  add("Utan ikon", make_icon_button("tuner", "Tuner (O)", {}, &sample));

  // expandedTo takes the larger value in each direction: at least 620 wide, with the height of the
  // size hint.
  sample.resize(sample.sizeHint().expandedTo(QSize(620, 0)));
  sample.show();
  const QString path = QStringLiteral(TALM_UI_SNAPSHOT_DIR "/theme_sample.png");
  ASSERT_TRUE(sample.grab().save(path, "PNG"));
}

}  // namespace
}  // namespace talm
