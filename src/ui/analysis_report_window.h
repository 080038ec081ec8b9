// The analysis report: the text of a recording's measured temperament in a
// window of its own, to read, copy or save as a text file.
#pragma once

#include <string>

#include <QWidget>

class QPlainTextEdit;
class QAbstractButton;

namespace talm {

class FileOperations;
class OffsetChart;
struct TemperamentProfile;

inline constexpr int REPORT_WIDTH = 640;
inline constexpr int REPORT_HEIGHT = 540;

class AnalysisReportWindow : public QWidget {
  Q_OBJECT

 public:
  AnalysisReportWindow(FileOperations& files, QWidget* parent);

  // Shows (and raises) the window with `text`.
  void show_report(const std::string& text, const std::string& audio_file_name);
  std::string text() const;
  // The chart of the measured offsets beside the nearest temperament's.
  void show_chart(const TemperamentProfile& profile);

  void copy_to_clipboard();
  void save_as_text();

  QPlainTextEdit* text_area = nullptr;
  OffsetChart* chart = nullptr;
  QAbstractButton* copy_button = nullptr;
  QAbstractButton* save_button = nullptr;
  QAbstractButton* close_button = nullptr;

 private:
  FileOperations& files_;
  std::string audio_file_name_;
};

}  // namespace talm
