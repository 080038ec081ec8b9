// The tuning strategy manager on its own: its switches, its copies of the
// tonic and A4, the sounding classes the worker reports, and its answers
// while other threads switch and report.
#include "tuning/tuning_strategy_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

#include "tuning/groven_tuning.h"

namespace talm {
namespace {

// A semitone is a factor of 2^(1/12) and note 69 gives a4 back unchanged. With a4 at 440, note 81
// lies twelve semitones up and gives 880 Hz.
double equal_hz(double a4, int note) {
  return a4 * std::exp2((note - 69) / 12.0);
}

// The comparisons are exact, not near: at the start note 69 must return the A4 passed in, bit for
// bit, and each of the 128 notes an offset of exactly zero.
TEST(TuningStrategyManager, StartsAtEqualTemperament) {
  TuningStrategyManager manager(440.0);
  EXPECT_EQ(manager.get_frequency_for_midi(69), 440.0);
  for (int m = 0; m < 128; ++m) EXPECT_EQ(manager.get_offset_cents(m), 0.0) << m;
  EXPECT_EQ(manager.get_current_mode(), "12-TET");
  EXPECT_EQ(manager.get_current_tonic(), std::nullopt);
  EXPECT_EQ(manager.get_current_profile()->name(), "12-TET (Equal Temperament)");
}

// A fresh manager serves each case, so the list of told names must hold one entry. A switch that
// told the callback twice, or not at all, would fail the comparison with a one-element vector.
TEST(TuningStrategyManager, EverySwitchNamesItsModeAndTellsTheCallback) {
  struct Case {
    std::function<void(TuningStrategyManager&)> activate;
    std::string mode;
    std::string profile;
  };
  const std::vector<Case> cases = {
      {[](auto& m) { m.activate_groven("C-major"); }, "Groven (C-major)", "Groven Schismatic"},
      {[](auto& m) { m.activate_groven(); }, "Groven (C-major)", "Groven Schismatic"},
      {[](auto& m) { m.activate_consonance("total"); }, "Konsonans (total)", "Streng Konsonans"},
      {[](auto& m) { m.activate_consonance(); }, "Konsonans (mild)", "Mild Konsonans"},
      {[](auto& m) { m.activate_temperament("Werckmeister III"); }, "Werckmeister III",
       "Werckmeister III"},
      {[](auto& m) { m.activate_equal_temperament(); }, "12-TET", "12-TET (Equal Temperament)"},
      {[](auto& m) { m.activate_just_intonation(); }, "Ren Intonasjon",
       "Just Intonation (5-limit)"},
      {[](auto& m) {
         // This profile brings its own A4 of 440 while the manager stands at 443, which is why the
         // A4 check below leaves "Min" out.
         m.activate_custom_profile(TuningProfile("Min", 440.0, std::vector<double>(12, 1.0)));
       },
       "Custom: Min", "Min"},
  };
  for (const auto& c : cases) {
    // 443 rather than the usual 440, so that a profile built on a fixed A4 instead of the
    // manager's would show.
    TuningStrategyManager manager(443.0);
    std::vector<std::string> told;
    manager.set_on_strategy_changed([&](const std::string& mode) { told.push_back(mode); });
    c.activate(manager);
    EXPECT_EQ(manager.get_current_mode(), c.mode);
    EXPECT_EQ(told, std::vector<std::string>{c.mode});
    const auto profile = manager.get_current_profile();
    EXPECT_EQ(profile->name(), c.profile) << c.mode;
    if (profile->name() != "Min") {
      EXPECT_EQ(profile->a4_hz(), 443.0) << c.mode;
    }
  }
}

// The manager first leaves its starting state, for just intonation on D. A refused call that reset
// something, rather than leaving it alone, would then be noticed.
TEST(TuningStrategyManager, RefusedSwitchesAndTonicsChangeNothing) {
  TuningStrategyManager manager(440.0);
  int calls = 0;
  manager.set_on_strategy_changed([&](const std::string&) { ++calls; });
  manager.activate_just_intonation();
  manager.set_tonic("D");
  // The switch and the tonic set above may have raised the count. From here on it covers the
  // refused calls and the quiet twelve-offset switch.
  calls = 0;

  EXPECT_THROW(manager.activate_temperament("Nada"), std::invalid_argument);
  EXPECT_THROW(manager.activate_consonance("loose"), std::invalid_argument);
  // The message is checked as well as the type, hence try and catch instead of EXPECT_THROW.
  // ADD_FAILURE marks the run where nothing was thrown.
  try {
    manager.activate_custom(std::vector<double>(11, 0.0));
    ADD_FAILURE() << "11 offsets accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Expected 12 offsets, got 11");
  }
  try {
    manager.set_tonic("H");
    ADD_FAILURE() << "H accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid tonic: H");
  }
  EXPECT_EQ(manager.get_current_profile()->name(), "Just Intonation (5-limit) (D)");
  EXPECT_EQ(manager.get_current_tonic(), "D");
  EXPECT_EQ(calls, 0);

  // Twelve offsets: a quiet switch that keeps the mode name.
  std::vector<double> offsets(12, 0.0);
  // Offsets are indexed by pitch class counted from C, although the tonic is still D: note 64 is
  // 64 % 12 = 4, so it reads the -14.0.
  offsets[4] = -14.0;
  manager.activate_custom(offsets);
  EXPECT_EQ(manager.get_current_mode(), "Ren Intonasjon");
  EXPECT_EQ(manager.get_current_profile()->name(), "Eigendefinert");
  EXPECT_EQ(manager.get_offset_cents(64), -14.0);
  EXPECT_EQ(calls, 0);
}

// The exception must stop inside the manager, and the mode must already be the new one when the
// callback fails.
TEST(TuningStrategyManager, AFailingCallbackDoesNotUndoTheSwitch) {
  TuningStrategyManager manager;
  manager.set_on_strategy_changed([](const std::string&) { throw std::runtime_error("label"); });
  EXPECT_NO_THROW(manager.activate_consonance("total"));
  EXPECT_EQ(manager.get_current_mode(), "Konsonans (total)");
}

// Sounding notes are kept as a set of classes with no count of keys. 60 and 72 are both class 0
// and 64 is class 4, so releasing 60 removes class 0 while 72 is still down.
TEST(TuningStrategyManager, AReleaseTakesItsClassOutEvenIfAnotherKeyHoldsIt) {
  TuningStrategyManager manager;
  manager.note_on(60);
  manager.note_on(72);
  manager.note_on(64);
  EXPECT_EQ(manager.current_context().active_notes, (std::set<int>{0, 4}));
  manager.note_off(60);
  EXPECT_EQ(manager.current_context().active_notes, (std::set<int>{4}));
  manager.clear_active_notes();
  EXPECT_TRUE(manager.current_context().active_notes.empty());
}

TEST(TuningStrategyManager, GrovenReferenceForEInTheCMajorField) {
  // Tonic C, relay field RF1: E4 takes the low E, 13.686 cents under equal.
  TuningStrategyManager manager(440.0, [] { return std::optional<std::string>("C-dur"); });
  manager.activate_groven("C-major");
  manager.set_tonic("C");
  EXPECT_NEAR(manager.get_offset_cents(64), -13.6862864, 1e-6);
  // Equal temperament puts E4 at 329.63 Hz; times 2^(-13.686/1200), about 0.99213, that is 327.03
  // Hz.
  EXPECT_NEAR(manager.get_frequency_for_midi(64), 327.03, 0.005);
  EXPECT_EQ(manager.current_context().pitch_field, "C-dur");

  // A4 moves the reference but not the choice.
  manager.set_a4(442.0);
  EXPECT_EQ(manager.get_a4(), 442.0);
  EXPECT_NEAR(manager.get_frequency_for_midi(64),
              equal_hz(442.0, 64) * std::exp2(-13.6862864 / 1200.0), 1e-6);
}

TEST(TuningStrategyManager, WithoutARelayFieldTheTonicRuleDecides) {
  // No field: "C-major", or the tonic's name and "-major", which no field
  // carries, so the variants allowed are those of the tonic's three fields.
  TuningStrategyManager manager;
  EXPECT_EQ(manager.current_context().pitch_field, "C-major");
  manager.set_tonic("D");
  EXPECT_EQ(manager.current_context().pitch_field, "D-major");
  EXPECT_EQ(manager.current_context().tonic, "D");
  // An empty optional takes the tonic away again; the context must then report none rather than
  // the old "D".
  manager.set_tonic(std::nullopt);
  EXPECT_EQ(manager.current_context().tonic, std::nullopt);

  // A field source that fails counts as no field.
  TuningStrategyManager failing(
      440.0, []() -> std::optional<std::string> { throw std::runtime_error("relay gone"); });
  // Switching and asking must both survive the throwing source, so the exception may not reach the
  // caller and a usable frequency still has to come out.
  failing.activate_groven();
  EXPECT_EQ(failing.current_context().pitch_field, "C-major");
  EXPECT_GT(failing.get_frequency_for_midi(64), 0.0);
}

// Worker, window and tuner threads at once, as in the program; run under
// ThreadSanitizer this shows the manager free of data races.
TEST(TuningStrategyManager, ThreadsReportSwitchAndAskAtOnce) {
  // The main loop raises this after each change. Even values give no field and odd ones "G-dur",
  // so the field flips on every pass. It is atomic so that the test adds no race of its own.
  std::atomic<int> field{0};
  TuningStrategyManager manager(440.0, [&]() -> std::optional<std::string> {
    return field.load() % 2 ? std::optional<std::string>("G-dur") : std::nullopt;
  });
  std::atomic<bool> done{false};
  std::atomic<int> bad_answers{0};

  std::thread worker([&] {
    for (int i = 0; !done.load(); ++i) {
      // Notes run from 48 to 71, and the note released lies seven ahead of the one struck. A class
      // struck at pass i is therefore released at pass i + 5, and once running five classes are
      // left sounding after each pass.
      manager.note_on(48 + i % 24);
      manager.note_off(48 + (i + 7) % 24);
    }
  });
  std::thread tuner([&] {
    while (!done.load()) {
      for (int m = 40; m < 90; ++m) {
        // A4 moves between 430 and 449 Hz; no strategy moves a note by 60 cents.
        const double hz = manager.get_frequency_for_midi(m);
        // The bounds leave room for 60 cents around the extreme A4 values: 430 lowered by that is
        // 415.4, above 412, and 449 raised by it is 464.8, below 465. Written as a negated
        // "inside", the test also counts a NaN as a bad answer.
        if (!(hz > equal_hz(412.0, m) && hz < equal_hz(465.0, m))) ++bad_answers;
      }
    }
  });
  for (int i = 0; i < 300; ++i) {
    switch (i % 5) {
      case 0:
        manager.activate_groven();
        break;
      case 1:
        // Here i is 1, 6, 11 and so on, alternately odd and even, so both strengths get their
        // turn.
        manager.activate_consonance(i % 2 ? "mild" : "total");
        break;
      case 2:
        manager.activate_temperament("Pythagorean");
        break;
      case 3:
        manager.set_tonic(i % 2 ? std::optional<std::string>("F#") : std::nullopt);
        break;
      case 4:
        // Here i % 20 is 4, 9, 14 or 19, so A4 goes through 434, 439, 444 and 449 Hz.
        manager.set_a4(430.0 + i % 20);
        break;
    }
    field.fetch_add(1);
    // The switching thread asks too, right after the field has flipped. The answer is not used;
    // the call is there to meet those of the other threads.
    manager.get_frequency_for_midi(60 + i % 12);
  }
  // Both threads loop until this is set, so joining them first would hang.
  done = true;
  worker.join();
  tuner.join();
  EXPECT_EQ(bad_answers.load(), 0);
}

}  // namespace
}  // namespace talm
