// The help windows: fixed catalogue texts in a scrolling column, each in a
// window of its own kept above the main window. A window exists only while
// it is shown.
//
//   HelpWindow help(&main_window);
//   help.toggle();            // H: opens, H again: closes
//   help.update_language();   // an open window reopens in the new language
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/help_contents.h"

namespace talm {

class HelpWindowBase {
 public:
  HelpWindowBase(QWidget* parent, HelpKind kind) : parent_(parent), kind_(kind) {}
  virtual ~HelpWindowBase();
  HelpWindowBase(const HelpWindowBase&) = delete;
  HelpWindowBase& operator=(const HelpWindowBase&) = delete;

  // Closes an open window, opens a closed one.
  void toggle();
  // Opens the window, or brings an open one to the front.
  void show();
  void close();
  // Reopens an open window in the current language.
  void update_language();

  bool is_open() const { return !window_.isNull(); }
  QWidget* window() const { return window_.data(); }

 private:
  void open();

  QWidget* parent_;
  HelpKind kind_;
  QPointer<QWidget> window_;
};

class HelpWindow : public HelpWindowBase {
 public:
  explicit HelpWindow(QWidget* parent) : HelpWindowBase(parent, HelpKind::Help) {}
};

class GrovenHelpWindow : public HelpWindowBase {
 public:
  explicit GrovenHelpWindow(QWidget* parent) : HelpWindowBase(parent, HelpKind::Groven) {}
};

class ConsonanceHelpWindow : public HelpWindowBase {
 public:
  explicit ConsonanceHelpWindow(QWidget* parent) : HelpWindowBase(parent, HelpKind::Consonance) {}
};

class AboutTalmHelpWindow : public HelpWindowBase {
 public:
  explicit AboutTalmHelpWindow(QWidget* parent) : HelpWindowBase(parent, HelpKind::About) {}
};

}  // namespace talm
