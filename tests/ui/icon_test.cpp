/*
 * Checks how button icons are found, loaded and shown, and what happens when a file is missing or
 * damaged. Icons come from one folder set for the whole process, which each test points at the
 * built icons or at a temporary folder of its own. make_icon_button gives an IconButton when the
 * image loads and a text QPushButton otherwise, and the tests tell them apart with qobject_cast.
 * Warnings are counted by reading the log file, which is set up anew for each test.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <QEnterEvent>
#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "base/log.h"
#include "support/test_support.h"
#include "ui/button_icon.h"
#include "ui/icon_button.h"

namespace talm {
namespace {

namespace fs = std::filesystem;

// Counts matches that do not overlap, since the search goes on after the whole match: "aa" is
// found twice in "aaaa". The part must not be empty, as the search would then never move on.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// Icon names without their hover variants: one button each.
std::set<std::string> button_names() {
  // A set, so its size is the number of distinct buttons, which the fallback test compares with
  // the number of warnings.
  std::set<std::string> names;
  for (const auto& name : button_icon_names()) {
    if (!name.ends_with(ICON_HOVER_SUFFIX)) names.insert(name);
  }
  return names;
}

class IconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removed before logging starts, so the result does not depend on the shell the test is run
    // from.
    unsetenv("TALM_DEBUG");
    setup_logging(logs.path());
  }
  void TearDown() override {
    // Logging ends before the members are destroyed, and with them the temporary folder that holds
    // the log file.
    shutdown_logging();
    // The folder setting outlives the test, so it is put back before the temporary one disappears.
    set_icon_folder(TALM_ICON_DIR);
  }
  // Returns the whole log since the start of the test, so counts taken from it add up over all
  // earlier steps.
  std::string log_text() {
    flush_log();  // the log's own thread writes the file
    std::ifstream in(logs.path() / "talm.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::TempDir logs;
  testing::TempDir program;
  // Qt parent of the buttons made in the tests. It deletes them when it goes, so the tests do not.
  QWidget parent;
};

TEST_F(IconTest, EveryIconIsBuiltAndLoadsAtTheAskedSize) {
  set_icon_folder(TALM_ICON_DIR);
  for (const auto& name : button_icon_names()) {
    SCOPED_TRACE(name);
    const auto icon = load_button_icon(name, QSize(40, 40));
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->size(), QSize(40, 40));
    const auto small = load_button_icon(name);
    ASSERT_TRUE(small.has_value());
    // Without a size the loader gives 24 by 24 pixels.
    EXPECT_EQ(small->size(), QSize(24, 24));
  }
  EXPECT_EQ(count_of(log_text(), "WARNING"), 0u);
}

TEST_F(IconTest, BuiltFilesHaveAsciiNamesAndAFileUnderTheIconsOwnNameIsFoundToo) {
  for (const auto& name : button_icon_names()) {
    const std::string stem = icon_file_stem(name);
    EXPECT_TRUE(std::all_of(stem.begin(), stem.end(), [](char c) {
      // Where char is signed, the bytes of a letter such as å are negative and would pass the
      // comparison without the cast.
      return static_cast<unsigned char>(c) < 0x80;
    })) << stem;
    EXPECT_TRUE(fs::is_regular_file(fs::path(TALM_ICON_DIR) / (stem + ".png"))) << stem;
  }
  EXPECT_EQ(icon_file_stem("foreslå_intonasjon_hover"), "foresla_intonasjon_hover");

  // A program folder that names its files as the icons are named.
  const fs::path folder = program.path() / ICON_FOLDER_NAME;
  fs::create_directories(folder);
  for (const char* name : {"foreslå_intonasjon", "foreslå_intonasjon_hover"}) {
    // Copies from the ASCII name to the name with å. The hover file is needed as well, since the
    // button is expected to change image below.
    fs::copy_file(fs::path(TALM_ICON_DIR) / (icon_file_stem(name) + ".png"),
                  folder / (std::string(name) + ".png"));
  }
  set_icon_folder(folder);
  auto* icon = qobject_cast<IconButton*>(
      make_icon_button("foreslå_intonasjon", "Foreslå intonasjon", {}, &parent));
  ASSERT_NE(icon, nullptr);
  // The event is sent straight to the button, so the test needs neither a real pointer nor a
  // visible window.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(icon, &enter);
  EXPECT_TRUE(icon->showing_hover());
  EXPECT_EQ(count_of(log_text(), "WARNING"), 0u);
}

TEST_F(IconTest, IconButtonShowsHoverImageAndRunsOnPrimaryClick) {
  set_icon_folder(TALM_ICON_DIR);
  int clicks = 0;
  auto* button = make_icon_button(
      "tuner", "Tuner (O)", [&] { ++clicks; }, &parent);
  auto* icon = qobject_cast<IconButton*>(button);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->size(), QSize(40, 40));

  // grab draws the widget without showing it. This picture is the reference for both comparisons
  // below.
  const QImage normal = icon->grab().toImage();
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(icon, &enter);
  EXPECT_TRUE(icon->showing_hover());
  EXPECT_NE(icon->grab().toImage(), normal);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(icon, &leave);
  EXPECT_FALSE(icon->showing_hover());
  // Leaving must bring back the first image pixel for pixel, not only clear the flag.
  EXPECT_EQ(icon->grab().toImage(), normal);

  // The right button comes first, while the count is still 0, so a click wrongly accepted would
  // show at once.
  QTest::mouseClick(icon, Qt::RightButton);
  EXPECT_EQ(clicks, 0);
  QTest::mouseClick(icon, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);

  // An icon without a hover image keeps its image under the pointer.
  auto* listening =
      qobject_cast<IconButton*>(make_icon_button("aktiv_lytting", "Lytt", {}, &parent));
  ASSERT_NE(listening, nullptr);
  // sendEvent does not take over the event, so the one on the stack can be sent again.
  QApplication::sendEvent(listening, &enter);
  EXPECT_FALSE(listening->showing_hover());
  EXPECT_EQ(count_of(log_text(), "WARNING"), 0u);
}

TEST_F(IconTest, WithoutTheFolderEveryButtonFallsBackToTextWithOneWarningEach) {
  // Only the path is formed; the folder is never created, so every lookup fails.
  const fs::path missing = program.path() / ICON_FOLDER_NAME;
  set_icon_folder(missing);
  for (const auto& name : button_names()) {
    SCOPED_TRACE(name);
    int clicks = 0;
    auto* button = make_icon_button(
        name, QString::fromStdString("Tekst " + name), [&] { ++clicks; }, &parent);
    auto* text_button = qobject_cast<QPushButton*>(button);
    ASSERT_NE(text_button, nullptr);
    EXPECT_EQ(text_button->text().toStdString(), "Tekst " + name);
    text_button->click();
    EXPECT_EQ(clicks, 1);
  }
  const std::string log = log_text();
  EXPECT_EQ(count_of(log, "Ikon ikkje funne: "), button_names().size());
  // Both counts equal the number of buttons: there are no warnings of another kind, and a missing
  // hover image does not add a second one.
  EXPECT_EQ(count_of(log, "WARNING"), button_names().size());
  // The line break at the end makes sure that the message ends with the full path of the file
  // looked for.
  EXPECT_EQ(count_of(log, "Ikon ikkje funne: " + (missing / "lukk.png").string() + "\n"), 1u);
}

TEST_F(IconTest, BrokenFileWarnsAndEveryCallReadsTheFileAgain) {
  const fs::path folder = program.path() / ICON_FOLDER_NAME;
  fs::create_directories(folder);
  set_icon_folder(folder);
  // The file exists but holds no picture, which leads to another message than a missing file. The
  // unnamed stream is closed before the button is made.
  std::ofstream(folder / "lukk.png") << "not an image";

  auto* button = make_icon_button("lukk", "Lukk", {}, &parent);
  EXPECT_NE(qobject_cast<QPushButton*>(button), nullptr);
  EXPECT_EQ(count_of(log_text(), "Kunne ikkje laste ikon lukk: "), 1u);

  // The file mended while running: the next window gets the image.
  fs::copy_file(fs::path(TALM_ICON_DIR) / "lukk.png", folder / "lukk.png",
                fs::copy_options::overwrite_existing);
  // Had the failed load been remembered, the icon would stay away until the program was restarted.
  EXPECT_TRUE(load_button_icon("lukk", QSize(40, 40)).has_value());
}

}  // namespace
}  // namespace talm
