// The soak run (scripts/soak.sh): `talm --headless` between a keyboard and
// two synthesisers on a private JACK server, played with random MIDI at a
// fixed rate for a given time while ports open and close, the second synth's
// client is killed and started again, and the mode changes every few seconds
// through standard input. At the end every key and the pedal go up; then no
// note may sound on the first synth (every note-on on the wire matched by a
// note-off or All Notes Off), all fifteen member channels must be free, and
// Talm's resident memory, sampled each minute, must stay flat.
//
//   talm_soak --talm build/src/app/talm --minutes 30 --folder /tmp/soak
//   talm_soak --sink NAME     (internal: the synth client that gets killed)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "jack_midi_client.h"
#include "midi/midi_message.h"
#include "private_jack_server.h"

namespace {

using namespace std::chrono_literals;
using talm::MidiKind;
using talm::MidiMessage;
using talm::testing::ChildProcess;
using talm::testing::JackMidiClient;
using talm::testing::PrivateJackServer;
using Clock = std::chrono::steady_clock;

// Controllers on channel 16 that the soak's binding file ties to port changes.
constexpr int CC_ONE_OUTPUT = 100;
constexpr int CC_TWO_OUTPUTS = 101;
constexpr int CC_TWO_INPUTS = 102;
constexpr int CC_ONE_INPUT = 103;
// Random playing stays within these 24 keys, so the note-offs at the end of run() cover every key
// it can leave down. The channel check uses keys 30 to 44, outside this range.
constexpr int FIRST_KEY = 48;
constexpr int LAST_KEY = 71;

struct Options {
  std::string talm;
  std::filesystem::path folder;
  double minutes = 30.0;
  int rate = 2000;  // messages per second
  // Not empty only in the child that plays the killable synth; main() then calls run_sink() and
  // nothing else.
  std::string sink;
};

Options parse(int argc, char** argv) {
  Options o;
  // Arguments are read in pairs, a name and its value; the bound keeps argv[i + 1] inside the
  // array.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--talm")
      o.talm = value;
    else if (name == "--folder")
      o.folder = value;
    else if (name == "--minutes")
      o.minutes = std::stod(value);
    else if (name == "--rate")
      o.rate = std::stoi(value);
    else if (name == "--sink")
      o.sink = value;
    else
      throw std::invalid_argument("unknown option " + name);
  }
  return o;
}

// The killable synth: a client with one input that forgets what it gets.
int run_sink(const std::string& name) {
  JackMidiClient sink(name, {}, {"in"});
  // Has no exit: the process lasts until a signal ends it, such as the SIGKILL in run(). Taking
  // the messages every 20 ms keeps them from piling up in the client.
  for (;;) {
    sink.take_received(0);
    std::this_thread::sleep_for(20ms);
  }
}

// Resident memory in KiB from the kernel's status file. A line "VmRSS:   51200 kB" gives 51200,
// because stol skips the blanks and stops at the unit. Returns -1 when there is no such line, as
// for a process that is gone.
long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Notes sounding on the wire, by channel and note.
class WireWatch {
 public:
  // Replays the messages in order of arrival. sounding_ is a set, so a second note-on of the same
  // channel and note adds nothing and a single note-off clears both.
  void take(const std::vector<talm::testing::ReceivedMidi>& received) {
    for (const auto& r : received) {
      const MidiMessage& m = r.message;
      ++messages_;
      if (m.kind() == MidiKind::note_on && m.velocity() > 0) {
        sounding_.insert({m.channel(), m.note()});
        ++note_ons_;
        last_ons_.push_back({m.channel(), m.note()});
      } else if (m.kind() == MidiKind::note_on || m.kind() == MidiKind::note_off) {
        // A note-on with velocity 0 lands here too, since MIDI treats it as a note-off.
        sounding_.erase({m.channel(), m.note()});
        ++note_offs_;
      } else if (m.kind() == MidiKind::control_change &&
                 (m.control() == 123 || m.control() == 120)) {
        // Controllers 123 (All Notes Off) and 120 (All Sound Off) silence their own channel only:
        // on channel 3 they remove (3, 60) and leave (4, 60).
        std::erase_if(sounding_, [&](const auto& p) { return p.first == m.channel(); });
      }
    }
  }
  const std::set<std::pair<int, int>>& sounding() const { return sounding_; }
  long messages() const { return messages_; }
  long note_ons() const { return note_ons_; }
  long note_offs() const { return note_offs_; }
  // Hands out each note-on once: the swap leaves the member empty, so the next call returns only
  // what take() has added since.
  std::vector<std::pair<int, int>> take_last_ons() {
    std::vector<std::pair<int, int>> out;
    out.swap(last_ons_);
    return out;
  }

 private:
  std::set<std::pair<int, int>> sounding_;
  std::vector<std::pair<int, int>> last_ons_;
  long messages_ = 0, note_ons_ = 0, note_offs_ = 0;
};

// One soak from set-up to verdict. run() returns the exit code: 0 when every check passes,
// otherwise 1.
class Soak {
 public:
  explicit Soak(Options options) : o_(std::move(options)) {}

  int run() {
    std::filesystem::create_directories(o_.folder / "data" / "midi_binding_presets");
    ::setenv("HOME", (o_.folder / "home").c_str(), 1);
    ::setenv("TALM_HOME", (o_.folder / "data").c_str(), 1);
    // start_sink() runs this same program again with --sink, so it needs the real path behind the
    // link.
    self_ = std::filesystem::canonical("/proc/self/exe").string();
    // Must come before the clients and talm, which find the server through the JACK_DEFAULT_SERVER
    // it sets. Locals are destroyed in reverse order, so it also outlives them.
    PrivateJackServer server(o_.folder);
    JackMidiClient keys("soak-keys", {"keyboard", "keyboard2"}, {});
    JackMidiClient synth("soak-synth", {}, {"in"});
    start_sink();
    write_bindings(keys, synth);

    // The piped standard input carries the mode lines and the final "quit"; talm.out is what the
    // failure messages quote.
    ChildProcess talm(
        o_.talm,
        {"--headless", "--midi-api", "jack", "--data-dir", (o_.folder / "data").string(), "--in",
         keys.output_name(0), "--out", synth.input_name(0), "--out", sink_port()},
        o_.folder / "talm.out", /*pipe_stdin=*/true);
    if (!talm::testing::wait_until([&] { return keys.output_connected(0); }, 30s) ||
        !talm::testing::wait_until([&] { return synth.input_connected(0); }, 30s)) {
      std::printf("FAIL: Talm did not connect its ports\n%s\n",
                  talm::testing::read_text_file(o_.folder / "talm.out").c_str());
      return 1;
    }
    std::this_thread::sleep_for(2s);
    WireWatch wire;
    // Takes in what talm sent on opening the output before the clock starts; these messages still
    // count in messages().
    wire.take(synth.take_received(0));

    const auto start = Clock::now();
    const auto end = start + std::chrono::milliseconds(static_cast<long>(o_.minutes * 60'000));
    // rss[0] is the start and rss[n] the sample of minute n; the growth check relies on this when
    // it takes rss[1] as its base.
    std::vector<long> rss{rss_kib(talm.pid())};
    std::printf("minute 0: RSS %ld KiB\n", rss.back());
    std::fflush(stdout);
    // Each of these times later moves on by its period from the planned moment, not from now, so a
    // late tick does not shift the schedule. The different first offsets spread the events out.
    auto next_minute = start + 1min;
    auto next_mode = start + 3s;
    auto next_ports = start + 7s;
    auto next_kill = start + 41s;
    const std::vector<std::string> mode_lines{"tuning Groven",
                                              "tonic D",
                                              "tuning Mild Konsonans",
                                              "a4 442",
                                              "tuning Streng Konsonans",
                                              "flux on",
                                              "tuning Werckmeister III",
                                              "tonic none",
                                              "tuning Groven",
                                              "flux-time 300",
                                              "tuning 12TET (temperert)",
                                              "a4 440",
                                              "flux off"};
    std::size_t mode_index = 0;
    int port_step = 0;
    long sent = 0, mode_switches = 0, port_changes = 0, kills = 0;
    // At 300 messages per second this is 1.5 a tick; owed carries the half over, so ticks send 1,
    // 2, 1, 2 messages.
    const double per_tick = o_.rate / 200.0;  // a tick every 5 ms
    double owed = 0.0;
    auto tick = Clock::now();
    while (Clock::now() < end) {
      // The next tick is counted from the last planned one, so time spent in the loop does not
      // lower the rate.
      tick += 5ms;
      std::this_thread::sleep_until(tick);
      owed += per_tick;
      for (; owed >= 1.0; owed -= 1.0) {
        keys.send(0, random_message());
        ++sent;
      }
      wire.take(synth.take_received(0));
      const auto now = Clock::now();
      if (!talm.running()) {
        std::printf("FAIL: Talm ended during the soak (%s)\n%s\n", talm.how_it_ended().c_str(),
                    tail_of_output().c_str());
        return 1;
      }
      if (now >= next_mode) {
        talm.write_stdin(mode_lines[mode_index++ % mode_lines.size()] + "\n");
        ++mode_switches;
        next_mode += 3s;
      }
      if (now >= next_ports) {
        // Close the second output, open it again, then the same with a second input.
        static constexpr int steps[] = {CC_ONE_OUTPUT, CC_TWO_OUTPUTS, CC_TWO_INPUTS, CC_ONE_INPUT};
        // Travels through the first keyboard port like the notes, but on channel 16, which
        // random_message() never uses.
        keys.send(0, MidiMessage::control_change(16, steps[port_step++ % 4], 127));
        ++port_changes;
        next_ports += 5s;
      }
      if (now >= next_kill) {
        sink_->signal(SIGKILL);
        // The old process must be gone first, because the new one registers under the same client
        // name.
        sink_->wait(10s);
        start_sink();
        // Asks for the first synth alone and then for both again, so that talm is told to drop the
        // dead client's port before it is told to open the new one's. port_step stays where it
        // was.
        keys.send(0, MidiMessage::control_change(16, CC_ONE_OUTPUT, 127));
        keys.send(0, MidiMessage::control_change(16, CC_TWO_OUTPUTS, 127));
        ++kills;
        next_kill += 60s;
        tick = Clock::now();  // no burst to catch up the time the restart took
      }
      if (now >= next_minute) {
        rss.push_back(rss_kib(talm.pid()));
        std::printf("minute %zu: RSS %ld KiB, %ld messages sent, %ld received\n", rss.size() - 1,
                    rss.back(), sent, wire.messages());
        std::fflush(stdout);
        next_minute += 1min;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // Every key and the pedal up; then nothing may sound.
    for (int key = FIRST_KEY; key <= LAST_KEY; ++key)
      keys.send(0, MidiMessage::note_off(1, key, 0));
    // Random values of controller 64 can leave the pedal down, and it would hold notes after their
    // keys went up.
    keys.send(0, MidiMessage::control_change(1, 64, 0));
    settle(synth, wire);
    // A copy, because the channel check below goes on changing the watch.
    const auto left = wire.sounding();

    // Fifteen keys at once must take fifteen different member channels.
    wire.take_last_ons();
    // The random run's note-ons were dropped just above; otherwise their channels would fill the
    // set before these keys are heard.
    for (int key = 30; key < 45; ++key) keys.send(0, MidiMessage::note_on(1, key, 100));
    std::set<int> channels;
    // The condition does the collecting itself, on each poll. Its result is not used: a timeout
    // shows up in all_channels.
    talm::testing::wait_until(
        [&] {
          wire.take(synth.take_received(0));
          for (const auto& [channel, note] : wire.take_last_ons()) channels.insert(channel);
          return channels.size() >= 15;
        },
        10s);
    settle(synth, wire);
    for (const auto& [channel, note] : wire.take_last_ons()) channels.insert(channel);
    // Fifteen channels are not enough by themselves: the notes must also still be sounding,
    // fifteen more than were left over before. A sixteenth channel fails the check as well.
    const bool all_channels = channels.size() == 15 && wire.sounding().size() == left.size() + 15;
    for (int key = 30; key < 45; ++key) keys.send(0, MidiMessage::note_off(1, key, 0));
    settle(synth, wire);

    // Must be read before "quit", while the process still has memory to measure.
    rss.push_back(rss_kib(talm.pid()));
    talm.write_stdin("quit\n");
    const auto status = talm.wait(20s);

    std::printf(
        "\n== soak: %.1f s, %ld messages sent (%.0f/s), %ld received (%ld note-ons, %ld "
        "note-offs), %ld mode switches, %ld port changes, %ld synth kills\n",
        seconds, sent, sent / seconds, wire.messages(), wire.note_ons(), wire.note_offs(),
        mode_switches, port_changes, kills);
    std::printf("RSS KiB by minute:");
    for (long r : rss) std::printf(" %ld", r);
    std::printf("\n");
    // From here no check returns early, so one run reports all its failures.
    bool ok = true;
    if (!left.empty()) {
      ok = false;
      std::printf("FAIL: %zu notes still sound after every key went up:", left.size());
      for (const auto& [channel, note] : left) std::printf(" ch%d/%d", channel, note);
      std::printf("\n");
    }
    if (!all_channels) {
      ok = false;
      std::printf("FAIL: fifteen keys took %zu member channels (%zu sounding)\n", channels.size(),
                  wire.sounding().size());
    }
    if (!wire.sounding().empty()) {
      ok = false;
      std::printf("FAIL: notes still sound after the channel check\n");
    }
    // Flat: after the first minute's warm-up, no more than 4 MiB or 5 % growth.
    if (rss.size() >= 3) {
      // With fewer than three samples, rss[1] would be the final one and have nothing after it to
      // compare with.
      const long base = rss[1];
      // The peak rather than the last sample, so a rise that falls back again counts too.
      const long top = *std::max_element(rss.begin() + 1, rss.end());
      // The larger of the two limits holds: a base of 60000 KiB allows 4096, since a twentieth is
      // only 3000, while 100000 KiB allows 5000.
      const long allowed = std::max(4096L, base / 20);
      std::printf("RSS growth after the first minute: %ld KiB (allowed %ld)\n", top - base,
                  allowed);
      if (top - base > allowed) {
        ok = false;
        std::printf("FAIL: RSS grows\n");
      }
    }
    // A missing status counts as a failure, just like an exit code other than 0.
    if (!status || *status != 0) {
      ok = false;
      std::printf("FAIL: Talm did not end cleanly (%s)\n%s\n", talm.how_it_ended().c_str(),
                  tail_of_output().c_str());
    }
    // sink_ is a member and would otherwise outlive the server, which is local to this method.
    sink_.reset();
    std::printf(ok ? "PASS\n" : "FAILED\n");
    return ok ? 0 : 1;
  }

 private:
  // JACK's form client:port; it must match the client name given in start_sink() and the port name
  // in run_sink().
  std::string sink_port() const { return "soak-sink:in"; }

  void start_sink() {
    sink_ = std::make_unique<ChildProcess>(self_, std::vector<std::string>{"--sink", "soak-sink"},
                                           o_.folder / "sink.out");
    std::this_thread::sleep_for(1s);  // time to register its port
  }

  // The binding file: controllers on channel 16 that change the open ports.
  void write_bindings(const JackMidiClient& keys, const JackMidiClient& synth) {
    const std::string keyboard = keys.output_name(0), keyboard2 = keys.output_name(1);
    const std::string first = synth.input_name(0), second = sink_port();
    auto key = [](int cc) { return "*|control_change:16:" + std::to_string(cc); };
    // Controller 100 becomes the key "*|control_change:16:100". Every input list keeps the first
    // keyboard, the port these controllers arrive through, so no step cuts off the next one.
    const nlohmann::json bindings = {
        {key(CC_ONE_OUTPUT), {{"midi_outputs", {first}}}},
        {key(CC_TWO_OUTPUTS), {{"midi_outputs", {first, second}}}},
        {key(CC_TWO_INPUTS), {{"midi_inputs", {keyboard, keyboard2}}}},
        {key(CC_ONE_INPUT), {{"midi_inputs", {keyboard}}}},
    };
    std::ofstream(o_.folder / "data" / "midi_binding_presets" / "current.json") << bindings.dump(2);
  }

  // Of a hundred messages, on average 40 press a key, 36 release one, 8 move the pedal, and the
  // rest are pressure, controller 74 and pitch bend. Releases needn't match a press, and a key can
  // be pressed twice.
  MidiMessage random_message() {
    const int a = std::uniform_int_distribution<int>(0, 99)(random_);
    const int key = std::uniform_int_distribution<int>(FIRST_KEY, LAST_KEY)(random_);
    const int value = std::uniform_int_distribution<int>(0, 127)(random_);
    // Velocity stays within 1 to 127, as 0 would mean a release: 126 gives 127, and 127 wraps
    // round to 1.
    if (a < 40) return MidiMessage::note_on(1, key, 1 + value % 127);
    // Uses both ways MIDI has to release a key: odd draws send a note-off, even ones a note-on
    // with velocity 0.
    if (a < 76) return a % 2 ? MidiMessage::note_off(1, key, 64) : MidiMessage::note_on(1, key, 0);
    if (a < 84) return MidiMessage::control_change(1, 64, value);
    if (a < 90) return MidiMessage::polytouch(1, key, value);
    if (a < 94) return MidiMessage::aftertouch(1, value);
    if (a < 97) return MidiMessage::control_change(1, 74, value);
    // Spreads 7 bits over the 14-bit range in steps of 128: 64 gives 8192, the centre, and 127
    // gives 16256.
    return MidiMessage::pitchwheel_code(1, value << 7);
  }

  // Waits until nothing has arrived for two seconds (at most 30 s): glides
  // go on sending bends for up to the glide time after the last key.
  static void settle(JackMidiClient& synth, WireWatch& wire) {
    const auto deadline = Clock::now() + 30s;
    auto quiet_since = Clock::now();
    while (Clock::now() < deadline && Clock::now() - quiet_since < 2s) {
      std::this_thread::sleep_for(20ms);
      const auto got = synth.take_received(0);
      if (!got.empty()) quiet_since = Clock::now();
      // Everything that arrives goes to the watch, so callers can read sounding() and
      // take_last_ons() right after.
      wire.take(got);
    }
  }

  std::string tail_of_output() const {
    const std::string all = talm::testing::read_text_file(o_.folder / "talm.out");
    return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
  }

  Options o_;
  std::string self_;
  // The fixed seed makes every run draw the same sequence of messages, though their timing against
  // talm still varies.
  std::mt19937 random_{12345};
  std::unique_ptr<ChildProcess> sink_;
};

}  // namespace

// Exit codes: 0 for a pass, 1 for a failed soak or an exception, 2 when --talm or --folder is
// missing. The sink is looked at first because its command line has neither of those.
int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    if (!options.sink.empty()) return run_sink(options.sink);
    if (options.talm.empty() || options.folder.empty()) {
      std::fprintf(stderr, "usage: talm_soak --talm PATH --folder DIR [--minutes N] [--rate N]\n");
      return 2;
    }
    return Soak(options).run();
  } catch (const std::exception& e) {
    // Reached, for example, when the private server does not start or --minutes is not a number.
    std::fprintf(stderr, "soak: %s\n", e.what());
    return 1;
  }
}
