// The built-in synthesiser's settings as a section of the MIDI ports window:
// the sound font file, the General MIDI program, the gain and the reverb,
// applied together with one button.
#pragma once

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/synth_control.h"

namespace talm {

class SynthSettingsSection {
 public:
  explicit SynthSettingsSection(SynthControl& synth) : synth_(synth) {}

  // Adds the section's rows to `layout`, filled from the saved settings.
  void build(QWidget* window, QVBoxLayout* layout);
  void update_language();
  // Applies what the rows hold and shows the answer; public for tests.
  void apply();

  QLineEdit* font_edit() const { return font_edit_; }
  QSpinBox* program_box() const { return program_box_; }
  QDoubleSpinBox* gain_box() const { return gain_box_; }
  QCheckBox* reverb_box() const { return reverb_box_; }
  QLabel* answer() const { return answer_; }

 private:
  void choose_font();

  SynthControl& synth_;
  QPointer<QWidget> window_;
  QPointer<QLabel> heading_;
  QPointer<QLabel> font_label_;
  QPointer<QLineEdit> font_edit_;
  QPointer<QPushButton> choose_;
  QPointer<QLabel> program_label_;
  QPointer<QSpinBox> program_box_;
  QPointer<QLabel> gain_label_;
  QPointer<QDoubleSpinBox> gain_box_;
  QPointer<QCheckBox> reverb_box_;
  QPointer<QPushButton> apply_;
  QPointer<QLabel> answer_;
};

}  // namespace talm
