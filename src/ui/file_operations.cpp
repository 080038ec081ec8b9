/*
 * Carries out the window's file actions: saving and loading tunings, exporting to Scala and
 * analysing audio. Each asks for a path through ask_path, stops without a message when there is
 * none, and leaves the work to the tuning control and the file writers, whose exceptions become an
 * error box or a notice. The analysis text is animated by a timer that rearms itself while
 * analyzing_ is set. When the analysis reports back, the report window is filled and an event is
 * posted for the status line.
 */
#include "ui/file_operations.h"

#include <cmath>
#include <exception>

#include <QFileDialog>
#include <QMessageBox>

#include "audio/analysis_report.h"
#include "base/log.h"
#include "base/numbers.h"
#include "engine/gui.h"
#include "i18n/messages.h"
#include "tuning/scala_tuning.h"
#include "tuning/tuning_file.h"
#include "ui/analysis_report_window.h"
#include "ui/status_line.h"
#include "ui/tuning_control.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "FileOperations";
QString q(const std::string& text) {
  return QString::fromStdString(text);
}

QString text_of(const char* key) {
  return QString::fromStdString(_(key));
}

// A file-type filter of the dialogs: "JSON-filer (*.json)".
std::string file_type(const char* key, const char* patterns) {
  return _(key) + " (" + patterns + ")";
}

// Qt separates filters with ";;", and the entry for all files is added last: one JSON type gives
// "JSON-filer (*.json);;" followed by that entry. Pass at least one type, or the filter begins
// with the separator.
QString file_types(std::initializer_list<std::string> types) {
  std::string filter;
  for (const auto& type : types) filter += (filter.empty() ? "" : ";;") + type;
  return q(filter + ";;" + file_type("all_files", "*"));
}

// Loops because the endings can be mixed: "Analyserer … ." loses the dot, the blank, the ellipsis
// and the last blank, which leaves "Analyserer". A text of nothing but dots and blanks ends up
// empty.
std::string without_trailing_dots(std::string text) {
  // "Analyserer …" and "Analyzing …": the ellipsis (three bytes) and blanks go.
  for (;;) {
    if (text.ends_with("…")) {
      text.resize(text.size() - std::string("…").size());
    } else if (!text.empty() && (text.back() == ' ' || text.back() == '.')) {
      text.pop_back();
    } else {
      return text;
    }
  }
}

}  // namespace

FileDialogRequest open_request(QString title, QString filters, std::filesystem::path start) {
  FileDialogRequest request;
  request.title = std::move(title);
  request.filters = std::move(filters);
  request.start = std::move(start);
  return request;
}

FileDialogRequest save_request(QString title, QString filters, std::filesystem::path start,
                               QString default_suffix) {
  // Shares the common fields with open_request(); only the suffix and the save flag differ.
  FileDialogRequest request = open_request(std::move(title), std::move(filters), std::move(start));
  request.default_suffix = std::move(default_suffix);
  request.save = true;
  return request;
}

AnalysisReportWindow* FileOperations::report_window() const {
  return report_.data();
}

FileOperations::FileOperations(QWidget* parent, std::filesystem::path program_folder,
                               TuningControl& tuning, StatusLine& status, Gui& events,
                               A4Field a4_field)
    : parent_(parent),
      program_folder_(std::move(program_folder)),
      tuning_(tuning),
      status_(status),
      events_(events),
      a4_field_(std::move(a4_field)) {
  // Single shot, since blink_step() starts it again for each step; a step that does not do so ends
  // the animation.
  blink_timer_.setSingleShot(true);
  connect(&blink_timer_, &QTimer::timeout, this, [this] { blink_step(); });
  // Starting a running timer restarts it, so a second notice gets its full time before the pedal
  // state returns.
  notice_timer_.setSingleShot(true);
  connect(&notice_timer_, &QTimer::timeout, this, [this] { status_.show_pedal_state(); });
  // Default dialogs, kept in members that can be assigned anew, so the actions below do not depend
  // on a real dialog.
  ask_path = [this](const FileDialogRequest& r) -> std::optional<std::filesystem::path> {
    QFileDialog dialog(parent_, r.title, q(r.start.string()), r.filters);
    // Qt's own dialog opens too narrow for its size, type and date columns.
    dialog.resize(FILE_DIALOG_WIDTH, FILE_DIALOG_HEIGHT);
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening demands an existing file.
    dialog.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt adds the suffix only to a name typed without one: with "json", "min" becomes "min.json".
    if (!r.default_suffix.isEmpty()) dialog.setDefaultSuffix(r.default_suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
  };
  show_error = [this](const QString& title, const QString& text) {
    QMessageBox::critical(parent_, title, text);
  };
}

FileOperations::~FileOperations() = default;

std::filesystem::path FileOperations::tunings_folder() const {
  return program_folder_ / "tunings";
}

std::optional<std::filesystem::path> FileOperations::ask(const FileDialogRequest& request) {
  // An unset ask_path and a dialog that throws both count as a cancelled dialog, so callers have
  // one empty case to handle.
  if (!ask_path) return std::nullopt;
  try {
    return ask_path(request);
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "The file dialog failed", &e);
    return std::nullopt;
  }
}

void FileOperations::show_notice(const std::string& text) {
  status_.show_status(text);
  notice_timer_.start(STATUS_NOTICE_MS);
}

void FileOperations::save_custom_intervals() {
  std::optional<std::vector<double>> targets;
  // read_targets, when set, takes precedence over the tuning's current targets; an empty result
  // from it is reported below as an invalid number.
  if (read_targets) {
    targets = read_targets();
  } else {
    targets = tuning_.current_targets();
  }
  // Checked before the dialog opens, so the user is not asked for a path when there is no full set
  // of 12 targets to save.
  if (!targets || targets->size() != 12) {
    show_error(text_of("error"), text_of("invalid_number_in_fields"));
    return;
  }
  const auto path = ask(save_request(
      text_of("save_custom_intervals_title"), file_types({file_type("json_files", "*.json")}),
      last_save_.value_or(tunings_folder()), QStringLiteral("json")));
  if (!path) return;
  // Kept even if the save fails further down, so the next dialog starts from the same file.
  last_save_ = *path;
  const std::string a4_text = a4_field_.text();
  const auto a4 = parse_number(a4_text);
  // A text that is not a number ends the save here, before anything is written.
  if (!a4) {
    show_error(text_of("error"), q(talm::tr("a4_not_a_number", {{"value", a4_text}})));
    return;
  }
  const std::optional<std::string> tonic = tuning_.current_tonic();
  // Stays in the file as the mode when mode_name() throws; an unreadable mode name does not stop
  // the save.
  std::string mode = "Eigendefinert";
  try {
    // The mode label's source: the engine's mode name, when it can be read.
    mode = tuning_.mode_name();
  } catch (const std::exception&) {
  }
  try {
    // Building the JSON and writing it share one try, so a failure in either shows the error box
    // and the notice of success is skipped.
    save_tuning_file(*path, make_tuning_file_json(*targets, tonic, *a4, mode));
    show_notice(_("status_saved_custom_intervals"));
  } catch (const std::exception& e) {
    show_error(text_of("error_saving"), q(e.what()));
  }
}

void FileOperations::load_custom_intervals() {
  const auto path = ask(open_request(
      text_of("load_custom_intervals_title"),
      file_types({file_type("json_files", "*.json"), file_type("scala_files", "*.scl")}),
      tunings_folder()));
  if (path) load_custom_intervals_from_path(*path);
}

// Returns whether the tuning was loaded. A failure is logged either way; with quiet set the user
// gets a passing notice instead of a modal box that has to be dismissed.
bool FileOperations::load_custom_intervals_from_path(const std::filesystem::path& path,
                                                     bool quiet) {
  try {
    const LoadedTuning loaded = tuning_.load_tuning_file(path);
    // The field is filled from the tuning after the load, so it shows the reference now in use and
    // not the one typed earlier.
    a4_field_.show(tuning_.a4_hz());
    show_notice(talm::tr("status_loaded_preset", {{"name", loaded.file_name}}));
    return true;
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Tuning file not loaded", &e, {{"file", path.string()}});
    if (quiet) {
      show_notice(path.filename().string() + ": " + e.what());
    } else {
      show_error(text_of("error_loading"), q(e.what()));
    }
    return false;
  }
}

void FileOperations::export_scala() {
  const auto path =
      ask(save_request(text_of("export_scala_title"), q(file_type("scala_files", "*.scl")),
                       tunings_folder(), QStringLiteral("scl")));
  if (!path) return;
  try {
    const std::optional<std::string> tonic = tuning_.current_tonic();
    // MIDI note 69 is A4, so the export takes the frequency the tuning gives that note, not the
    // text in the A4 field.
    const double a4 = tuning_.frequency_of(69);
    auto kbm = *path;
    // The keyboard mapping goes beside the scale under the same stem: "min.scl" is joined by
    // "min.kbm".
    kbm.replace_extension(".kbm");
    write_scala_export(*path, kbm, tuning_.current_targets(), tonic, a4,
                       "Talm: " + path->stem().string());
    show_notice(_("status_saved_custom_intervals") + ": " + path->filename().string());
  } catch (const std::exception& e) {
    show_error(text_of("error_saving"), q(e.what()));
  }
}

void FileOperations::analyze_audio_file() {
  const auto path = ask(open_request(
      text_of("choose_audio_file_title"),
      file_types({file_type("audio_files", "*.wav *.mp3 *.flac *.ogg *.m4a")}), program_folder_));
  if (path) start_analysis(*path);
}

void FileOperations::start_analysis(const std::filesystem::path& path) {
  // The animation is only decoration: if it cannot start, a plain status is shown and the analysis
  // goes ahead.
  try {
    start_analyzing_ui();
  } catch (const std::exception&) {
    status_.show_status(_("status_analyzing"));
  }
  // The analysis may finish after this object is gone; the QPointer is then null and the callback
  // does nothing.
  QPointer<FileOperations> self(this);
  tuning_.analyze_file(
      path, [self](const TemperamentProfile& profile, const std::filesystem::path& file) {
        if (!self) return;
        // Creates and fills widgets, which Qt allows only on the GUI thread, so the callback has
        // to arrive there.
        self->show_analysis_report(profile, file);
        // The end of the analysis goes through the event queue, where the text becomes the final
        // status. For example, an A4 estimate of 440.123 is written as 440.12 and a coverage of
        // 0.876 as 88.
        self->events_.post(Event::with_text(
            EventKind::analysis_done,
            talm::tr("analysis_ok_summary",
                     {{"a4", format_fixed(profile.a4_hz_est, 2)},
                      {"coverage", format_fixed(std::round(profile.coverage * 100.0), 0)}})));
      });
}

std::string FileOperations::analyzing_base_text() const {
  return without_trailing_dots(_("status_analyzing"));
}

void FileOperations::start_analyzing_ui() {
  // A second start during an analysis keeps the running animation and its phase.
  if (analyzing_) return;
  analyzing_ = true;
  phase_ = 0;
  status_.show_status(analyzing_base_text());
  blink_step();
}

void FileOperations::blink_step() {
  // A step that comes after the stop must neither overwrite the final text nor start the timer
  // again.
  if (!analyzing_) return;
  // Advanced before use, so from 0 the first step shows one dot, then two, three and none. The
  // base text has its own dots stripped, which keeps the count right.
  phase_ = (phase_ + 1) % 4;
  static const char* const dots[] = {"", " .", " ..", " ..."};
  status_.show_status(analyzing_base_text() + dots[phase_]);
  blink_timer_.start(ANALYSIS_BLINK_MS);
}

void FileOperations::stop_analyzing_ui(const std::string& final_text) {
  // The flag and the timer are both cleared, so a later start_analyzing_ui() begins afresh. An
  // empty final text leaves the last animated text on the line.
  analyzing_ = false;
  blink_timer_.stop();
  if (!final_text.empty()) status_.show_status(final_text);
}

void FileOperations::show_analysis_report(const TemperamentProfile& profile,
                                          const std::filesystem::path& path) {
  const std::string file_name = path.filename().string();
  log_debug(COMPONENT, report_summary_line(profile, file_name));
  log_debug(COMPONENT, report_offsets_line(profile));
  const std::optional<std::string> tonic = tuning_.current_tonic();
  // One window serves successive reports: it is made when none exists, and otherwise its chart and
  // text are replaced.
  if (!report_) report_ = new AnalysisReportWindow(*this, parent_);
  report_->show_chart(profile);
  report_->show_report(analysis_report_text(profile, file_name, tonic), file_name);
}

}  // namespace talm
