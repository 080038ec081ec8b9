/*
 * Ties the audio service, the view model and the drawings of the tuner together. Reports from the
 * service are queued under a mutex by on_update, and a frame timer drains the queue in
 * display_tick, applies the reports to the view model and repaints what changed. A slower timer
 * watches for a tuning changed elsewhere. Drags, range choices and suggested intonations pass
 * through the view model, go out to the owner through optional callbacks, and end in a refresh of
 * the cached grid and dial. The service has to be stopped before the window's members go, since
 * its callbacks point back here.
 */
#include "ui/tuner_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "audio/audio_devices.h"
#include "base/log.h"
#include "base/numbers.h"
#include "i18n/messages.h"
#include "tuning/note_names.h"
#include "ui/icon_button.h"
#include "ui/theme.h"
#include "ui/tuner_canvases.h"
#include "ui/tuner_settings_window.h"
#include "ui/window_places.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "TunerWindow";
// An upper limit for a held piano key; the release callback asks for the note to stop earlier.
constexpr int REFERENCE_NOTE_MS = 10000;

QString text(const char* key) {
  return QString::fromStdString(_(key));
}

// A steady clock does not jump when the system time is set. Report arrivals and the redraw limit
// both use it, so their times can be compared.
double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The readouts' labels, in the order of the values beside them.
const char* const READOUT_KEYS[5] = {"tuner_readout_hz", "tuner_readout_ref_hz",
                                     "tuner_readout_ref_cents", "tuner_readout_deviation",
                                     "tuner_readout_inharmonicity"};

QLabel* readout(const QString& text, QWidget* parent, int point_size, bool bold = false) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSize(point_size);
  font.setBold(bold);
  label->setFont(font);
  set_theme_style(label, ThemeStyle::OnDark);
  return label;
}

}  // namespace

// The order matters: the device functions get their defaults first, build() makes the labels, and
// start_service() comes after it because a failed start writes its message into them.
TunerWindow::TunerWindow(QWidget* main_window, TemperamentFn temperament_fn, A4Fn a4_fn,
                         TunerWindowOptions options)
    : QWidget(main_window, Qt::Window),
      view_(std::move(temperament_fn), std::move(a4_fn)),
      options_(std::move(options)) {
  // Empty device functions are filled in here, so the later methods call them without a check.
  if (!options_.list_devices) options_.list_devices = [] { return list_audio_input_devices(); };
  if (!options_.parse_label) {
    options_.parse_label = [](std::string_view label) {
      return parse_device_index_from_label(label);
    };
  }
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(_("tuner_window_title")));
  resize(TUNER_WINDOW_WIDTH, TUNER_WINDOW_HEIGHT);
  window_places().manage(this, "tuner");
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("TunerWindow { background-color: %1; }").arg(QUILL_BG_DARK));
  build();

  // The screen's pace: one frame of the display takes every report kept.
  const double rate = screen() != nullptr ? screen()->refreshRate() : 60.0;
  // The interval is one display frame in whole milliseconds, held between 8 and 33: 60 Hz gives
  // 17, 240 Hz gives 4 and is raised to 8, and 24 Hz gives 42 and is lowered to 33.
  frame_timer_.setInterval(std::clamp(static_cast<int>(std::lround(1000.0 / rate)), 8, 33));
  connect(&frame_timer_, &QTimer::timeout, this, [this] { display_tick(); });
  frame_timer_.start();
  label_timer_.setInterval(TUNER_LABEL_REFRESH_MS);
  connect(&label_timer_, &QTimer::timeout, this, [this] {
    if (mode_label_text) set_temperament_label(mode_label_text());
    // A tuning changed elsewhere (a menu, a binding) moves the grid too.
    std::vector<double> tuned;
    // The twelve notes from 60 to 71 stand for the whole tuning. They are compared exactly, so the
    // smallest change in one of them redraws the grid, while an unchanged tuning costs twelve
    // lookups.
    for (int note = 60; note < 72; ++note) tuned.push_back(view_.tuned_frequency(note));
    if (tuned != last_tuned_) {
      last_tuned_ = std::move(tuned);
      refresh_temperament_grid();
    }
  });
  // With this window as context, the call is dropped if the window is destroyed before the delay
  // is over.
  QTimer::singleShot(TUNER_FIRST_DRAW_MS, this, [this] { refresh_temperament_grid(); });
  if (options_.start_service) start_service();
  // After a failed start the label timer stays off; start_service has then set the temperament
  // label once itself.
  if (!failed_) label_timer_.start();
}

// The service is stopped first because its callback locks pending_mutex_ and writes to pending_.
// The settings window is deleted here and not left to the QWidget destructor, which runs after
// this class's members, including those it refers to, are gone.
TunerWindow::~TunerWindow() {
  frame_timer_.stop();
  if (service_) service_->stop();
  if (settings_) delete settings_.data();
}

void TunerWindow::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 8, 10, 8);

  auto* top = new QHBoxLayout;
  note_lbl = readout(QStringLiteral("—"), this, 28, true);
  note_lbl->setFixedWidth(110);
  top->addWidget(note_lbl);
  // Pointers to the five label fields, in the order of READOUT_KEYS, so one loop can create each
  // caption and fill the field that belongs to it.
  QLabel** values[5] = {&hz_value, &ref_hz_value, &ref_cents_value, &deviation_value,
                        &inharmonicity_value};
  for (int i = 0; i < 5; ++i) {
    readout_labels_[i] = readout(QString::fromStdString(_(READOUT_KEYS[i])), this, 12);
    *values[i] = readout(QStringLiteral("—"), this, 14, true);
    // Fixed widths: a new reading repaints its label only, never the layout.
    (*values[i])->setFixedWidth(i == 3 ? 120 : 80);
    top->addSpacing(14);
    top->addWidget(readout_labels_[i]);
    top->addWidget(*values[i]);
  }
  top->addStretch(1);
  temperament_lbl = readout(QString(), this, 10);
  temperament_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  top->addWidget(temperament_lbl);
  layout->addLayout(top);

  dial = new NoteDial(view_, this);
  layout->addWidget(dial);

  auto* middle = new QHBoxLayout;
  trace_canvas = new TraceCanvas(view_, this);
  // The canvas may shrink to half its nominal size, 400 by 225, and takes the spare room in both
  // directions through the stretch factors below.
  trace_canvas->setMinimumSize(TUNER_TRACE_WIDTH / 2, TUNER_TRACE_HEIGHT / 2);
  trace_canvas->on_drag = [this](int note, double start_hz, double start_y, double y, double h,
                                 bool final) {
    on_grid_drag(note, start_hz, start_y, y, h, final);
  };
  piano_roll = new PianoRoll(view_, this);
  // The owner may leave the play and stop callbacks unset, so they are tested at each press and
  // not when connected.
  piano_roll->on_press = [this](int note) {
    if (play_reference_note) play_reference_note(note, REFERENCE_NOTE_MS);
  };
  piano_roll->on_release = [this](int note) {
    if (stop_reference_note) stop_reference_note(note);
  };
  middle->addWidget(trace_canvas, 1);
  middle->addWidget(piano_roll);
  layout->addLayout(middle, 1);

  auto* buttons = new QHBoxLayout;
  // Each switch is a pair of buttons of which one is visible. The visible one stands for the
  // present state, and its click asks for the opposite: listening_on_ shows while listening and
  // turns it off.
  listening_on_ = make_icon_button(
      "aktiv_lytting", text("tuner_listening"), [this] { set_listening(false); }, this);
  listening_off_ = make_icon_button(
      "inaktiv_lytting", text("tuner_listening"), [this] { set_listening(true); }, this);
  white_off_ = make_icon_button(
      "kvit_graf", text("tuner_white_trace"), [this] { set_white_trace(true); }, this);
  white_on_ = make_icon_button(
      "farge_graf", text("tuner_white_trace"), [this] { set_white_trace(false); }, this);
  listening_off_->hide();
  white_on_->hide();
  buttons->addWidget(listening_on_);
  buttons->addWidget(listening_off_);
  buttons->addWidget(white_off_);
  buttons->addWidget(white_on_);
  highest_box = new QComboBox(this);
  lowest_box = new QComboBox(this);
  // The note number is stored as item data because the row differs from it: row 0 is
  // TUNER_RANGE_MIN_NOTE.
  for (int note = TUNER_RANGE_MIN_NOTE; note <= TUNER_RANGE_MAX_NOTE; ++note) {
    highest_box->addItem(QString::fromStdString(note_with_octave(note)), note);
    lowest_box->addItem(QString::fromStdString(note_with_octave(note)), note);
  }
  sync_range_boxes();
  // The activated signal is not sent when code moves the box, so sync_range_boxes can run inside
  // set_range without calling it again. The other end of the range is read from the view at the
  // time of the choice.
  connect(highest_box, &QComboBox::activated, this,
          [this](int index) { set_range(view_.lowest(), highest_box->itemData(index).toInt()); });
  connect(lowest_box, &QComboBox::activated, this,
          [this](int index) { set_range(lowest_box->itemData(index).toInt(), view_.highest()); });
  buttons->addSpacing(12);
  buttons->addWidget(readout(QStringLiteral("↑"), this, 12, true));
  buttons->addWidget(highest_box);
  buttons->addWidget(readout(QStringLiteral("↓"), this, 12, true));
  buttons->addWidget(lowest_box);
  buttons->addSpacing(12);
  buttons->addWidget(make_icon_button(
      "foreslå_intonasjon", text("tuner_suggest_intonation"), [this] { suggest_intonation(); },
      this));
  // A4 moves with a suggestion only when asked.
  adjust_a4_check = new QCheckBox(QString::fromStdString(_("tuner_adjust_a4")), this);
  adjust_a4_check->setObjectName(QStringLiteral("tuner_adjust_a4"));
  buttons->addWidget(adjust_a4_check);
  buttons->addWidget(make_icon_button(
      "tom_graf", text("tuner_clear_graph"), [this] { clear_trace(); }, this));
  info_lbl = readout(QString(), this, 10);
  buttons->addWidget(info_lbl, 1);
  auto* settings_button = new QPushButton(QString::fromStdString(_("tuner_settings")), this);
  settings_button->setObjectName(QStringLiteral("tuner_settings_button"));
  connect(settings_button, &QPushButton::clicked, this, [this] { toggle_audio_settings_window(); });
  settings_button_ = settings_button;
  buttons->addWidget(settings_button);
  buttons->addWidget(make_icon_button(
      "lukk", text("close_button"), [this] { close(); }, this));
  layout->addLayout(buttons);
}

// Picks the device, its sample rate and its input count, then creates and starts the service. A
// failed listing is logged and not fatal: the service is still tried, with one input and the
// default rate.
void TunerWindow::start_service() {
  std::optional<int> device;
  double rate = 0.0;
  int inputs = 1;
  try {
    const auto devices = audio_input_devices();
    if (options_.device_label) device = options_.parse_label(*options_.device_label);
    for (const auto& d : devices) {
      // A parsed label decides when there is one, otherwise the system's default device does. A
      // chosen index that is not listed is kept, but leaves the rate at 0 and the inputs at 1, so
      // the default rate and channel 1 are used.
      if ((device && d.index == *device) || (!device && d.is_default)) {
        device = d.index;
        rate = d.default_sample_rate;
        inputs = std::max(1, d.input_channels);
        break;
      }
    }
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Audio devices not listed", &e);
  }
  // The tuning is passed as functions into the view, so the service can ask for the frequencies in
  // force and needs no new copy when they change. Channel 3 on a device with two inputs becomes 2.
  service_ = std::make_unique<TunerService>(
      [this](int m) { return view_.tuned_frequency(m); }, [this] { return view_.a4_hz(); },
      TunerOptions{.device = device,
                   .channel = std::clamp(options_.channel, 1, inputs),
                   .sr = rate > 0.0 ? rate : AUDIO_DEFAULT_SR});
  // Set before start(), so the threshold is in force from the first report.
  service_->level_db_threshold = TUNER_SENSITIVITY_DB;
  try {
    service_->start([this](const TunerReport& report) { on_update(report); });
  } catch (const std::exception& e) {
    // The service object is kept after a failed start, so its channel and threshold can still be
    // read and set.
    failed_ = true;
    show_failure(_("tuner_error_prefix"), e.what());
    if (mode_label_text) set_temperament_label(mode_label_text());
  }
}

// The short prefix takes the place of the note name and is replaced by the next readout; the full
// text stays in the information line until another notice.
void TunerWindow::show_failure(const std::string& prefix, const std::string& text) {
  note_lbl->setText(QString::fromStdString(prefix));
  info_lbl->setText(QString::fromStdString(prefix + " " + text));
  log_warning(COMPONENT, prefix + " " + text);
}

// May run on the service's own thread, so it queues the report and touches neither widgets nor the
// view. The time is taken at arrival, so a late frame does not shift it. At the limit the oldest
// report is dropped, which bounds the queue if the display stalls.
void TunerWindow::on_update(const TunerReport& report) {
  std::lock_guard lock(pending_mutex_);
  if (pending_.size() >= TUNER_PENDING_LIMIT) pending_.erase(pending_.begin());
  pending_.push_back({report, now_s()});
}

void TunerWindow::display_tick() {
  {
    std::lock_guard lock(pending_mutex_);
    // Swapping with the emptied vector holds the lock for a moment only, so the audio side does
    // not wait while reports are applied and drawn. It also lets both vectors reuse their memory.
    taking_.swap(pending_);
  }
  if (taking_.empty() && !redraw_owed_) return;
  // A redraw held back earlier counts as something to show, so the last reading before a pause is
  // still drawn when no new report comes.
  bool shown = redraw_owed_;
  bool silence = false;
  for (const auto& arrival : taking_) {
    const auto outcome = view_.apply(arrival.report, arrival.time_s);
    shown = shown || outcome == TunerViewModel::Outcome::shown;
    // The later of the two outcomes decides: silence followed by a shown reading clears the flag,
    // and a reading followed by silence sets it. Other outcomes leave it as it was.
    if (outcome == TunerViewModel::Outcome::silence) silence = true;
    if (outcome == TunerViewModel::Outcome::shown) silence = false;
  }
  taking_.clear();
  try {
    // The dial is outside the redraw limit below, so it can follow the pitch at the full frame
    // rate; it repaints itself only when its strip has moved a pixel.
    dial->refresh();
    const double now = now_s();
    // Readouts, trace and piano roll at most once per 33 ms; silence at once.
    if (silence) show_readout();
    // With 17 ms frames, a reading that comes 17 ms after a redraw is owed, and the tick at 34 ms
    // draws it. The flag is set anew here, so it clears once enough time has passed.
    redraw_owed_ = shown && now - last_full_redraw_ < TUNER_FULL_REDRAW_S;
    if (shown && !redraw_owed_) {
      show_readout();
      trace_canvas->refresh_trace();
      const std::pair<std::optional<int>, PitchColour> key{view_.highlighted(),
                                                           view_.highlight_colour()};
      // The piano roll changes only with the highlighted key or its colour, so a steady tone does
      // not repaint it.
      if (key != last_highlight_) {
        last_highlight_ = key;
        piano_roll->update();
      }
      last_full_redraw_ = now;
    }
  } catch (const std::exception& e) {
    // Caught here because Qt does not support exceptions that leave a handler called from its
    // event loop.
    log_warning(COMPONENT, "Drawing failed", &e);
  }
}

void TunerWindow::show_readout() {
  const TunerReadout& r = view_.readout();
  note_lbl->setText(QString::fromStdString(r.note));
  hz_value->setText(QString::fromStdString(r.hz));
  ref_hz_value->setText(QString::fromStdString(r.ref_hz));
  ref_cents_value->setText(QString::fromStdString(r.ref_cents));
  deviation_value->setText(QString::fromStdString(r.deviation));
  inharmonicity_value->setText(QString::fromStdString(r.inharmonicity));
}

void TunerWindow::set_temperament_label(const std::string& text) {
  temperament_lbl->setText(QString::fromStdString(text));
}

// Marks the cached grid and dial strip as stale and asks for a repaint. The drawing waits for the
// next paint event and Qt merges repeated update() calls, so this can run at every step of a drag.
// Forgetting the last highlight makes the next redraw compare against an empty one.
void TunerWindow::refresh_temperament_grid() {
  last_highlight_ = {};
  trace_canvas->invalidate_grid();
  trace_canvas->update();
  piano_roll->update();
  dial->invalidate_strip();
  dial->update();
}

// Sets the view's flag and swaps the buttons; the audio stream is neither stopped nor started.
void TunerWindow::set_listening(bool on) {
  view_.listening = on;
  listening_on_->setVisible(on);
  listening_off_->setVisible(!on);
}

void TunerWindow::set_white_trace(bool on) {
  // The two drawings hold separate copies of the flag, so they have to be set together, before the
  // refresh.
  trace_canvas->white_trace = on;
  piano_roll->white_trace = on;
  white_on_->setVisible(on);
  white_off_->setVisible(!on);
  refresh_temperament_grid();
}

void TunerWindow::clear_trace() {
  view_.clear_trace();
  trace_canvas->update();
}

// The boxes are filled from the view after both ends are set, so they show the range it holds and
// not merely the one asked for.
void TunerWindow::set_range(int lowest, int highest) {
  view_.set_lowest(lowest);
  view_.set_highest(highest);
  sync_range_boxes();
  refresh_temperament_grid();
}

void TunerWindow::sync_range_boxes() {
  // findData gives -1 for a note outside the listed range, which leaves the box blank.
  highest_box->setCurrentIndex(highest_box->findData(view_.highest()));
  lowest_box->setCurrentIndex(lowest_box->findData(view_.lowest()));
}

// Runs for each step of a drag, and the final flag tells the owner when it ends. The view turns
// the line's travel into a scale step and a target value. The owner is told first, because this
// window keeps no temperament of its own and the grid is redrawn from what the owner's functions
// answer.
void TunerWindow::on_grid_drag(int note, double start_hz, double start_y, double y, double height,
                               bool final) {
  std::optional<int> tonic;
  if (get_current_tonic) {
    // The tonic stays empty when there is no callback or it names none, and the view is handed
    // that empty value.
    if (const auto name = get_current_tonic()) tonic = note_index(*name);
  }
  const auto [step, target] = view_.drag_target(note, start_hz, start_y, y, height, tonic);
  if (update_interval_slider) update_interval_slider(step, target, final);
  refresh_temperament_grid();
  if (recolour_keyboard) recolour_keyboard();
}

// Asks the view for offsets that fit the trace, hands them to the owner and reports what was
// applied. An empty trace or an error from the view ends it with a notice before the tuning or
// range is touched.
void TunerWindow::suggest_intonation() {
  try {
    if (view_.trace().empty()) {
      log_info(COMPONENT, "Nothing in the trace to suggest an intonation from");
      info_lbl->setText(QString::fromStdString(_("tuner_no_data")));
      return;
    }
    std::optional<int> tonic;
    if (get_current_tonic) {
      if (const auto name = get_current_tonic()) tonic = note_index(*name);
    }
    auto result = view_.suggest_intonation(tonic);
    // The result holds either an error text or a suggestion, so the std::get below cannot throw
    // once this branch has returned.
    if (const auto* error = std::get_if<std::string>(&result)) {
      log_error(COMPONENT, *error);
      info_lbl->setText(QString::fromStdString(*error));
      return;
    }
    auto& suggestion = std::get<TunerViewModel::Suggestion>(result);
    std::string names;
    for (const auto& [pc, value] : suggestion.offsets) {
      // The separator goes before every name but the first, so two names are joined by one comma
      // with none at the end.
      names += (names.empty() ? "" : ", ") + std::string(note_names[static_cast<std::size_t>(pc)]);
    }
    const auto count = std::to_string(suggestion.offsets.size());
    // Read before the offsets are applied, since the owner may move A4 then and the notice needs
    // the old value.
    const double a4_before = view_.a4_hz();
    const bool move_a4 = adjust_a4_check->isChecked();
    if (!move_a4) suggestion = suggestion_keeping_a4(std::move(suggestion), a4_before);
    if (apply_learned_offsets) {
      // An empty A4 tells the owner that only the offsets are meant to change; a value is passed
      // when the box is ticked.
      apply_learned_offsets(suggestion.offsets,
                            move_a4 ? std::optional<double>(suggestion.a4_hz) : std::nullopt);
    }
    const std::string notice =
        move_a4
            ? talm::tr("suggest_applied_a4_moved", {{"count", count},
                                                    {"notes", names},
                                                    {"old", format_fixed(a4_before, 2)},
                                                    {"new", format_fixed(suggestion.a4_hz, 2)}})
            : talm::tr("suggest_applied_a4_kept",
                       {{"count", count}, {"notes", names}, {"a4", format_fixed(a4_before, 2)}});
    log_info(COMPONENT, notice);
    info_lbl->setText(QString::fromStdString(notice));
    // Comes after the offsets are applied, so the refresh inside set_range draws the new tuning
    // and the new range together.
    set_range(suggestion.lowest, suggestion.highest);
  } catch (const std::exception& e) {
    log_error(COMPONENT, "Kunne ikkje analysere intonasjon", &e);
  }
}

TunerSettingsWindow* TunerWindow::settings_window() const {
  return settings_.data();
}

void TunerWindow::toggle_audio_settings_window() {
  if (settings_) {
    // Closed from its own key press or button, so it goes once control is
    // back in the event loop.
    TunerSettingsWindow* closing = settings_.data();
    // Cleared before close(), because the deletion is put off: settings_window() answers null at
    // once, and another press builds a new window instead of closing the old one again.
    settings_ = nullptr;
    closing->close();
    return;
  }
  settings_ = new TunerSettingsWindow(*this);
  settings_->show();
  settings_->raise();
}

// The service is the source when it exists; otherwise the channel comes from the options and the
// rate is the default. The device list is read again to find the label, and "default" stands when
// no device is set or none matches.
std::string TunerWindow::listening_status() const {
  std::string device = "default";
  if (service_ && service_->device()) {
    for (const auto& label : options_.list_devices()) {
      if (options_.parse_label(label) == service_->device()) device = label;
    }
  }
  const int channel = service_ ? service_->channel.load() : options_.channel;
  const double rate = service_ ? service_->sample_rate() : AUDIO_DEFAULT_SR;
  return talm::tr(
      "tuner_listening_on",
      {{"device", device}, {"channel", std::to_string(channel)}, {"rate", format_fixed(rate, 0)}});
}

// Channel, device and rate are all set before the single restart, so the stream opens once with
// values that belong together. A stopped service just stores them. A label without an index
// changes nothing.
void TunerWindow::choose_device(const std::string& label) {
  try {
    const auto index = options_.parse_label(label);
    if (!index || !service_) return;
    int inputs = 1;
    double rate = AUDIO_DEFAULT_SR;
    for (const auto& d : audio_input_devices()) {
      if (d.index != *index) continue;
      inputs = std::max(1, d.input_channels);
      if (d.default_sample_rate > 0.0) rate = d.default_sample_rate;
    }
    // A channel the new device lacks goes back to 1, not to the highest: channel 5 on a device
    // with two inputs becomes 1.
    if (service_->channel > inputs) service_->channel = 1;
    service_->set_device(index);
    service_->set_sample_rate(rate);
    if (service_->running()) service_->restart();
    if (mode_label_text) set_temperament_label(mode_label_text());
  } catch (const std::exception& e) {
    show_failure(_("tuner_audio_error_prefix"), e.what());
  }
}

void TunerWindow::choose_channel(int channel) {
  try {
    if (!service_) return;
    // The inner max keeps the upper bound at 1 or more, since std::clamp needs its low bound not
    // to exceed the high one. The stored channel may differ from the one asked for, so a caller
    // that shows it has to read it back.
    service_->channel = std::clamp(channel, 1, std::max(1, service_->stream_channels()));
    if (service_->running()) service_->restart();
  } catch (const std::exception& e) {
    show_failure(_("tuner_error_prefix"), e.what());
  }
}

void TunerWindow::update_language() {
  setWindowTitle(QString::fromStdString(_("tuner_window_title")));
  settings_button_->setText(QString::fromStdString(_("tuner_settings")));
  for (int i = 0; i < 5; ++i) {
    readout_labels_[i]->setText(QString::fromStdString(_(READOUT_KEYS[i])));
  }
  adjust_a4_check->setText(QString::fromStdString(_("tuner_adjust_a4")));
  if (settings_) settings_->update_language();
}

// The deletion comes after this event, so timers and service are stopped here to keep a closed
// window from drawing or listening meanwhile. The destructor stops the service again, so stop()
// has to bear a second call. Reports still queued are dropped.
void TunerWindow::closeEvent(QCloseEvent* event) {
  frame_timer_.stop();
  label_timer_.stop();
  if (service_) service_->stop();
  if (settings_) settings_->close();
  event->accept();
}

}  // namespace talm
