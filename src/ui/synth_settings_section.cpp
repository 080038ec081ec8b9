/*
 * Builds two rows of input widgets and an answer line into the window passed in, and hands their
 * contents to the synth as one SynthSettings. build reads the saved settings once and ends with
 * update_language, which gives the widgets their texts. After that, edits stay in the widgets
 * until apply collects them. The members are QPointers, which turn null when the window destroys
 * its children, so update_language and apply do nothing before build and after the window has
 * gone.
 */
#include "ui/synth_settings_section.h"

#include <QFileDialog>
#include <QHBoxLayout>

#include "i18n/messages.h"
#include "ui/file_operations.h"
#include "ui/shortcut_keys.h"
#include "ui/theme.h"

namespace talm {

namespace {

QString text_of(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

void SynthSettingsSection::build(QWidget* window, QVBoxLayout* layout) {
  window_ = window;
  const SynthSettings settings = synth_.synth_settings();

  heading_ = new QLabel(window);
  QFont font = heading_->font();
  font.setBold(true);
  heading_->setFont(font);
  set_theme_style(heading_, ThemeStyle::OnDark);
  layout->addWidget(heading_);

  auto* font_row = new QHBoxLayout;
  font_label_ = new QLabel(window);
  font_edit_ = new QLineEdit(text_of(settings.sound_font.string()), window);
  font_edit_->setObjectName(QStringLiteral("synth_sound_font"));
  ShortcutKeys::let_type_letters(font_edit_);  // a path has letters in it
  font_label_->setBuddy(font_edit_);
  choose_ = new QPushButton(window);
  // The button is the connection's context, so the connection ends with it; the lambda holds
  // `this`, so the section must outlive the buttons.
  QObject::connect(choose_, &QPushButton::clicked, choose_, [this] { choose_font(); });
  font_row->addWidget(font_label_);
  font_row->addWidget(font_edit_, 1);
  font_row->addWidget(choose_);
  layout->addLayout(font_row);

  auto* sound_row = new QHBoxLayout;
  program_label_ = new QLabel(window);
  program_box_ = new QSpinBox(window);
  program_box_->setObjectName(QStringLiteral("synth_program"));
  // The range comes before the value: a spin box starts with 0 to 99 and would cut a saved program
  // 120 to 99.
  program_box_->setRange(0, 127);
  program_box_->setValue(settings.program);
  program_label_->setBuddy(program_box_);
  gain_label_ = new QLabel(window);
  gain_box_ = new QDoubleSpinBox(window);
  gain_box_->setObjectName(QStringLiteral("synth_gain"));
  gain_box_->setRange(0.0, MAX_SYNTH_GAIN);
  gain_box_->setSingleStep(0.1);
  // Rounds what the box holds: a saved gain of 0.234 shows as 0.23, and 0.23 is what apply sends
  // back.
  gain_box_->setDecimals(2);
  gain_box_->setValue(settings.gain);
  gain_label_->setBuddy(gain_box_);
  reverb_box_ = new QCheckBox(window);
  reverb_box_->setObjectName(QStringLiteral("synth_reverb"));
  reverb_box_->setChecked(settings.reverb);
  apply_ = new QPushButton(window);
  apply_->setObjectName(QStringLiteral("synth_apply"));
  QObject::connect(apply_, &QPushButton::clicked, apply_, [this] { apply(); });
  sound_row->addWidget(program_label_);
  sound_row->addWidget(program_box_);
  sound_row->addWidget(gain_label_);
  sound_row->addWidget(gain_box_);
  sound_row->addWidget(reverb_box_);
  sound_row->addStretch(1);
  sound_row->addWidget(apply_);
  layout->addLayout(sound_row);

  answer_ = new QLabel(window);
  answer_->setWordWrap(true);
  set_theme_style(answer_, ThemeStyle::OnDark);
  layout->addWidget(answer_);
  update_language();
}

void SynthSettingsSection::update_language() {
  if (heading_ == nullptr) return;
  heading_->setText(text_of(_("synth_port_name")));
  font_label_->setText(text_of(_("synth_font_label")));
  choose_->setText(text_of(_("synth_font_choose")));
  program_label_->setText(text_of(_("synth_program_label")));
  gain_label_->setText(text_of(_("synth_gain_label")));
  reverb_box_->setText(text_of(_("synth_reverb")));
  apply_->setText(text_of(_("synth_apply")));
  // An earlier answer is in the language it was given in, so it is dropped rather than left among
  // texts of the new one.
  answer_->clear();
}

void SynthSettingsSection::apply() {
  if (font_edit_ == nullptr) return;
  SynthSettings settings;
  settings.sound_font = font_edit_->text().trimmed().toStdString();
  settings.program = program_box_->value();
  settings.gain = gain_box_->value();
  settings.reverb = reverb_box_->isChecked();
  const auto refused = synth_.apply_synth_settings(settings);
  // A refusal is already a text to show; the rows keep what was typed, so it can be corrected and
  // applied again.
  answer_->setText(text_of(refused ? *refused : _("synth_applied")));
}

void SynthSettingsSection::choose_font() {
  QFileDialog dialog(window_, text_of(_("synth_font_dialog_title")), font_edit_->text(),
                     QStringLiteral("SoundFont (*.sf2 *.SF2)"));
  dialog.resize(FILE_DIALOG_WIDTH, FILE_DIALOG_HEIGHT);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Cancelling keeps the path as it was; a choice only fills the field, and the synth hears of it
  // through apply.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  font_edit_->setText(dialog.selectedFiles().front());
}

}  // namespace talm
