// The whole window walked as a user would: every letter key twice, the
// second press with the focus in the window the first one opened, and every
// menu entry, none of which may do nothing.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <nlohmann/json.hpp>

#include "fake_controls.h"
#include "i18n/messages.h"
#include "support/test_support.h"
#include "ui/button_icon.h"
#include "ui/file_operations.h"
#include "ui/groven_relay_panel.h"
#include "ui/keyboard_gui.h"
#include "ui/keyboard_view.h"
#include "ui/midi_ports_panel.h"
#include "ui/slider_panel.h"
#include "ui/tuner_settings_window.h"
#include "ui/tuner_window.h"
#include "ui/window_companions.h"

namespace talm {
namespace {

// Lets windows closed inside their own events go, as the event loop would.
void settle() {
  // processEvents() does not deliver deferred deletes posted at this level, so the second call
  // sends them explicitly. The first pass lets pending close events run and post those deletes;
  // the last one handles whatever the destructors posted in turn.
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

// Null counts as not shown, so a window that was never created and one already deleted both read
// as closed.
bool shown(const QWidget* window) {
  return window != nullptr && window->isVisible();
}

// Hidden top-level widgets are left out, so a window that is closed but kept for reuse drops out
// of the set. Two results compare by address, which tells whether the same windows are open.
std::set<QWidget*> visible_windows() {
  std::set<QWidget*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->isWindow()) windows.insert(widget);
  }
  return windows;
}

// Every entry of the menu bar that is not a cascade, in menu order.
void collect_entries(QMenu* menu, std::vector<QAction*>& entries) {
  // Recursion keeps menu order: a cascade's entries land where the cascade stands, and the action
  // that opens the cascade is not collected itself.
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    if (action->menu() != nullptr) {
      collect_entries(action->menu(), entries);
    } else {
      entries.push_back(action);
    }
  }
}

// Engine operations that only count that they were asked for.
struct CountingTuning : testing::QuietTuning {
  // Kept as a list rather than added to calls, because the A4 test checks the exact values asked
  // for, not just that something was asked.
  std::optional<double> set_a4_and_shift(double hz) override {
    a4_requests.push_back(hz);
    return std::nullopt;
  }
  void apply_targets_realtime(const Targets&) override { ++calls; }
  void select_temperament(const std::string&) override { ++calls; }
  void select_world_temperament(const std::string&) override { ++calls; }
  void activate_groven_auto() override { ++calls; }
  void activate_harm_min() override { ++calls; }
  void activate_harm_min_total() override { ++calls; }
  void activate_custom_mode() override { ++calls; }
  void reset_custom_intervals() override { ++calls; }
  void temper_intervals_12tet() override { ++calls; }
  void set_tonic(const std::optional<std::string>&) override { ++calls; }
  void recalculate_tonal_center(const std::string&) override { ++calls; }
  // Always a step to undo and redo, so that the Edit entries are walked too.
  bool undo_tuning() override { return ++calls > 0; }
  bool redo_tuning() override { return ++calls > 0; }
  bool can_undo_tuning() const override { return true; }
  bool can_redo_tuning() const override { return true; }
  int calls = 0;
  std::vector<double> a4_requests;
};

class WindowWalk : public ::testing::Test {
 protected:
  // The language and the icon folder are set before the window is built, and the tuner options
  // before any key or menu entry can open the tuner.
  void SetUp() override {
    set_language("nn");
    set_icon_folder(TALM_ICON_DIR);
    std::filesystem::create_directories(dir.path() / "tunings");
    window = std::make_unique<KeyboardGUI>(ports, tuning, playing, bindings, dir.path());
    window->tuner_options = [] {
      TunerWindowOptions options;
      options.start_service = false;
      options.list_devices = [] { return std::vector<std::string>{"[3] Mikrofon (2 ch)"}; };
      return options;
    };
    // File dialogs and error boxes are counted and answered "cancel".
    window->file_operations().ask_path = [this](const FileDialogRequest&) {
      // Counting makes an entry that only opens a file dialog visible to the menu walk; the empty
      // optional then ends the operation as a cancel.
      ++dialogs;
      return std::optional<std::filesystem::path>{};
    };
    window->file_operations().show_error = [this](const QString&, const QString&) { ++dialogs; };
    window->show();
    settle();
  }
  void TearDown() override {
    // The window goes first, then its posted deletes are delivered while the fakes and the
    // temporary folder still exist.
    window.reset();
    settle();
    set_language("nn");
  }

  testing::TempDir dir;
  // What a user could see change.
  struct Seen {
    // The defaulted comparison makes two states differ as soon as one field does: a window opened
    // or closed, an engine call, a dialog, or a switch of the mini view.
    std::set<QWidget*> windows;
    int engine_calls = 0;
    int dialogs = 0;
    bool mini = false;
    bool operator==(const Seen&) const = default;
  };
  Seen seen() const {
    // The values are matched to the fields of Seen by position, so this order must follow the
    // declaration there.
    return {visible_windows(), tuning.calls, dialogs, window->companions().view.mini_view_active()};
  }
  void close_all_but_the_main_window() {
    // The loop runs over a copy of the set, so closing a window does not disturb it.
    for (QWidget* other : visible_windows()) {
      if (other != window.get()) other->close();
    }
    settle();
  }

  CountingTuning tuning;
  int dialogs = 0;
  testing::QuietPlaying playing;
  testing::QuietPorts ports;
  testing::QuietBindings bindings;
  // Declared last so that it is destroyed before the fakes passed to its constructor, even if
  // TearDown has not reset it.
  std::unique_ptr<KeyboardGUI> window;
};

TEST_F(WindowWalk, EveryLetterTwiceOpensItsWindowAndClosesItFromInside) {
  struct Letter {
    Qt::Key key;
    const char* name;
    // A function rather than a pointer, since the window may not exist until the key is pressed
    // and may be a different object the next time.
    std::function<QWidget*()> opened;
  };
  KeyboardGUI& w = *window;
  const std::vector<Letter> letters = {
      {Qt::Key_O, "tuner", [&w]() -> QWidget* { return w.tuner_window(); }},
      {Qt::Key_T, "tuner settings",
       [&w]() -> QWidget* {
         return w.tuner_window() ? w.tuner_window()->settings_window() : nullptr;
       }},
      {Qt::Key_M, "MIDI ports", [&w] { return w.midi_ports_panel().window(); }},
      {Qt::Key_B, "binding dialog", [&w] { return w.companions().bind_dialog.dialog(); }},
      {Qt::Key_A, "auto settings", [&w] { return w.companions().settings.panel(); }},
      {Qt::Key_G, "relay panel",
       [&w] { return w.groven_relay_panel() ? w.groven_relay_panel()->window() : nullptr; }},
      {Qt::Key_H, "help", [&w] { return w.companions().help.window(); }},
  };
  for (const Letter& letter : letters) {
    // The second round shows that a window closed by its own letter can be opened again.
    for (int round = 0; round < 2; ++round) {
      const std::set<QWidget*> before = visible_windows();
      QTest::keyClick(window.get(), letter.key);
      settle();
      // The pointer clears itself if closing deletes the window, so the check after the second
      // press holds for both deleted and hidden windows.
      QPointer<QWidget> opened = letter.opened();
      ASSERT_TRUE(shown(opened)) << letter.name << " did not open, round " << round;
      // A window in which no child has taken the focus gets the key itself.
      QWidget* inside = opened->focusWidget() != nullptr ? opened->focusWidget() : opened.data();
      QTest::keyClick(inside, letter.key);
      settle();
      EXPECT_FALSE(shown(opened)) << letter.name << " did not close, round " << round;
      EXPECT_FALSE(shown(letter.opened())) << letter.name;
      // Comparing the whole set also catches a second window that came up along with the expected
      // one.
      EXPECT_EQ(visible_windows(), before) << letter.name << " left a window open, round " << round;
    }
    close_all_but_the_main_window();
  }
}

TEST_F(WindowWalk, EveryMenuEntryIsEnabledAndDoesSomethingAndItsWindowClosesAgain) {
  std::vector<QAction*> entries;
  for (QAction* cascade : window->menuBar()->actions()) collect_entries(cascade->menu(), entries);
  // Guards against a walk that passes because hardly any entries were collected.
  ASSERT_GT(entries.size(), 150u);
  int windows_toggled = 0;
  for (QAction* entry : entries) {
    // The language switch rebuilds the bar; it has its own test.
    if (entry->objectName() == QStringLiteral("change_language")) continue;
    const std::string name = entry->text().toStdString();
    EXPECT_TRUE(entry->isEnabled()) << name;
    const Seen before = seen();
    entry->trigger();
    settle();
    const Seen after = seen();
    EXPECT_FALSE(after == before) << name << " did nothing";
    std::set<QWidget*> opened;
    for (QWidget* shown_now : after.windows) {
      if (!before.windows.contains(shown_now)) opened.insert(shown_now);
    }
    if (!opened.empty()) {
      ++windows_toggled;
      // Guarded pointers, because the second trigger may delete the windows they point to.
      const std::vector<QPointer<QWidget>> watched(opened.begin(), opened.end());
      entry->trigger();
      settle();
      bool one_closed = false;
      // One window gone is enough: if an entry opened two and its second trigger hides one, it
      // passes.
      for (const auto& w : watched) one_closed = one_closed || !shown(w);
      EXPECT_TRUE(one_closed) << name << " opened a window it does not close";
    } else if (after.mini != before.mini) {
      // An entry that switched the mini view without opening a window must switch it back when
      // triggered again.
      entry->trigger();
      settle();
      EXPECT_EQ(seen().mini, before.mini) << name;
    }
    close_all_but_the_main_window();
  }
  // Tuner, tuner settings, MIDI ports, binding, auto settings, relay panel, four help windows.
  EXPECT_EQ(windows_toggled, 10);
}

TEST_F(WindowWalk, ALetterInTheA4FieldActsButNeverCommitsTheHalfTypedValue) {
  window->a4_entry->setText(QStringLiteral("440.00"));
  // With everything selected, the typed 6 replaces 440.00 instead of being added to it. The letter
  // that follows must open the settings and bring the old text back.
  window->a4_entry->selectAll();
  QTest::keyClicks(window->a4_entry, "6a");
  settle();
  EXPECT_TRUE(window->companions().settings.is_open());
  EXPECT_EQ(window->a4_entry->text().toStdString(), "440.00");
  // The focus going to the new window ends the editing.
  emit window->a4_entry->editingFinished();
  EXPECT_TRUE(tuning.a4_requests.empty());
  // A value typed and confirmed still goes to the engine.
  window->a4_entry->setText(QStringLiteral("442"));
  // setText() does not emit editingFinished, so the signal is sent by hand. Comparing the whole
  // list also proves that 442 was requested exactly once.
  emit window->a4_entry->editingFinished();
  EXPECT_EQ(tuning.a4_requests, std::vector<double>{442.0});
}

TEST_F(WindowWalk, ZSwitchesToTheMiniViewAndBackFromAnyFocus) {
  // The first press goes to a text field, which would otherwise take the letter as input, and the
  // second to the keyboard view.
  QTest::keyClick(window->a4_entry, Qt::Key_Z);
  settle();
  EXPECT_TRUE(window->companions().view.mini_view_active());
  QTest::keyClick(window->keyboard_view, Qt::Key_Z);
  settle();
  EXPECT_FALSE(window->companions().view.mini_view_active());
}

TEST_F(WindowWalk, SaveWritesTheTargetsTheEntriesShow) {
  // The engine's targets stay equal-tempered; the player typed a pure third.
  window->slider_panel->entry(4)->setText(QStringLiteral("386.3"));
  const std::filesystem::path file = dir.path() / "tunings" / "third.json";
  // Replaces the cancelling answer from SetUp, so the save gets a real path in the folder created
  // there.
  window->file_operations().ask_path = [&file](const FileDialogRequest&) {
    return std::optional<std::filesystem::path>{file};
  };
  window->file_operations().save_custom_intervals();
  std::ifstream in(file);
  ASSERT_TRUE(in) << "nothing saved";
  const auto saved = nlohmann::json::parse(in)["targets_cents"];
  // Checked before indexing, since reading past the end of a const JSON array is undefined.
  ASSERT_EQ(saved.size(), 12u);
  // The equal-tempered target for this entry would be 400.0, so 386.3 can only come from the text
  // typed above. Entry 7 was not touched and keeps its 700.0.
  EXPECT_DOUBLE_EQ(saved[4].get<double>(), 386.3);
  EXPECT_DOUBLE_EQ(saved[7].get<double>(), 700.0);
}

}  // namespace
}  // namespace talm
