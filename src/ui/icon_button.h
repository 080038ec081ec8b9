// An action shown as an image on the dark background: a primary click runs
// it, the hover image shows while the pointer is over it. When the image
// cannot be loaded, a plain themed text button takes its place.
//
//   auto* close = make_icon_button("lukk", _("close"), [this] { hide(); }, this);
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

namespace talm {

class IconButton : public QAbstractButton {
  Q_OBJECT

 public:
  IconButton(QPixmap normal, std::optional<QPixmap> hover, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  bool showing_hover() const { return hovered_ && hover_.has_value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPixmap normal_;
  std::optional<QPixmap> hover_;
  bool hovered_ = false;
};

// The icon `icon_name` (40 x 40, hover image `icon_name` + "_hover" when it
// exists) running `action`, or a text button with `fallback_text` when the
// image is missing. The hover image is looked for only beside a normal one,
// so a missing icon logs one warning.
QAbstractButton* make_icon_button(const std::string& icon_name, const QString& fallback_text,
                                  std::function<void()> action, QWidget* parent = nullptr,
                                  int size = 40);

}  // namespace talm
