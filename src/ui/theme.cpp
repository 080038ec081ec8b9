/*
 * Gives the application its look in two layers: a palette for what widgets draw from their colour
 * roles, and a style sheet whose rules override it for the widget kinds they name. Both take their
 * colours from the constants in theme.h, so the two stay in step. apply_quillmere_theme installs
 * them on top of a plain base style. Single widgets step out of their kind's look through
 * set_theme_style, which sets the property that the sheet's quillStyle selectors test.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "base/log.h"

namespace talm {
namespace {

// These strings must match the quillStyle values in the sheet's selectors letter for letter; a
// mismatch raises no error, the widget just keeps its kind's look.
const char* style_property_value(ThemeStyle style) {
  switch (style) {
    case ThemeStyle::Compact:
      return "compact";
    case ThemeStyle::LeftAlign:
      return "leftAlign";
    case ThemeStyle::OnDark:
      return "onDark";
    case ThemeStyle::Plain:
      break;
  }
  // Plain gives a value that no selector names, which takes an earlier named style off again.
  return "";
}

// WindowText is light for the dark window, while Text and ButtonText are dark, since Base and
// Button are filled with the accent colour.
QPalette quillmere_palette() {
  const QColor bg(QUILL_BG_DARK), accent(QUILL_ACCENT), active(QUILL_ACTIVE);
  const QColor dark_text(QUILL_TEXT_LIGHTBG), grey(QUILL_DISABLED_TEXT);
  QPalette p;
  p.setColor(QPalette::Window, bg);
  p.setColor(QPalette::WindowText, accent);
  p.setColor(QPalette::Base, accent);
  // darker(110) divides the brightness by 1.1: the accent's largest channel, 216, falls to about
  // 196.
  p.setColor(QPalette::AlternateBase, accent.darker(110));
  p.setColor(QPalette::Text, dark_text);
  p.setColor(QPalette::Button, accent);
  p.setColor(QPalette::ButtonText, dark_text);
  p.setColor(QPalette::Highlight, active);
  p.setColor(QPalette::HighlightedText, dark_text);
  p.setColor(QPalette::ToolTipBase, bg);
  p.setColor(QPalette::ToolTipText, accent);
  p.setColor(QPalette::PlaceholderText, grey);
  // setColor without a group writes the colour to every group, Disabled included, so the greys
  // have to come after the calls above.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, grey);
  }
  return p;
}

}  // namespace

void set_theme_style(QWidget* widget, ThemeStyle style) {
  if (widget == nullptr) return;
  widget->setProperty("quillStyle", QString::fromLatin1(style_property_value(style)));
  // A changed property takes effect only when the widget is polished again.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

std::string quillmere_style_sheet() {
  // The @ words are markers, filled in below. Where two rules of equal weight match, the later one
  // wins: QLineEdit:read-only stands after QLineEdit:focus, so a read-only field keeps the accent
  // background even with the focus.
  QString sheet = QStringLiteral(R"(
QWidget { background-color: @BG; color: @ACCENT; }
QMainWindow, QDialog, QFrame, QLabel { background-color: @BG; color: @ACCENT; }
QLabel[quillStyle="onDark"] { background-color: @BG; color: @ACCENT; }
QToolTip { background-color: @BG; color: @ACCENT; border: 1px solid @ACCENT; padding: 2px 4px; }

QPushButton { background-color: @ACCENT; color: @LIGHTBG_TEXT; border: 1px solid @LIGHTBG_TEXT; padding: 5px; }
QPushButton:hover, QPushButton:pressed, QPushButton:checked { background-color: @ACTIVE; }
QPushButton:disabled { color: @GREY; }
QPushButton[quillStyle="compact"] { padding: 2px 6px; }
QPushButton[quillStyle="leftAlign"] { text-align: left; }

QComboBox { background-color: @ACCENT; color: @LIGHTBG_TEXT; border: 1px solid @LIGHTBG_TEXT; padding: 2px; }
QComboBox:editable:hover, QComboBox:editable:focus, QComboBox:on { background-color: @ACTIVE; }
QComboBox:disabled { color: @GREY; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 18px; border: none; border-left: 1px solid @LIGHTBG_TEXT; }
QComboBox::drop-down:hover, QComboBox::drop-down:on { background-color: @ACTIVE; }
QComboBox::down-arrow { image: url(:/talm/theme_images/arrow_down.svg); width: 10px; height: 6px; }
QComboBox QAbstractItemView { background-color: @ACCENT; color: @LIGHTBG_TEXT; border: 1px solid @LIGHTBG_TEXT; selection-background-color: @ACTIVE; selection-color: @LIGHTBG_TEXT; }

QCheckBox { background-color: @BG; color: @ACCENT; padding: 4px 8px; border: 1px solid @BG; }
QCheckBox:hover, QCheckBox:pressed, QCheckBox:checked { background-color: @CHECK_ACTIVE; }
QCheckBox:disabled { color: @GREY; }
QCheckBox::indicator { width: 10px; height: 10px; padding: 2px; border: 1px solid @ACCENT; background-color: @BG; background-clip: content; }
QCheckBox::indicator:checked { background-color: @ACCENT; }
QCheckBox::indicator:disabled { border-color: @GREY; }
QCheckBox::indicator:checked:disabled { background-color: @GREY; }

QLineEdit { background-color: @ACCENT; color: @LIGHTBG_TEXT; border: 1px solid @LIGHTBG_TEXT; padding: 2px; selection-background-color: @ACTIVE; }
QLineEdit:focus { background-color: @ACTIVE; selection-background-color: @BG; selection-color: @ACCENT; }
QLineEdit:read-only { background-color: @ACCENT; }

QAbstractSpinBox { background-color: @ACCENT; color: @LIGHTBG_TEXT; border: 1px solid @LIGHTBG_TEXT; padding: 2px; selection-background-color: @ACTIVE; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: padding; width: 16px; border: none; border-left: 1px solid @LIGHTBG_TEXT; background-color: @ACCENT; }
QAbstractSpinBox::up-button { subcontrol-position: top right; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover, QAbstractSpinBox::up-button:pressed, QAbstractSpinBox::down-button:pressed { background-color: @ACTIVE; }
QAbstractSpinBox::up-arrow { image: url(:/talm/theme_images/arrow_up.svg); width: 8px; height: 5px; }
QAbstractSpinBox::down-arrow { image: url(:/talm/theme_images/arrow_down.svg); width: 8px; height: 5px; }
QAbstractSpinBox:hover, QAbstractSpinBox:focus { background-color: @ACTIVE; selection-background-color: @BG; selection-color: @ACCENT; }
QAbstractSpinBox:read-only { background-color: @ACCENT; color: @LIGHTBG_TEXT; }

QSlider:horizontal { background-color: @BG; min-height: 20px; }
QSlider::groove:horizontal { background-color: @BG; border: 1px solid @ACCENT; height: 6px; border-radius: 3px; }
QSlider::handle:horizontal { background-color: @ACCENT; border: 1px solid @LIGHTBG_TEXT; width: 12px; margin: -6px 0; border-radius: 3px; }
QSlider::handle:horizontal:hover, QSlider::handle:horizontal:pressed { background-color: @ACTIVE; }

QAbstractItemView { selection-background-color: @ACTIVE; selection-color: @LIGHTBG_TEXT; }
QMenuBar, QMenu { background-color: @BG; color: @ACCENT; }
QMenuBar::item:selected, QMenu::item:selected { background-color: @ACTIVE; color: @LIGHTBG_TEXT; }
)");
  // No marker is the beginning of another, so each replacement leaves the rest intact. A new one
  // such as @BG_DIM would have to be replaced before @BG, or it would turn into #23000e_DIM.
  sheet.replace("@CHECK_ACTIVE", QUILL_CHECK_ACTIVE_BG)
      .replace("@LIGHTBG_TEXT", QUILL_TEXT_LIGHTBG)
      .replace("@ACCENT", QUILL_ACCENT)
      .replace("@ACTIVE", QUILL_ACTIVE)
      .replace("@GREY", QUILL_DISABLED_TEXT)
      .replace("@BG", QUILL_BG_DARK);
  return sheet.toStdString();
}

std::map<std::string, QColor> apply_quillmere_theme(QWidget* window) {
  try {
    // create returns null for a style that is not there; otherwise setStyle takes ownership of the
    // object.
    if (QStyle* plain = QStyleFactory::create(QStringLiteral("Fusion")); plain != nullptr) {
      QApplication::setStyle(plain);
    } else {
      log_warning("GUI", "Plain widget style not available; keeping the default style");
    }
    // Comes after setStyle, since a change of style can set the palette back.
    QApplication::setPalette(quillmere_palette());
    // setStyleSheet needs the running QApplication object; without one the sheet is skipped.
    if (auto* app = qobject_cast<QApplication*>(QApplication::instance()); app != nullptr) {
      app->setStyleSheet(QString::fromStdString(quillmere_style_sheet()));
    }
    if (window != nullptr) {
      // Has Qt fill the window with the palette's Window colour before the window's own painting.
      window->setAutoFillBackground(true);
      window->setPalette(quillmere_palette());
    }
  } catch (const std::exception& e) {
    // A throw skips the steps after it, while those already done stay; the colours below are
    // returned either way.
    log_warning("GUI", "Theme not applied", &e);
  }
  return {{"BG", QColor(QUILL_BG_DARK)},
          {"ACCENT", QColor(QUILL_ACCENT)},
          {"ACTIVE", QColor(QUILL_ACTIVE)},
          {"FG_DARKBG", QColor(QUILL_TEXT_DARKBG)},
          {"FG_LIGHTBG", QColor(QUILL_TEXT_LIGHTBG)}};
}

}  // namespace talm
