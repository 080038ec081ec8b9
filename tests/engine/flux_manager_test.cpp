#include "engine/flux_manager.h"
#include "tuning/groven_tuning.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/a4_reference.h"
#include "engine/flux_routing.h"
#include "engine/flux_window_callback.h"
#include "support/test_support.h"
#include "support/thread_state.h"
#include "support/wait.h"

namespace talm {
namespace {

using talm::testing::bend_cents_of;
using talm::testing::EngineRig;
using talm::testing::of_kind;

// Long enough that the flux thread never wakes during a test: the tests
// drive tick() by hand against a fake clock.
constexpr double THREAD_ASLEEP_MS = 1e7;
// One step of the 14-bit wheel at 48 semitones.
using testing::WHEEL_STEP_CENTS;

struct FakeClock {
  std::atomic<double> seconds{1000.0};
  FluxManager::Clock fn() {
    return [this] { return seconds.load(); };
  }
  void advance(double s) { seconds.store(seconds.load() + s); }
};

// Sends seen by the manager's sender, from any thread. `on_send` runs while
// a send is on its way, before it arrives, and may act on the manager.
struct SendLog {
  using Send = std::pair<int, double>;
  std::function<void(int, double)> on_send;

  FluxManager::Sender sender() {
    return [this](int channel, double cents) {
      if (on_send) on_send(channel, cents);
      std::lock_guard lock(mutex);
      sends.emplace_back(channel, cents);
    };
  }
  std::vector<Send> take() {
    std::lock_guard lock(mutex);
    return std::exchange(sends, {});
  }
  std::vector<Send> all() {
    std::lock_guard lock(mutex);
    return sends;
  }

  std::mutex mutex;
  std::vector<Send> sends;
};

struct ManualFlux {
  explicit ManualFlux(double duration_ms = 1000.0)
      : flux(log.sender(), duration_ms, THREAD_ASLEEP_MS, {}, clock.fn()) {}
  FakeClock clock;
  SendLog log;
  FluxManager flux;
};

TEST(FluxManager, GlidesLinearlyToTheTargetAndThenFallsSilent) {
  ManualFlux f;
  f.flux.set_now(2, 100.0);
  EXPECT_EQ(f.log.take(), (std::vector<SendLog::Send>{{2, 100.0}})) << "set_now sends at once";

  f.flux.set_target(2, 300.0);
  EXPECT_TRUE(f.log.take().empty()) << "set_target leaves the sending to the ticks";

  f.clock.advance(0.5);
  f.flux.tick();
  auto sends = f.log.take();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_NEAR(sends[0].second, 200.0, 1e-9);

  f.clock.advance(0.5);
  f.flux.tick();
  EXPECT_EQ(f.log.take(), (std::vector<SendLog::Send>{{2, 300.0}})) << "lands exactly";

  for (int i = 0; i < 5; ++i) {
    f.clock.advance(0.25);
    f.flux.tick();
  }
  EXPECT_TRUE(f.log.take().empty()) << "a glide that arrived sends nothing more";
}

TEST(FluxManager, TicksSendOnlyChangedValuesAtMostOncePerChannel) {
  ManualFlux f;
  f.flux.set_now(2, 0.0);
  f.flux.set_now(3, 50.0);
  f.log.take();
  f.flux.set_target(2, 100.0);
  f.clock.advance(0.25);
  f.flux.tick();
  EXPECT_EQ(f.log.take(), (std::vector<SendLog::Send>{{2, 25.0}}));
  f.flux.tick();  // same instant: nothing moved
  EXPECT_TRUE(f.log.take().empty());
}

TEST(FluxManager, SetTimeAppliesToLaterGlidesOnly) {
  ManualFlux f;
  f.flux.set_now(2, 0.0);
  f.flux.set_now(3, 0.0);
  f.flux.set_target(2, 100.0);  // one second, started before the change
  f.flux.set_time(0.0);
  f.flux.set_target(3, 40.0);
  f.log.take();

  f.flux.tick();  // no time has passed
  EXPECT_EQ(f.log.take(), (std::vector<SendLog::Send>{{3, 40.0}}));
  f.clock.advance(0.5);
  f.flux.tick();
  EXPECT_EQ(f.log.take(), (std::vector<SendLog::Send>{{2, 50.0}}));

  for (double bad : {-5.0, std::nan("")}) {
    f.flux.set_time(bad);
    EXPECT_EQ(f.flux.duration_seconds(), 0.0) << bad;
  }
}

TEST(FluxManager, ChannelValuesAndTracking) {
  ManualFlux f;
  EXPECT_FALSE(f.flux.is_tracked(5));
  EXPECT_EQ(f.flux.value_now(5), 0.0);
  EXPECT_FALSE(f.flux.glide_by(5, 10.0)) << "untracked channels are not the manager's";

  f.flux.set_target(5, 80.0);  // an unknown channel glides from 0.0
  f.clock.advance(0.25);
  EXPECT_NEAR(f.flux.value_now(5), 20.0, 1e-9);

  EXPECT_TRUE(f.flux.glide_by(5, 10.0));  // from 20 to 30 over a second
  f.clock.advance(0.5);
  EXPECT_NEAR(f.flux.value_now(5), 25.0, 1e-9);

  for (int bad : {0, LAST_VOICE + 1, -1}) {
    f.flux.set_now(bad, 10.0);
    f.flux.set_target(bad, 10.0);
    EXPECT_FALSE(f.flux.is_tracked(bad));
  }
  f.flux.set_now(6, std::nan(""));
  EXPECT_FALSE(f.flux.is_tracked(6));
  EXPECT_TRUE(f.log.take().empty());
}

TEST(FluxManager, ClearedChannelSendsNothingMore) {
  ManualFlux f;
  f.flux.set_target(4, 600.0);
  f.clock.advance(0.5);
  f.flux.tick();
  ASSERT_EQ(f.log.take().size(), 1u);

  f.flux.clear_channel(4);
  for (int i = 0; i < 4; ++i) {
    f.clock.advance(0.25);
    f.flux.tick();
  }
  EXPECT_TRUE(f.log.take().empty());
  EXPECT_FALSE(f.flux.is_tracked(4));
  EXPECT_FALSE(f.flux.glide_by(4, 5.0));
}

// A note ends and a new one takes its channel while a tick is between
// computing a value and sending it: the old glide must not reach the new note.
TEST(FluxManager, ReusedChannelNeverGetsTheOldGlide) {
  ManualFlux f;
  f.flux.set_target(2, 100.0);
  f.flux.set_target(3, 1000.0);
  f.clock.advance(0.5);

  bool reused = false;
  f.log.on_send = [&](int channel, double) {
    if (channel != 2 || reused) return;
    reused = true;  // while channel 2 goes out, channel 3 is released and reused
    f.flux.clear_channel(3);
    f.flux.set_now(3, -40.0);
  };
  f.flux.tick();
  const auto sends = f.log.take();
  ASSERT_TRUE(reused);
  EXPECT_EQ(sends, (std::vector<SendLog::Send>{{3, -40.0}, {2, 50.0}}));
}

// The change lands while the stale value is already on its way: the
// channel's present value follows it, so the stale bend does not stay.
TEST(FluxManager, AJumpDuringASendOfTheTickLandsAfterIt) {
  ManualFlux f;
  f.flux.set_target(2, 100.0);
  f.clock.advance(0.5);

  // The worker jumps the channel while the tick's older value is on its way:
  // the jump waits for that send, so the older value cannot land after it.
  std::thread worker;
  std::atomic<pid_t> jumping{0};
  f.log.on_send = [&](int channel, double cents) {
    if (channel == 2 && cents == 50.0 && !worker.joinable()) {
      worker = std::thread([&] {
        jumping = testing::this_thread_id();
        f.flux.set_now(2, 900.0);
      });
      // The send goes on only once the jump waits for it (or, were it not to
      // wait, has already landed).
      ASSERT_TRUE(testing::wait_until([&] {
        return jumping != 0 && (testing::thread_sleeps(jumping) || !f.log.all().empty());
      }));
    }
  };
  f.flux.tick();
  worker.join();
  EXPECT_EQ(f.log.take(), (std::vector<SendLog::Send>{{2, 50.0}, {2, 900.0}}));
  f.flux.tick();
  EXPECT_TRUE(f.log.take().empty());
}

TEST(FluxManager, FailingSendsAndWindowCallbacksDoNotStopTheTick) {
  ManualFlux f;
  f.flux.set_target(2, 100.0);
  f.flux.set_target(3, 100.0);
  f.log.on_send = [](int channel, double) {
    if (channel == 2) throw std::runtime_error("port gone");
  };
  std::vector<int> shown;
  f.flux.set_gui_update_func([&](int channel, double) {
    if (channel == 2) throw std::runtime_error("window gone");
    shown.push_back(channel);
  });
  f.clock.advance(0.5);
  EXPECT_NO_THROW(f.flux.tick());
  EXPECT_EQ(f.log.take(), (std::vector<SendLog::Send>{{3, 50.0}}));
  EXPECT_EQ(shown, std::vector<int>{3});
}

TEST(FluxManager, WindowThrottleFollowsTheGlideTime) {
  struct Case {
    double duration_ms;
    double throttle_s;
  };
  for (const Case c :
       {Case{1500.0, 1.0 / 60.0}, Case{10000.0, 0.05}, Case{0.0, 1.0 / 60.0}, Case{3000.0, 0.03}}) {
    ManualFlux f(c.duration_ms);
    EXPECT_DOUBLE_EQ(f.flux.window_throttle(), c.throttle_s) << c.duration_ms;
    if (c.duration_ms < 1500.0) continue;

    // Tick every 5 ms for two seconds with several channels gliding: the
    // callbacks run in rounds no closer than the throttle.
    std::vector<double> rounds;
    f.flux.set_gui_update_func([&](int channel, double) {
      if (channel == 2) rounds.push_back(f.clock.seconds.load());
    });
    for (int ch = 2; ch <= 6; ++ch) f.flux.set_target(ch, 1200.0);
    for (int i = 0; i < 400; ++i) {
      f.clock.advance(0.005);
      f.flux.tick();
    }
    ASSERT_GT(rounds.size(), 10u);
    for (std::size_t i = 1; i < rounds.size(); ++i) {
      const double gap = rounds[i] - rounds[i - 1];
      EXPECT_GT(gap, c.throttle_s - 1e-9);
      EXPECT_LT(gap, c.throttle_s + 0.0051);
    }
  }
}

// The flux thread itself: it ticks on its own, and stop() ends it for good.
TEST(FluxManager, ThreadGlidesUntilStopped) {
  FakeClock clock;
  SendLog log;
  auto flux = std::make_unique<FluxManager>(log.sender(), 1000.0, 1.0, nullptr, clock.fn());
  flux->set_target(7, 300.0);
  clock.advance(2.0);

  EXPECT_TRUE(testing::wait_until([&] { return !log.all().empty(); }));
  EXPECT_EQ(log.take(), (std::vector<SendLog::Send>{{7, 300.0}}));

  flux->stop();
  flux->set_target(7, 0.0);
  clock.advance(2.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(log.all().empty()) << "no tick after stop()";
  flux->stop();  // stopping twice is harmless
  flux.reset();
}

// The worker and the window change channels while the thread ticks on the
// steady clock: once the changes stop, every channel's last bend is its final
// value, whatever the interleaving.
TEST(FluxManager, ConcurrentChangesSettleOnTheFinalValues) {
  SendLog log;
  FluxManager flux(log.sender(), 5.0, 1.0);
  std::atomic<int> shown{0};
  flux.set_gui_update_func([&](int, double) { shown.fetch_add(1); });

  auto churn = [&flux](int first_channel, int seed) {
    unsigned x = static_cast<unsigned>(seed);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < until) {
      x = x * 1664525u + 1013904223u;
      const int ch = first_channel + static_cast<int>((x >> 8) % 8);
      const double cents = static_cast<double>((x >> 12) % 2400) - 1200.0;
      switch ((x >> 24) % 5) {
        case 0:
          flux.set_now(ch, cents);
          break;
        case 1:
          flux.set_target(ch, cents);
          break;
        case 2:
          flux.clear_channel(ch);
          break;
        case 3:
          flux.glide_by(ch, cents / 100.0);
          break;
        default:
          flux.set_time(static_cast<double>((x >> 16) % 8));
          break;
      }
    }
  };
  std::thread worker(churn, 1, 7);
  churn(9, 11);
  worker.join();

  for (int ch = 1; ch <= 16; ++ch) flux.set_now(ch, 10.0 * ch);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  flux.stop();

  std::array<double, 17> last{};
  for (const auto& [ch, cents] : log.all()) last[ch] = cents;
  for (int ch = 1; ch <= 16; ++ch) EXPECT_EQ(last[ch], 10.0 * ch) << "channel " << ch;
}

// An engine in an automatic mode whose notes start through the flux engine.
class FluxEngineTest : public ::testing::Test {
 protected:
  FluxEngineTest() {
    engine.tuning.set_custom_mode(false);
    engine.tuning.set_mode_name("Groven");
    engine.variants.set_variant(0, 2);  // every C starts at its high variant
    engine.flux = &flux;
    rig.synth->clear();
  }
  ~FluxEngineTest() override { engine.flux = nullptr; }

  std::vector<MidiMessage> bends() { return of_kind(rig.synth->take_sent(), MidiKind::pitchwheel); }

  // Where a C starts in Groven mode, without the A4 offset.
  const double START = groven_tuning().at("C")[2];
  EngineRig rig;
  Engine& engine = *rig.engine;
  FakeClock clock;
  FluxManager flux{[this](int ch, double cents) { engine.send_bend(ch, cents); }, 1000.0,
                   THREAD_ASLEEP_MS, make_flux_window_callback(engine), clock.fn()};
};

TEST_F(FluxEngineTest, RoutingFollowsModeAndFluxSwitch) {
  struct Case {
    bool fixed;
    bool flux_on;
    bool target_glides;
  };
  for (const Case c : {Case{true, true, false}, Case{true, false, false}, Case{false, false, false},
                       Case{false, true, true}}) {
    SCOPED_TRACE(::testing::Message() << "fixed " << c.fixed << ", flux " << c.flux_on);
    engine.tuning.set_custom_mode(c.fixed);
    engine.FLUX_ENABLED = c.flux_on;
    flux.clear_channel(9);

    flux_set_now(engine, 9, 30.0);
    auto sent = bends();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NEAR(bend_cents_of(sent[0]), 30.0, WHEEL_STEP_CENTS);
    EXPECT_EQ(flux.is_tracked(9), !c.fixed) << "fixed-mode bends bypass the manager";

    flux_set_target(engine, 9, 90.0);
    sent = bends();
    EXPECT_EQ(sent.empty(), c.target_glides);
    if (!c.target_glides) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_NEAR(bend_cents_of(sent[0]), 90.0, WHEEL_STEP_CENTS);
      // A jump in an automatic mode keeps the flux engine up to date, so
      // the next glide starts from the note's real pitch.
      if (!c.fixed) {
        EXPECT_EQ(flux.value_now(9), 90.0);
      }
    }
  }
}

TEST_F(FluxEngineTest, WindowSeesGlideValuesOnlyWhenEverythingIsOn) {
  rig.key_down(60);
  const int channel = engine.active_notes.get(60)->channel;
  rig.gui.take_events();
  const auto callback = make_flux_window_callback(engine);

  struct Case {
    const char* what;
    std::function<void()> change;
    bool posts;
  };
  const std::vector<Case> cases = {
      {"all on", [] {}, true},
      {"flux off", [&] { engine.FLUX_ENABLED = false; }, false},
      {"fixed mode", [&] { engine.tuning.set_custom_mode(true); }, false},
      {"switch off", [&] { engine.window_flux_switch = false; }, false},
      {"no window", [&] { engine.gui = nullptr; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine.FLUX_ENABLED = true;
    engine.window_flux_switch = true;
    engine.tuning.set_custom_mode(false);
    engine.gui = &rig.gui;
    engine.tuning.set_a4_hz(442.0);
    c.change();
    callback(channel, 40.0);
    callback(channel + 1, 40.0);  // no note there
    const auto posted = rig.gui.take_events();
    ASSERT_EQ(posted.size(), c.posts ? 1u : 0u);
    if (c.posts) {
      EXPECT_EQ(posted[0].kind, EventKind::flux_update);
      EXPECT_EQ(posted[0].note, 60);
      EXPECT_NEAR(posted[0].cents, 40.0 - global_offset_cents_for(442.0), 1e-9);
    }
  }
  engine.gui = &rig.gui;
}

TEST_F(FluxEngineTest, A4ShiftGlidesTrackedNotesByTheDelta) {
  rig.key_down(60);
  const int channel = engine.active_notes.get(60)->channel;
  ASSERT_EQ(bends().size(), 1u);
  ASSERT_TRUE(flux.is_tracked(channel));

  ASSERT_TRUE(set_a4_and_shift(engine, 445.0).has_value());
  const double delta = global_offset_cents_for(445.0);
  EXPECT_TRUE(bends().empty()) << "a tracked note glides instead of jumping";

  clock.advance(0.5);
  flux.tick();
  auto sent = bends();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NEAR(bend_cents_of(sent[0]), START + delta / 2, WHEEL_STEP_CENTS);

  clock.advance(0.5);
  flux.tick();
  sent = bends();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NEAR(bend_cents_of(sent[0]), START + delta, WHEEL_STEP_CENTS);
  EXPECT_NEAR(engine.last_bends.get(channel), START + delta, 1e-9);
}

// A key struck again while its glide runs: the new note starts from its own
// bend and the old glide stops, even when the new note bypasses the manager.
TEST_F(FluxEngineTest, RestrikeEndsTheOldGlide) {
  engine.FLUX_ENABLED = true;
  rig.key_down(60);
  const int channel = engine.active_notes.get(60)->channel;
  flux_set_target(engine, channel, 800.0);
  clock.advance(0.25);
  flux.tick();
  bends();

  rig.use_equal_temperament();  // a fixed mode: the new note is sent directly
  rig.key_down(60);
  ASSERT_EQ(engine.active_notes.get(60)->channel, channel);
  auto sent = bends();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NEAR(bend_cents_of(sent[0]), 0.0, WHEEL_STEP_CENTS);

  clock.advance(0.5);
  flux.tick();
  EXPECT_TRUE(bends().empty()) << "the old glide must not move the new note";
}

// A note that started in a fixed tuning went out directly; when an automatic
// mode then glides it, the glide starts where the note sounds, not at 0.
TEST_F(FluxEngineTest, AGlideOfANoteSentDirectlyStartsFromItsBend) {
  rig.use_equal_temperament();
  engine.tuning.set_a4_hz(442.0);
  rig.key_down(60);
  const int channel = engine.active_notes.get(60)->channel;
  const double start = engine.last_bends.get(channel);
  ASSERT_NEAR(start, global_offset_cents_for(442.0), 1e-9);
  ASSERT_FALSE(flux.is_tracked(channel));
  bends();

  engine.tuning.set_custom_mode(false);
  engine.FLUX_ENABLED = true;
  flux_set_target(engine, channel, start + 20.0);
  for (const auto& bend : bends()) EXPECT_NEAR(bend_cents_of(bend), start, WHEEL_STEP_CENTS);
  clock.advance(0.5);
  flux.tick();
  const auto sent = bends();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NEAR(bend_cents_of(sent[0]), start + 10.0, WHEEL_STEP_CENTS);
}

}  // namespace
}  // namespace talm
