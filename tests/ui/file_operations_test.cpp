/*
 * Drives saving, loading, analysis and Scala export through a real KeyboardGUI on top of a real
 * engine. The fixture replaces the file dialog and the error box: the dialog returns the answer
 * field and logs its request, and error texts are collected in errors. The tuning control reads
 * from the engine, while its analysis hands back a profile the test filled in, so no sound file is
 * needed. A test sets answer or profile first, then makes the call, and then compares the status
 * line, the collected lists and the files on disk. Expected texts are Nynorsk, the language chosen
 * in SetUp.
 */
#include "ui/file_operations.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "fake_controls.h"
#include "i18n/messages.h"
#include "support/test_support.h"
#include "tuning/note_names.h"
#include "tuning/tuning_file.h"
#include "ui/analysis_report_window.h"
#include "ui/button_icon.h"
#include "ui/keyboard_gui.h"
#include "ui/mode_label_widget.h"
#include "ui/offset_chart.h"
#include "ui/slider_panel.h"

namespace talm {
namespace {

using testing::EngineRig;
using testing::TempDir;

// Reads the whole text, not the part the label has room for, so the comparisons do not depend on
// font or window width.
std::string status_of(const KeyboardGUI& window) {
  return window.sustain_lbl->full_text().toStdString();
}

// The main window over a real engine, with the dialogs and error boxes
// answered by the test.
class FileOperationsTest : public ::testing::Test {
 protected:
  // Answers from the engine where the file operations need real values. Everything not overridden
  // stays neutral, so set_a4_and_shift, for one, still refuses each value.
  struct Tuning : testing::QuietTuning {
    explicit Tuning(FileOperationsTest& test) : test(test), engine(*test.rig.engine) {}
    double a4_hz() const override { return engine.tuning.get_a4_hz(); }
    // The inherited version is tied to 440 Hz. This one follows the engine: with an A4 of 442,
    // note 69 gives 442 Hz and note 57 gives 221 Hz.
    double frequency_of(int note) const override {
      return engine.tuning.get_a4_hz() * std::exp2((note - 69) / 12.0);
    }
    std::optional<std::string> current_tonic() const override {
      return engine.state.get_current_tonic();
    }
    Targets current_targets() const override {
      const auto t = engine.tuning.get_custom_targets();
      return Targets(t.begin(), t.end());
    }
    std::string mode_name() const override { return engine.tuning.get_mode_name(); }
    LoadedTuning load_tuning_file(const std::filesystem::path& path) override {
      // The last argument is the rig's gui, which is another object than the window under test.
      return load_tuning_file_into_engine(engine, path, &test.rig.gui);
    }
    // Calls done before returning, so the report can be checked right after start_analysis without
    // waiting. An empty callback is skipped.
    void analyze_file(const std::filesystem::path& path, AnalysisDone done) override {
      test.analysed.push_back(path);
      if (done) done(test.profile, path);
    }
    FileOperationsTest& test;
    Engine& engine;
  };

  void SetUp() override {
    // Language and icon folder come before the window, which takes its texts and button images
    // from them while it is being built.
    set_language("nn");
    set_icon_folder(TALM_ICON_DIR);
    // The temporary folder is the base for the default save place: the first save dialog starts in
    // its tunings subfolder.
    window = std::make_unique<KeyboardGUI>(ports, tuning, playing, bindings, dir.path());
    // The hook reads answer when it is called, not when it is installed, so a test can change the
    // choice between two calls.
    files().ask_path = [this](const FileDialogRequest& r) -> std::optional<std::filesystem::path> {
      requests.push_back(r);
      return answer;
    };
    files().show_error = [this](const QString& title, const QString& text) {
      errors.emplace_back(title.toStdString(), text.toStdString());
    };
  }

  FileOperations& files() { return window->file_operations(); }
  // Returns a copy, so a list taken before a load can be compared with the engine afterwards.
  std::vector<double> engine_targets() const {
    const auto t = rig.engine->tuning.get_custom_targets();
    return {t.begin(), t.end()};
  }

  EngineRig rig;
  TempDir dir;
  // Must stand after rig: members are built in the order they are declared, and this constructor
  // binds a reference to rig's engine.
  Tuning tuning{*this};
  testing::QuietPorts ports;
  testing::QuietPlaying playing;
  testing::QuietBindings bindings;
  // Declared after the controls it is built on, so it is destroyed before them.
  std::unique_ptr<KeyboardGUI> window;
  std::optional<std::filesystem::path> answer;
  std::vector<FileDialogRequest> requests;
  std::vector<std::pair<std::string, std::string>> errors;
  std::vector<std::filesystem::path> analysed;
  // Read when the analysis is started, so a test fills it in before calling start_analysis.
  TemperamentProfile profile;
};

TEST_F(FileOperationsTest, SaveWritesTheFileOrSaysWhyNot) {
  rig.engine->state.set_current_tonic("D");
  // What the entries show is saved, whatever the engine plays.
  window->slider_panel->entry(1)->setText("90.0");
  answer = dir.path() / "mi.json";
  // setText goes past the filter on typed keys, so the save itself has to refuse text that is no
  // number.
  window->a4_entry->setText("abc");
  files().save_custom_intervals();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, "Feil");
  EXPECT_NE(errors[0].second.find("«abc»"), std::string::npos) << errors[0].second;
  EXPECT_FALSE(std::filesystem::exists(*answer)) << "nothing written";
  EXPECT_EQ(files().last_save_choice(), answer) << "the dialog's choice is kept";
  // The dialog was asked once although the A4 could not be used, and its answer is remembered for
  // the next save.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title.toStdString(), "Lagre eigendefinerte intervall");
  EXPECT_EQ(requests[0].start, dir.path() / "tunings");

  window->a4_entry->setText("442.00");
  files().save_custom_intervals();
  EXPECT_EQ(requests[1].start, *answer) << "the next dialog starts at the last choice";
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(status_of(*window), "Lagra eigendefinerte intervall");
  // Only the edited step differs from the even hundreds. The 90 stays at index 1 although the
  // tonic is D, so the list is not rotated to start at C.
  const auto content = read_tuning_file(*answer);
  EXPECT_EQ(content.targets,
            (std::vector<double>{0, 90, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100}));
  EXPECT_EQ(content.a4_hz, 442.0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return status_of(*window) == "Sustain: AV"; }, 3000))
      << "the pedal's state is back after 1.5 s";

  // A failing write.
  answer = dir.path() / "no" / "such" / "folder" / "x.json";
  files().save_custom_intervals();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].first, "Feil ved lagring");
}

// The file has a usable A4 of 415 beside a list that is one value short. Neither may reach the
// engine, or a refused file would leave it half changed.
TEST_F(FileOperationsTest, ElevenValuesChangeNothingAndSayWhy) {
  const std::vector<double> before = engine_targets();
  const auto path = dir.path() / "elleve.json";
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // load reads it.
  std::ofstream(path) << R"({"targets_cents": [0,100,200,300,400,500,600,700,800,900,1000],
                             "a4_hz": 415})";
  answer = path;
  files().load_custom_intervals();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], (std::pair<std::string, std::string>{
                           "Feil ved innlasting", "Forventa ei liste med 12 cent-verdiar."}));
  EXPECT_EQ(engine_targets(), before);
  EXPECT_EQ(rig.engine->tuning.get_a4_hz(), 440.0);

  // A bound action's load says it in the status line instead.
  EXPECT_FALSE(window->load_custom_intervals_from_path(path, /*quiet=*/true));
  // Still the one box from the first load: the quiet load returned false without adding another.
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(status_of(*window), "elleve.json: Forventa ei liste med 12 cent-verdiar.");

  const auto good = dir.path() / "god.json";
  save_tuning_file(
      good, make_tuning_file_json({0, 90, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100},
                                  std::nullopt, 443.0, "Eigendefinert"));
  EXPECT_TRUE(window->load_custom_intervals_from_path(good));
  EXPECT_EQ(engine_targets()[1], 90.0);
  EXPECT_EQ(window->a4_entry->text().toStdString(), "443.00");
  EXPECT_EQ(status_of(*window), "Lasta: god.json");
}

TEST_F(FileOperationsTest, TheAnalysingLineBlinksUntilTheResultAndTheReportFollows) {
  files().start_analyzing_ui();
  EXPECT_EQ(status_of(*window), "Analyserer .");
  std::vector<std::string> seen = {status_of(*window)};
  // The lambda runs at each poll and stores the text only when it has changed. Five entries cover
  // a whole round: one dot, two, three, none, and one again. A text shown for less than a poll
  // would be missed.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        if (status_of(*window) != seen.back()) seen.push_back(status_of(*window));
        return seen.size() >= 5;
      },
      3000));
  EXPECT_EQ(seen, (std::vector<std::string>{"Analyserer .", "Analyserer ..", "Analyserer ...",
                                            "Analyserer", "Analyserer ."}));

  // These values come back rounded in the status line: 441.234 as 441.23 Hz and a coverage of
  // 0.876 as 88%.
  profile.a4_hz_est = 441.234;
  profile.coverage = 0.876;
  profile.most_used_tone = "A";
  for (const auto name : note_names) {
    profile.offsets_by_class[std::string(name)] = 0.0;
    profile.counts_by_class[std::string(name)] = 0;
  }
  profile.counts_by_class["A"] = 876;
  profile.nearest_temperaments = {{"Werckmeister III", 0, 0.1}};
  files().start_analysis(dir.path() / "opptak.wav");
  ASSERT_NE(files().report_window(), nullptr);
  AnalysisReportWindow& report = *files().report_window();
  EXPECT_EQ(report.windowTitle().toStdString(), "Analyse-rapport");
  EXPECT_EQ(report.size(), QSize(640, 540));
  EXPECT_TRUE(report.text().starts_with("FIL: opptak.wav\n")) << report.text();
  // The chart: the nearest temperament beside the measurement, moved onto the A heard.
  EXPECT_EQ(report.chart->matched_name(), "Werckmeister III");
  // Index 9 is A when C is 0. The curve is moved by floating-point arithmetic, so it is compared
  // with a tolerance.
  EXPECT_NEAR(report.chart->matched()[9], 0.0, 1e-9);
  // Handles what the analysis has queued. The blinking must have stopped too, or its next step
  // would overwrite the result in the status line.
  window->pump_events();
  EXPECT_FALSE(files().analyzing());
  EXPECT_EQ(status_of(*window), "Analyse OK – A4≈441.23 Hz, dekning 88%");

  report.copy_to_clipboard();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), report.text());
  EXPECT_EQ(status_of(*window), "Rapporten er kopiert");

  answer = dir.path() / "rapport.txt";
  report.save_as_text();
  // The suggested name is built from the analysed file, opptak.wav, while the file written is the
  // one the dialog answers with.
  EXPECT_EQ(requests.back().start.filename(), "opptak_rapport.txt");
  EXPECT_EQ(requests.back().title.toStdString(), "Lagre analyse-rapport");
  EXPECT_EQ(read_small_text_file(*answer), report.text());
  EXPECT_EQ(status_of(*window), "Rapporten er lagra");
  report.resize(640, 540);
  // The macro is a string literal joined to the file name. Only that the picture could be saved is
  // checked, not how it looks.
  ASSERT_TRUE(report.grab().save(QStringLiteral(TALM_UI_SNAPSHOT_DIR "/analysis_report.png")));
}

TEST_F(FileOperationsTest, ScalaExportWritesBothFiles) {
  rig.engine->state.set_current_tonic("E");
  // The dialog gives only the .scl path. The .kbm file is expected beside it under the same stem.
  answer = dir.path() / "eksport.scl";
  files().export_scala();
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "eksport.scl"));
  // The line breaks around 64 make it match a whole line and not part of a longer number. E4 is
  // four semitones above C4, note 60.
  EXPECT_NE(read_small_text_file(dir.path() / "eksport.kbm").find("\n64\n"), std::string::npos)
      << "the middle note is E4";
}

}  // namespace
}  // namespace talm
