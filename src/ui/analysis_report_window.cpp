/*
 * Shows a report as read-only text above an offset chart, with buttons to copy, save and close.
 * The constructor builds the widgets once; show_report and show_chart then fill them as often as
 * needed. Copying and saving both take the text from the text area, so they give out what is on
 * display. The audio file name kept by show_report is used later to propose a name for the saved
 * file, and notices and errors go through FileOperations.
 */
#include "ui/analysis_report_window.h"

#include <exception>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/analysis_report.h"
#include "i18n/messages.h"
#include "tuning/tuning_file.h"
#include "ui/file_operations.h"
#include "ui/icon_button.h"
#include "ui/offset_chart.h"
#include "ui/theme.h"
#include "ui/window_places.h"

namespace talm {

AnalysisReportWindow::AnalysisReportWindow(FileOperations& files, QWidget* parent)
    : QWidget(parent, Qt::Window), files_(files) {
  setWindowTitle(QString::fromStdString(_("analysis_report_title")));
  resize(REPORT_WIDTH, REPORT_HEIGHT);
  window_places().manage(this, "analysis_report");
  setAutoFillBackground(true);
  setStyleSheet(
      QStringLiteral("AnalysisReportWindow { background-color: %1; }").arg(QUILL_BG_DARK));
  auto* layout = new QVBoxLayout(this);
  text_area = new QPlainTextEdit(this);
  text_area->setReadOnly(true);
  // Lines wrap at the widget's width, so the horizontal scroll bar switched off below is not
  // needed to reach any text.
  text_area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  text_area->setFont(font);
  text_area->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; }")
                               .arg(QUILL_BG_DARK, QUILL_TEXT_DARKBG));
  // The stretch of 1 gives the spare height to the text when the window grows; the chart is added
  // without one.
  layout->addWidget(text_area, 1);
  chart = new OffsetChart(this);
  layout->addWidget(chart);

  auto* row = new QHBoxLayout;
  copy_button = new QPushButton(QString::fromStdString(_("copy_button")), this);
  // Passing this as the context object ends the connection when the window is destroyed.
  connect(copy_button, &QAbstractButton::clicked, this, [this] { copy_to_clipboard(); });
  save_button = new QPushButton(QString::fromStdString(_("save_button") + " …"), this);
  connect(save_button, &QAbstractButton::clicked, this, [this] { save_as_text(); });
  close_button = make_icon_button(
      "lukk", QString::fromStdString(_("close_button")), [this] { close(); }, this, 40);
  row->addWidget(copy_button);
  row->addWidget(save_button);
  row->addStretch(1);
  row->addWidget(close_button);
  layout->addLayout(row);
}

void AnalysisReportWindow::show_report(const std::string& text,
                                       const std::string& audio_file_name) {
  // Kept for save_as_text, which may run long after this call; each new report replaces it.
  audio_file_name_ = audio_file_name;
  text_area->setPlainText(QString::fromStdString(text));
  show();
  // A window that is already open may lie behind others, and show alone would not bring it
  // forward.
  raise();
}

void AnalysisReportWindow::show_chart(const TemperamentProfile& profile) {
  // Fills the chart only; the window becomes visible through show_report.
  chart->show_profile(profile);
}

std::string AnalysisReportWindow::text() const {
  return text_area->toPlainText().toStdString();
}

void AnalysisReportWindow::copy_to_clipboard() {
  QApplication::clipboard()->setText(text_area->toPlainText());
  files_.show_notice(_("status_report_copied"));
}

void AnalysisReportWindow::save_as_text() {
  // Without a path dialog installed there is no way to choose a file, so nothing happens.
  if (!files_.ask_path) return;
  const auto folder = files_.last_save_choice().value_or(files_.tunings_folder());
  // The remembered choice may be a file instead of a folder: "reports/a.txt" is not a directory,
  // so the dialog starts in "reports". The proposed file name is then appended.
  const auto start = (std::filesystem::is_directory(folder) ? folder : folder.parent_path()) /
                     report_file_name(audio_file_name_);
  const auto path = files_.ask_path(
      save_request(QString::fromStdString(_("save_report_title")),
                   QString::fromStdString(_("text_files") + " (*.txt);;" + _("all_files") + " (*)"),
                   start, QStringLiteral("txt")));
  // No path means no file was chosen; the method ends without writing or showing a notice.
  if (!path) return;
  try {
    // The success notice follows the write inside the same try, so a failed write skips it and
    // shows the error instead.
    write_text_file_atomically(*path, text());
    files_.show_notice(_("status_report_saved"));
  } catch (const std::exception& e) {
    files_.show_error(QString::fromStdString(_("save_button")), QString::fromStdString(e.what()));
  }
}

}  // namespace talm
