/*
 * Keeps the sounding reference notes in a map by requested note, each with its channel, the number
 * sent and an end time. Playing, stopping, re-pitching and the timer all send with lock_ held, so
 * their messages cannot interleave. The timer thread sleeps until the nearest end time and is
 * woken when a note is added or on shutdown. Both ways of shutting down set stopping_ and empty
 * the map under the lock, then join the timer without it.
 */
#include "engine/reference_notes.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "base/pitch.h"
#include "engine/a4_reference.h"
#include "engine/engine.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "ReferenceNotes";
constexpr int VELOCITY = 100;

}  // namespace

ReferenceNotes::ReferenceNotes(Engine& engine) : engine_(engine) {
  timer_ = std::thread([this] { timer_loop(); });
}

ReferenceNotes::~ReferenceNotes() {
  stop();
}

ReferenceNotes::Pitch ReferenceNotes::tuned_pitch(int note) const {
  const double f = ref_freq_for_midi(engine_, note);
  // m is a fractional note number: 3/2 of the default A4 frequency lies 7.01955 above
  // MIDI_A4_NOTE, giving the note seven higher and about 1.955 cents. Rounding keeps cents within
  // 50 either way.
  const double m = MIDI_A4_NOTE + 12.0 * std::log2(f / MIDI_DEFAULT_A4_HZ);
  const double rounded = std::nearbyint(m);  // ties to even
  const double cents = (m - rounded) * 100.0;
  return {std::clamp(static_cast<int>(rounded), 0, 127), cents};
}

void ReferenceNotes::play_reference_note(int note, int duration_ms) {
  if (note < 0 || note > 127) return;
  try {
    std::lock_guard lock(lock_);
    if (stopping_ || notes_.contains(note)) return;
    const auto channel = engine_.state.channels().take_highest_free_member_channel();
    if (!channel) return;
    const Pitch pitch = tuned_pitch(note);
    // Input 0 clears any wheel offset from the channel. The bend goes out before the note-on, so
    // the attack already has its pitch.
    engine_.wheels.note_started(*channel, 0);
    engine_.send_bend(*channel, pitch.cents);
    engine_.send_note_on(*channel, pitch.out_note, VELOCITY);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, duration_ms));
    notes_[note] = {*channel, pitch.out_note, until};
    // The timer may be asleep until a later end time, or with none at all, and must work out its
    // sleep again.
    wake_.notify_one();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Reference note not played", &e, {{"note", note}});
  }
}

// The note ends before its bend is undone, or it would be heard moving to 0 cents. The release
// stands outside the try, so a failed send still gives the channel back.
void ReferenceNotes::silence(const Sounding& sounding) {
  try {
    engine_.send_note_off(sounding.channel, sounding.out_note);
    engine_.send_bend(sounding.channel, 0.0);
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Reference note not silenced", &e);
  }
  engine_.state.channels().release_voice(sounding.channel);
}

void ReferenceNotes::stop_reference_note(int note) {
  std::lock_guard lock(lock_);
  const auto it = notes_.find(note);
  if (it == notes_.end()) return;
  silence(it->second);
  notes_.erase(it);
}

void ReferenceNotes::update_reference_pitches() {
  std::lock_guard lock(lock_);
  for (auto& [note, sounding] : notes_) {
    try {
      const Pitch pitch = tuned_pitch(note);
      // The bend changes between the note-off and the note-on, so neither number is held with the
      // other's bend. With the same number the note sounds on and only its bend moves.
      if (pitch.out_note != sounding.out_note) {
        engine_.send_note_off(sounding.channel, sounding.out_note);
        engine_.send_bend(sounding.channel, pitch.cents);
        engine_.send_note_on(sounding.channel, pitch.out_note, VELOCITY);
        sounding.out_note = pitch.out_note;
      } else {
        engine_.send_bend(sounding.channel, pitch.cents);
      }
    } catch (const std::exception& e) {
      log_warning(COMPONENT, "Reference note not re-pitched", &e, {{"note", note}});
    }
  }
}

void ReferenceNotes::timer_loop() {
  std::unique_lock lock(lock_);
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    for (auto it = notes_.begin(); it != notes_.end();) {
      if (it->second.until <= now) {
        silence(it->second);
        it = notes_.erase(it);
      } else {
        next = std::min(next, it->second.until);
        ++it;
      }
    }
    // max means no note is left to time. Waiting releases lock_, and each waking goes through the
    // map afresh, so a spurious one does no harm.
    if (next == std::chrono::steady_clock::time_point::max()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, next);
    }
  }
}

void ReferenceNotes::stop() {
  {
    std::lock_guard lock(lock_);
    if (stopping_ && !timer_.joinable()) return;
    stopping_ = true;
    for (const auto& [note, sounding] : notes_) silence(sounding);
    notes_.clear();
  }
  join_timer();
}

std::vector<ActiveNotes::Entry> ReferenceNotes::stop_and_hand_over() {
  std::vector<ActiveNotes::Entry> ended;
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
    for (const auto& [note, sounding] : notes_) {
      ActiveNote record;
      record.channel = sounding.channel;
      record.out_note = sounding.out_note;
      ended.emplace_back(note, record);
      engine_.state.channels().release_voice(sounding.channel);
    }
    notes_.clear();
  }
  join_timer();
  return ended;
}

// Called without lock_: the timer needs it to leave its wait and see stopping_, so joining with it
// held would deadlock.
void ReferenceNotes::join_timer() {
  wake_.notify_all();
  if (timer_.joinable() && timer_.get_id() != std::this_thread::get_id()) timer_.join();
}

std::vector<int> ReferenceNotes::sounding() const {
  std::lock_guard lock(lock_);
  std::vector<int> notes;
  for (const auto& [note, sounding] : notes_) notes.push_back(note);
  return notes;
}

}  // namespace talm
