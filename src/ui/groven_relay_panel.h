// The lamp board of the Groven automaton: which pitch field is active and,
// for every pitch class, which of its three variants that field allows
// (orange) and which one sounds now (gold). Outside Groven mode a notice
// covers the lamps. Window thread only: the engine's reports reach it through
// the main window, which hands over the latest one once per event pump.
//
//   GrovenRelayPanel panel(&window);
//   panel.set_groven_mode_active(true);
//   panel.show();
//   panel.update_status(status);
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <QLabel>
#include <QPointer>
#include <QString>

#include "engine/relay_status.h"

namespace talm {

inline constexpr int RELAY_PANEL_WIDTH = 600;
inline constexpr int RELAY_PANEL_HEIGHT = 260;
inline constexpr const char* LAMP_GREY = "#333333";

class GrovenRelayPanel {
 public:
  explicit GrovenRelayPanel(QWidget* parent);
  ~GrovenRelayPanel();

  void show();
  void hide();
  void toggle();
  bool is_open() const { return window_ != nullptr; }

  void set_groven_mode_active(bool active);
  bool groven_mode_active() const { return groven_mode_active_; }
  // A field 1 ... 12, or none; anything else shows "no field active".
  void update_active_field(std::optional<int> field_number);
  void update_relay_notes(std::set<std::string> sm_notes, std::set<std::string> z_notes,
                          std::set<std::string> sh_notes, std::set<std::string> active_notes,
                          std::map<std::string, int> active_notes_with_variants);
  // One report of the worker: the field the mode label names (none for free
  // choice) and the notes, drawn once.
  void update_status(const RelayStatus& status);
  void update_language();

  // For the window's tests: the colour of the lamp of `variant` (0 Sm, 1 Z,
  // 2 Sh) for pitch class 0 ... 11, the texts shown, and how often the board
  // was drawn.
  QString lamp_colour(int variant, int pitch_class) const;
  QString field_text() const;
  bool notice_visible() const;
  QWidget* window() const { return window_; }
  int redraws() const { return redraws_; }

 private:
  void build_window();
  void redraw();
  QString field_label_text() const;
  void set_lamp(int variant, int pitch_class, const char* colour);

  QWidget* parent_;
  std::optional<int> active_field_;
  std::set<std::string> sm_notes_;
  std::set<std::string> z_notes_;
  std::set<std::string> sh_notes_;
  std::set<std::string> active_notes_;
  std::map<std::string, int> sounding_variants_;
  bool groven_mode_active_ = false;
  int redraws_ = 0;

  QPointer<QWidget> window_;
  QPointer<QLabel> heading_;
  QPointer<QLabel> field_label_;
  QPointer<QLabel> notice_;
  // lamps_[variant][pitch class]
  std::array<std::array<QPointer<QLabel>, 12>, 3> lamps_{};
  std::array<std::array<QString, 12>, 3> lamp_colours_{};
};

}  // namespace talm
