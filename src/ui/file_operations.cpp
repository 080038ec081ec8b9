#include "ui/file_operations.h"

#include <cmath>
#include <exception>

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "audio/analysis_report.h"
#include "base/log.h"
#include "base/numbers.h"
#include "i18n/messages.h"
#include "tuning/scala_tuning.h"
#include "tuning/tuning_file.h"
#include "ui/analysis_report_window.h"
#include "ui/keyboard_gui.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "FileOperations";
constexpr const char* TUNING_FILTERS = "JSON-filer (*.json);;Alle filer (*)";

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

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
  FileDialogRequest request = open_request(std::move(title), std::move(filters), std::move(start));
  request.default_suffix = std::move(default_suffix);
  request.save = true;
  return request;
}

AnalysisReportWindow* FileOperations::report_window() const {
  return report_.data();
}

FileOperations::FileOperations(KeyboardGUI& window) : window_(window) {
  blink_timer_.setSingleShot(true);
  connect(&blink_timer_, &QTimer::timeout, this, [this] { blink_step(); });
  notice_timer_.setSingleShot(true);
  connect(&notice_timer_, &QTimer::timeout, this, [this] { window_.show_status(notice_after_); });
  ask_path = [this](const FileDialogRequest& r) -> std::optional<std::filesystem::path> {
    QFileDialog dialog(&window_, r.title, q(r.start.string()), r.filters);
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!r.default_suffix.isEmpty()) dialog.setDefaultSuffix(r.default_suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
  };
  show_error = [this](const QString& title, const QString& text) {
    QMessageBox::critical(&window_, title, text);
  };
}

FileOperations::~FileOperations() = default;

std::filesystem::path FileOperations::tunings_folder() const {
  return window_.PROJECT_ROOT / "tunings";
}

std::optional<std::filesystem::path> FileOperations::ask(const FileDialogRequest& request) {
  if (!ask_path) return std::nullopt;
  try {
    return ask_path(request);
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "The file dialog failed", &e);
    return std::nullopt;
  }
}

void FileOperations::show_notice(const std::string& text, const std::string& after) {
  window_.show_status(text);
  notice_after_ = after;
  notice_timer_.start(STATUS_NOTICE_MS);
}

void FileOperations::save_custom_intervals() {
  std::optional<std::vector<double>> targets;
  if (read_targets) {
    targets = read_targets();
  } else if (window_.cb.get_current_targets) {
    targets = window_.cb.get_current_targets();
  }
  if (!targets || targets->size() != 12) {
    show_error(QStringLiteral("Feil"), QStringLiteral("Ugyldig tal i eit av felta."));
    return;
  }
  const auto path = ask(save_request(
      QStringLiteral("Lagre eigendefinerte intervall"), QString::fromUtf8(TUNING_FILTERS),
      last_save_.value_or(tunings_folder()), QStringLiteral("json")));
  if (!path) return;
  last_save_ = *path;
  const std::string a4_text = window_.a4_entry->text().toStdString();
  const auto a4 = parse_number(a4_text);
  if (!a4) {
    show_error(QStringLiteral("Feil"), q("A4-feltet held ikkje eit tal («" + a4_text +
                                         "»). Skriv A4 i Hz, til dømes 440, og lagre på nytt."));
    return;
  }
  std::optional<std::string> tonic;
  if (window_.cb.get_current_tonic) tonic = window_.cb.get_current_tonic();
  std::string mode = "Eigendefinert";
  try {
    // The mode label's source: the engine's mode name, when it can be read.
    if (window_.cb.get_mode_name) mode = window_.cb.get_mode_name();
  } catch (const std::exception&) {
  }
  try {
    save_tuning_file(*path, make_tuning_file_json(*targets, tonic, *a4, mode));
    show_notice(_("status_saved_custom_intervals"));
  } catch (const std::exception& e) {
    show_error(QStringLiteral("Feil ved lagring"), q(e.what()));
  }
}

void FileOperations::load_custom_intervals() {
  const auto path = ask(
      open_request(QStringLiteral("Last inn eigendefinerte intervall"),
                   QString::fromUtf8("JSON-filer (*.json);;Scala-skalaer (*.scl);;Alle filer (*)"),
                   tunings_folder()));
  if (path) load_custom_intervals_from_path(*path);
}

bool FileOperations::load_custom_intervals_from_path(const std::filesystem::path& path,
                                                     bool quiet) {
  if (!window_.cb.load_tuning_file) return false;
  try {
    const LoadedTuning loaded = window_.cb.load_tuning_file(path);
    if (window_.cb.get_a4) window_.set_a4_value(window_.cb.get_a4());
    show_notice(talm::tr("status_loaded_preset", {{"name", loaded.file_name}}));
    return true;
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Tuning file not loaded", &e, {{"file", path.string()}});
    if (quiet) {
      show_notice(path.filename().string() + ": " + e.what());
    } else {
      show_error(QStringLiteral("Feil ved innlasting"), q(e.what()));
    }
    return false;
  }
}

void FileOperations::export_scala() {
  if (!window_.cb.get_current_targets) return;
  const auto path = ask(save_request(QStringLiteral("Eksporter som Scala-skala"),
                                     QStringLiteral("Scala-skalaer (*.scl)"), tunings_folder(),
                                     QStringLiteral("scl")));
  if (!path) return;
  try {
    std::optional<std::string> tonic;
    if (window_.cb.get_current_tonic) tonic = window_.cb.get_current_tonic();
    const double a4 = window_.cb.get_ref_freq_for_midi
                          ? window_.cb.get_ref_freq_for_midi(69)
                          : (window_.cb.get_a4 ? window_.cb.get_a4() : 440.0);
    auto kbm = *path;
    kbm.replace_extension(".kbm");
    write_scala_export(*path, kbm, window_.cb.get_current_targets(), tonic, a4,
                       "Talm: " + path->stem().string());
    show_notice(_("status_saved_custom_intervals") + ": " + path->filename().string());
  } catch (const std::exception& e) {
    show_error(QStringLiteral("Feil ved lagring"), q(e.what()));
  }
}

void FileOperations::analyze_audio_file() {
  const auto path =
      ask(open_request(QStringLiteral("Vel lydfil for tempereringsanalyse"),
                       QStringLiteral("Audio (*.wav *.mp3 *.flac *.ogg *.m4a);;Alle filer (*)"),
                       window_.PROJECT_ROOT));
  if (path) start_analysis(*path);
}

void FileOperations::start_analysis(const std::filesystem::path& path) {
  try {
    start_analyzing_ui();
  } catch (const std::exception&) {
    window_.show_status(_("status_analyzing"));
  }
  if (!window_.cb.analyze_file) return;
  QPointer<FileOperations> self(this);
  window_.cb.analyze_file(
      path, [self](const TemperamentProfile& profile, const std::filesystem::path& file) {
        if (!self) return;
        self->show_analysis_report(profile, file);
        self->window_.post(Event::with_text(
            EventKind::analysis_done,
            "Analyse OK – A4≈" + format_fixed(profile.a4_hz_est, 2) + " Hz, dekning " +
                format_fixed(std::round(profile.coverage * 100.0), 0) + "%"));
      });
}

std::string FileOperations::analyzing_base_text() const {
  return without_trailing_dots(_("status_analyzing"));
}

void FileOperations::start_analyzing_ui() {
  if (analyzing_) return;
  analyzing_ = true;
  phase_ = 0;
  window_.show_status(analyzing_base_text());
  blink_step();
}

void FileOperations::blink_step() {
  if (!analyzing_) return;
  phase_ = (phase_ + 1) % 4;
  static const char* const dots[] = {"", " .", " ..", " ..."};
  window_.show_status(analyzing_base_text() + dots[phase_]);
  blink_timer_.start(ANALYSIS_BLINK_MS);
}

void FileOperations::stop_analyzing_ui(const std::string& final_text) {
  analyzing_ = false;
  blink_timer_.stop();
  if (!final_text.empty()) window_.show_status(final_text);
}

void FileOperations::show_analysis_report(const TemperamentProfile& profile,
                                          const std::filesystem::path& path) {
  const std::string file_name = path.filename().string();
  log_debug(COMPONENT, report_summary_line(profile, file_name));
  log_debug(COMPONENT, report_offsets_line(profile));
  std::optional<std::string> tonic;
  if (window_.cb.get_current_tonic) tonic = window_.cb.get_current_tonic();
  if (!report_) report_ = new AnalysisReportWindow(*this, &window_);
  report_->show_report(analysis_report_text(profile, file_name, tonic), file_name);
}

}  // namespace talm
