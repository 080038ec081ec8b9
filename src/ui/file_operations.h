// The File side of the main window: tuning files saved and loaded (JSON, and
// Scala scales as well), the running tuning exported as .scl and .kbm, and
// the analysis of a recording started with an animated status line that the
// report window follows.
//
//   window.file_operations().save_custom_intervals();   // the File menu
//   window.file_operations().load_custom_intervals_from_path(path, /*quiet=*/true);  // a binding
//
// Dialogs and message boxes go through replaceable functions, so that tests
// answer them without a modal loop.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "audio/temperament_analysis.h"
#include "ui/window_parts.h"

namespace talm {

class AnalysisReportWindow;
class Gui;
class StatusLine;
class TuningControl;

inline constexpr int STATUS_NOTICE_MS = 1500;
// The file dialogs' opening size: room for every column of the list.
inline constexpr int FILE_DIALOG_WIDTH = 880;
inline constexpr int FILE_DIALOG_HEIGHT = 520;
inline constexpr int ANALYSIS_BLINK_MS = 350;

struct FileDialogRequest {
  QString title;
  QString filters;              // "JSON-filer (*.json);;Alle filer (*)"
  std::filesystem::path start;  // folder or proposed file
  QString default_suffix;       // "json", added when the name has none
  bool save = false;
};

FileDialogRequest open_request(QString title, QString filters, std::filesystem::path start);
FileDialogRequest save_request(QString title, QString filters, std::filesystem::path start,
                               QString default_suffix);

// The main window's A4 field: its text as typed, and a value to show in it.
struct A4Field {
  std::function<std::string()> text;
  std::function<void(double hz)> show;
};

class FileOperations : public QObject, public AnalysisProgress {
  Q_OBJECT

 public:
  // `parent` (the main window) parents the dialogs; `events` receives the
  // end of an analysis. The tunings lie in `program_folder`.
  FileOperations(QWidget* parent, std::filesystem::path program_folder, TuningControl& tuning,
                 StatusLine& status, Gui& events, A4Field a4_field);
  ~FileOperations() override;

  // Answers a file dialog; none when cancelled. Default: the toolkit's dialog.
  std::function<std::optional<std::filesystem::path>(const FileDialogRequest&)> ask_path;
  // Shows an error box (title, text). Default: the toolkit's critical box.
  std::function<void(const QString&, const QString&)> show_error;
  // The twelve targets to save, none when an entry is not a number. Default:
  // the engine's targets, which the slider entries show.
  std::function<std::optional<std::vector<double>>()> read_targets;

  void save_custom_intervals();
  void load_custom_intervals();
  // True when the file was loaded. Quiet: a failure goes to the status line
  // and the log instead of an error box (bound actions).
  bool load_custom_intervals_from_path(const std::filesystem::path& path, bool quiet = false);
  void export_scala();
  void analyze_audio_file();
  void start_analysis(const std::filesystem::path& path);

  // The animated "Analyserer" status line.
  void start_analyzing_ui();
  void stop_analyzing_ui(const std::string& final_text) override;
  bool analyzing() const { return analyzing_; }
  int blink_phase() const { return phase_; }
  std::string analyzing_base_text() const;

  void show_analysis_report(const TemperamentProfile& profile, const std::filesystem::path& path);
  AnalysisReportWindow* report_window() const;

  std::filesystem::path tunings_folder() const;
  // The folder or file the next save dialog starts at: the user's last choice.
  const std::optional<std::filesystem::path>& last_save_choice() const { return last_save_; }

  // A short notice in the status line; 1500 ms later the line shows the pedal again.
  void show_notice(const std::string& text);

 private:
  void blink_step();
  std::optional<std::filesystem::path> ask(const FileDialogRequest& request);

  QWidget* parent_;
  std::filesystem::path program_folder_;
  TuningControl& tuning_;
  StatusLine& status_;
  Gui& events_;
  A4Field a4_field_;
  bool analyzing_ = false;
  int phase_ = 0;
  QTimer blink_timer_;
  QTimer notice_timer_;
  std::optional<std::filesystem::path> last_save_;
  QPointer<AnalysisReportWindow> report_;
};

}  // namespace talm
