#include "ui/window_places.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include "base/json_file.h"
#include "support/test_support.h"

namespace talm {
namespace {

const QRect SMALL_SCREEN(0, 0, 1366, 740);  // 1366 x 768 less a panel

TEST(WindowPlaces, SizesAreCutToTheScreenButNotBelowTheMinimum) {
  struct Case {
    QSize wanted, minimum, expected;
  };
  const Case cases[] = {
      {{1200, 800}, {600, 500}, {1200, 740}},  // the tuner at 1366 x 768
      {{650, 600}, {400, 300}, {650, 600}},
      {{650, 600}, {400, 900}, {650, 740}},  // a minimum taller than the screen
      {{2000, 2000}, {0, 0}, {1366, 740}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitted_size(c.wanted, c.minimum, SMALL_SCREEN), c.expected) << c.wanted.width();
  }
}

TEST(WindowPlaces, CompanionsOpenBesideTheMainWindowWhereverThereIsRoom) {
  struct Case {
    QRect anchor;
    QSize size;
    QPoint expected;
  };
  const Case cases[] = {
      // Room on the right.
      {{0, 0, 700, 620}, {600, 260}, {708, 0}},
      // None on the right, room on the left.
      {{700, 50, 660, 620}, {600, 260}, {92, 50}},
      // Room on neither side: the roomier side, at the screen's edge.
      {{100, 0, 920, 620}, {650, 600}, {716, 0}},
      // Too low for the screen: moved up to fit.
      {{0, 400, 700, 300}, {600, 500}, {708, 240}},
  };
  for (const Case& c : cases) {
    const QPoint at = beside(c.anchor, c.size, SMALL_SCREEN);
    EXPECT_EQ(at, c.expected) << c.anchor.x() << "," << c.anchor.y();
    EXPECT_TRUE(SMALL_SCREEN.contains(QRect(at, c.size))) << c.anchor.x();
  }
  // A remembered place from a larger screen comes back inside this one.
  EXPECT_EQ(clamped(QRect(1800, 900, 700, 900), SMALL_SCREEN), QRect(666, 0, 700, 740));
}

TEST(WindowPlaces, ACompanionComesBackWhereItWasLeftAndEscClosesIt) {
  testing::TempDir dir;
  const auto file = dir.path() / WINDOW_PLACES_FILE;
  // Both outlive the windows they keep.
  WindowPlaces places;
  WindowPlaces next;
  places.set_file(file);

  QWidget main;
  main.resize(400, 300);
  main.show();
  auto* companion = new QWidget(&main, Qt::Window);
  companion->setAttribute(Qt::WA_DeleteOnClose);
  companion->resize(300, 200);
  QPointer<QWidget> watched = companion;
  places.manage(companion, "panel");
  companion->show();
  companion->move(120, 80);
  companion->resize(320, 210);
  companion->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(companion));
  QTest::keyClick(companion, Qt::Key_Escape);
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watched.isNull()) << "Esc closes the window";

  // Written at once, and read back by the next start.
  ASSERT_TRUE(read_json_file(file).has_value());
  next.set_file(file);
  ASSERT_TRUE(next.remembered("panel").has_value());
  EXPECT_EQ(next.remembered("panel")->size(), QSize(320, 210));
  auto* again = new QWidget(&main, Qt::Window);
  next.manage(again, "panel");
  again->show();
  EXPECT_EQ(again->size(), QSize(320, 210));
  // Within the frame guessed before the window system frames it.
  EXPECT_LE((again->pos() - next.remembered("panel")->topLeft()).manhattanLength(), 8)
      << again->pos().x() << "," << again->pos().y();
}

TEST(WindowPlaces, AnUnreadablePlaceIsSkipped) {
  testing::TempDir dir;
  const auto file = dir.path() / WINDOW_PLACES_FILE;
  write_json_file_atomically(
      file, {{"good", {{"x", 1}, {"y", 2}, {"width", 300}, {"height", 200}}}, {"bad", "text"}});
  WindowPlaces places;
  places.set_file(file);
  EXPECT_EQ(places.remembered("good"), QRect(1, 2, 300, 200));
  EXPECT_FALSE(places.remembered("bad").has_value());
}

}  // namespace
}  // namespace talm
