// The whole window walked as a user would: every letter key twice, the
// second press with the focus in the window the first one opened.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "fake_controls.h"
#include "i18n/messages.h"
#include "support/test_support.h"
#include "ui/button_icon.h"
#include "ui/groven_relay_panel.h"
#include "ui/keyboard_gui.h"
#include "ui/keyboard_view.h"
#include "ui/midi_ports_panel.h"
#include "ui/tuner_window.h"
#include "ui/window_companions.h"

namespace talm {
namespace {

// Lets windows closed inside their own events go, as the event loop would.
void settle() {
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

bool shown(const QWidget* window) {
  return window != nullptr && window->isVisible();
}

class WindowWalk : public ::testing::Test {
 protected:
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
    window->show();
    settle();
  }
  void TearDown() override {
    window.reset();
    settle();
    set_language("nn");
  }

  testing::TempDir dir;
  testing::QuietTuning tuning;
  testing::QuietPlaying playing;
  testing::QuietPorts ports;
  testing::QuietBindings bindings;
  std::unique_ptr<KeyboardGUI> window;
};

TEST_F(WindowWalk, EveryLetterTwiceOpensItsWindowAndClosesItFromInside) {
  struct Letter {
    Qt::Key key;
    const char* name;
    std::function<QWidget*()> opened;
  };
  KeyboardGUI& w = *window;
  const std::vector<Letter> letters = {
      {Qt::Key_M, "MIDI ports", [&w] { return w.midi_ports_panel().window(); }},
      {Qt::Key_B, "binding dialog", [&w] { return w.companions().bind_dialog.dialog(); }},
      {Qt::Key_A, "auto settings", [&w] { return w.companions().settings.panel(); }},
      {Qt::Key_G, "relay panel",
       [&w] { return w.groven_relay_panel() ? w.groven_relay_panel()->window() : nullptr; }},
      {Qt::Key_H, "help", [&w] { return w.companions().help.window(); }},
  };
  for (const Letter& letter : letters) {
    for (int round = 0; round < 2; ++round) {
      QTest::keyClick(window.get(), letter.key);
      settle();
      QPointer<QWidget> opened = letter.opened();
      ASSERT_TRUE(shown(opened)) << letter.name << " did not open, round " << round;
      QWidget* inside = opened->focusWidget() != nullptr ? opened->focusWidget() : opened.data();
      QTest::keyClick(inside, letter.key);
      settle();
      EXPECT_FALSE(shown(opened)) << letter.name << " did not close, round " << round;
      EXPECT_FALSE(shown(letter.opened())) << letter.name;
    }
  }
}

TEST_F(WindowWalk, ZSwitchesToTheMiniViewAndBackFromAnyFocus) {
  QTest::keyClick(window->a4_entry, Qt::Key_Z);
  settle();
  EXPECT_TRUE(window->companions().view.mini_view_active());
  QTest::keyClick(window->keyboard_view, Qt::Key_Z);
  settle();
  EXPECT_FALSE(window->companions().view.mini_view_active());
}

}  // namespace
}  // namespace talm
