/*
 * Lays out a help page as a scrolling column of labels in a window built anew for each opening.
 * open() fetches the page for the kind, turns its blocks into widgets through add_block() and adds
 * a close row; toggle(), show() and update_language() decide when that happens. The guarded window
 * pointer is the only record of whether a window is open, and it becomes null when the window is
 * destroyed.
 */
#include "ui/help_window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "i18n/messages.h"
#include "ui/companion_window.h"
#include "ui/theme.h"
#include "ui/window_places.h"

namespace talm {
namespace {

constexpr int ROW_NAME_CHARS = 15;

QString text_of(const std::string& key) {
  return QString::fromStdString(_(key));
}

// Created without a parent; the layout it is added to gives it one.
QFrame* accent_line() {
  auto* line = new QFrame;
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background-color: %1;").arg(QUILL_ACCENT));
  return line;
}

QLabel* paragraph(const QString& text, int wrap_width) {
  auto* label = styled_label(text, 11, false, QUILL_TEXT_DARKBG);
  label->setWordWrap(true);
  label->setMaximumWidth(wrap_width);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Appends one block to the column, spacing included. The kind matters for titles alone: About
// shows its key literally in a large serif font, the other windows look theirs up.
void add_block(QVBoxLayout* column, const HelpBlock& block, const HelpPage& page, HelpKind kind) {
  using S = HelpBlock::Style;
  switch (block.style) {
    case S::Title: {
      QLabel* title = nullptr;
      if (kind == HelpKind::About) {
        title = styled_label(QString::fromStdString(block.key), 32, true, QUILL_ACTIVE);
        QFont font = title->font();
        font.setFamily(QStringLiteral("serif"));
        font.setStyleHint(QFont::Serif);
        title->setFont(font);
      } else if (kind == HelpKind::Help) {
        title = styled_label(text_of(block.key), 14, true, QUILL_ACCENT);
      } else {
        title = styled_label(text_of(block.key), 16, true, QUILL_ACTIVE);
      }
      title->setWordWrap(true);
      column->addWidget(title);
      column->addSpacing(8);
      break;
    }
    case S::Section:
      column->addSpacing(10);
      column->addWidget(styled_label(text_of(block.key), 11, true, QUILL_TEXT_DARKBG));
      column->addWidget(accent_line());
      column->addSpacing(4);
      break;
    case S::Heading: {
      column->addSpacing(8);
      auto* heading = styled_label(text_of(block.key), 13, true, QUILL_ACTIVE);
      heading->setWordWrap(true);
      column->addWidget(heading);
      break;
    }
    case S::Paragraph:
      column->addWidget(paragraph(text_of(block.key), page.wrap_width));
      column->addSpacing(4);
      break;
    case S::Row: {
      auto* row = new QHBoxLayout;
      auto* name = styled_label(text_of(block.key), 11, true, QUILL_ACCENT);
      // The fixed width lines up the descriptions of successive rows. It must be set before the
      // description is made, which reads it back: with an average character of 7 pixels the name
      // takes 105, leaving 515 of a 620 wrap width.
      name->setFixedWidth(QFontMetrics(name->font()).averageCharWidth() * ROW_NAME_CHARS);
      name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      name->setWordWrap(true);
      auto* description = paragraph(text_of(block.key + "_desc"), page.wrap_width - name->width());
      row->addWidget(name);
      row->addWidget(description, 1);
      column->addLayout(row);
      break;
    }
    case S::Version:
      column->addWidget(styled_label(text_of(block.key) + QStringLiteral(" ") + ABOUT_VERSION, 11,
                                     false, QUILL_TEXT_DARKBG));
      break;
    case S::Rule:
      column->addSpacing(6);
      column->addWidget(accent_line());
      column->addSpacing(6);
      break;
  }
}

}  // namespace

// The window's callbacks capture this object, so an open window goes with it; a null pointer makes
// the delete a no-op.
HelpWindowBase::~HelpWindowBase() {
  delete window_.data();
}

void HelpWindowBase::toggle() {
  if (is_open()) {
    close();
  } else {
    open();
  }
}

void HelpWindowBase::show() {
  if (!is_open()) {
    open();
    return;
  }
  window_->raise();
  window_->activateWindow();
}

void HelpWindowBase::close() {
  close_companion_window(window_);
}

// Texts are looked up while the window is built, so a new language needs a new window. The
// reopened one starts scrolled to the top.
void HelpWindowBase::update_language() {
  if (!is_open()) return;
  close();
  open();
}

// Expects no open window: window_ is overwritten below, and an earlier window would no longer be
// reachable through it. The callers check or close first.
void HelpWindowBase::open() {
  const HelpPage& page = help_page(kind_);
  QWidget* window =
      make_companion_window(parent_, text_of(page.title_key), page.width, page.height);
  window_places().manage(window, page.title_key, [this] { close(); });
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(12, 12, 12, 12);

  auto* scroll = new QScrollArea(window);
  scroll->setObjectName(QStringLiteral("help_scroll"));
  // Lets the column follow the width of the viewport, so that the text wraps and no horizontal bar
  // is needed.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* column_widget = new QWidget;
  auto* column = new QVBoxLayout(column_widget);
  column->setContentsMargins(8, 8, 16, 8);
  column->setSpacing(4);
  for (const HelpBlock& block : page.blocks) add_block(column, block, page, kind_);
  // Takes up spare height at the end, so a short page stays at the top.
  column->addStretch(1);
  // The scroll area takes ownership of the column widget, which was created without a parent.
  scroll->setWidget(column_widget);
  layout->addWidget(scroll, 1);

  add_close_row(layout, window, [this] { close(); });
  window_ = window;
  window->show();
}

}  // namespace talm
