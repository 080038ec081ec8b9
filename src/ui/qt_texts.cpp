/*
 * Swaps the application's Qt translator, removing the old one first, so English or a failed load
 * leaves Qt's built-in texts.
 */
#include "ui/qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include "base/log.h"

namespace talm {

void show_qt_texts_in(const std::string& language_code) {
  // Owned by the application, so it goes with it.
  static QPointer<QTranslator> installed;
  if (installed != nullptr) {
    QCoreApplication::removeTranslator(installed);
    // Deleting nulls the QPointer, so the early returns below leave nothing dangling for the next
    // call.
    delete installed;
  }
  if (language_code == "en" || QCoreApplication::instance() == nullptr) return;
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Code "de" looks for qtbase_de.qm.
  if (!translator->load(QStringLiteral("qtbase_") + QString::fromStdString(language_code),
                        folder)) {
    log_info("UI", "Qt's own texts stay in English: no translation installed",
             {{"language", language_code}, {"folder", folder.toStdString()}});
    // Otherwise each failed load would leave another child on the application until exit.
    delete translator;
    return;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
}

}  // namespace talm
