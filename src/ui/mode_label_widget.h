// The mode label of the status row: it shows as much of the mode text as
// fits, ending in "…" when cut, and shows the whole text in a small pop-up
// while the pointer is over a cut label.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

class QFontMetrics;

namespace talm {

// The longest prefix of `full` that fits `available` pixels followed by "…"
// ("…" alone when none does), or `full` itself when it fits.
QString truncate_to_width(const QString& full, const QFontMetrics& metrics, int available);

class ModeLabelWidget : public QLabel {
  Q_OBJECT

 public:
  explicit ModeLabelWidget(QWidget* parent = nullptr);
  ~ModeLabelWidget() override;

  // Stores the whole text and shows what fits.
  void set_full_text(const QString& text);
  const QString& full_text() const { return full_text_; }
  bool truncated() const { return truncated_; }
  // The pop-up with the whole text while it is shown, else null.
  QLabel* popup() const { return popup_; }

  // Fits the whole text into the present width again.
  void refit();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void show_popup();
  void remove_popup();

  QString full_text_;
  bool truncated_ = false;
  QPointer<QLabel> popup_;
};

}  // namespace talm
