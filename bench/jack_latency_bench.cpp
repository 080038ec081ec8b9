// Added latency of Talm, measured through a private JACK server: a JACK client
// sends note-ons into `talm --headless` and timestamps, in JACK frames, the
// MPE note-ons that come back. The same client then measures a minimal
// RtMidi pass-through program, the least any RtMidi program adds.
//
// Then, with nothing played, the CPU each of the two uses with one input and
// one output open.
//
//   ./build/bench/talm_latency_bench [notes] [idle seconds]   (default 1000, 20)
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "jack_midi_client.h"
#include "private_jack_server.h"

namespace {

using namespace std::chrono_literals;
using talm::MidiKind;
using talm::MidiMessage;
using talm::testing::ChildProcess;
using talm::testing::JackMidiClient;
using talm::testing::wait_until;

// All fields stay zero when no note came back. main also fills one with differences between two
// runs, so the values can be negative there.
struct Figures {
  double median_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;
  std::size_t count = 0;
};

// Takes its own copy because it sorts, so the caller's delays keep the order in which they were
// played.
Figures figures_of(std::vector<double> ms) {
  Figures f;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  f.count = ms.size();
  f.median_ms = ms[ms.size() / 2];
  // The index rounds down: 1000 values give index 990, with nine larger values after it. Up to 100
  // values the index is the last one, so p99 equals the maximum and says nothing more.
  f.p99_ms = ms[std::min(ms.size() - 1, (ms.size() * 99) / 100)];
  f.max_ms = ms.back();
  return f;
}

// The frame of the first note-on (velocity > 0) for `note` after index `from`.
std::optional<std::uint64_t> arrival(const std::vector<talm::testing::ReceivedMidi>& received,
                                     std::size_t from, int note, bool on) {
  // The channel is not compared, so a note that returns on another channel than it was sent on
  // still counts.
  for (std::size_t i = from; i < received.size(); ++i) {
    const auto& m = received[i].message;
    const bool is_on = m.kind() == MidiKind::note_on && m.velocity() > 0;
    // MIDI lets a note-on with velocity 0 stand for a release, so both forms count as the note's
    // end.
    const bool is_off =
        m.kind() == MidiKind::note_off || (m.kind() == MidiKind::note_on && m.velocity() == 0);
    if (m.note() == note && (on ? is_on : is_off)) return received[i].frame;
  }
  return std::nullopt;
}

// Plays `notes` notes one at a time and returns each note-on's delay in ms.
std::vector<double> measure(JackMidiClient& client, int notes) {
  std::vector<double> delays;
  // At 48000 Hz one frame is about 0.0208 ms, so a delay of 64 frames comes out as 1.333 ms.
  const double ms_per_frame = 1000.0 / client.sample_rate();
  for (int i = 0; i < notes; ++i) {
    const int note = 48 + (i % 25);
    // Taken before the send: the answer can arrive at once, and a count read afterwards could
    // already include it. Starting there also keeps an earlier round of the same note from
    // matching.
    std::size_t seen = client.received(0).size();
    client.send(0, MidiMessage::note_on(1, note, 100));
    std::optional<std::uint64_t> on;
    // The condition stores the arrival frame in `on` as it tests it, so `on` holds a value
    // whenever the wait succeeds.
    if (!wait_until(
            [&] { return (on = arrival(client.received(0), seen, note, true)).has_value(); },
            10s)) {
      std::fprintf(stderr, "note %d did not come back\n", i);
      // A lost note adds no delay, so the result can be shorter than `notes`; the printed count
      // shows how many were really measured.
      continue;
    }
    // Read after the note has come back, when it has surely been sent, and before the note-off
    // below becomes the last send.
    const std::uint64_t sent = client.last_send_frame(0);
    delays.push_back(static_cast<double>(*on - sent) * ms_per_frame);
    // Waiting for the release keeps the notes from overlapping, so each delay is that of a single
    // note with nothing else under way.
    seen = client.received(0).size();
    client.send(0, MidiMessage::note_off(1, note, 0));
    wait_until([&] { return arrival(client.received(0), seen, note, false).has_value(); }, 10s);
  }
  return delays;
}

// CPU time (user + system) the process has used, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The second field is the program's name in parentheses, which may itself hold spaces or
  // parentheses. Only the last closing one reliably ends it.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Skipping the parenthesis and the space leaves field 3 as the first one read, so `i` follows
  // the numbering of proc's stat file: 14 is user time and 15 system time, both in clock ticks.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Per cent of one core the process uses while nothing is played.
double idle_cpu_percent(pid_t pid, std::chrono::seconds span) {
  // 0.4 s of CPU time over a span of 20 s gives 2 per cent. The span must not be zero; main keeps
  // it at 1 s or more.
  const double before = cpu_seconds(pid);
  std::this_thread::sleep_for(span);
  return 100.0 * (cpu_seconds(pid) - before) / static_cast<double>(span.count());
}

// How many notes took 0, 1, 2, ... whole cycles.
std::string cycle_histogram(const std::vector<double>& ms, double cycle_ms) {
  std::vector<int> counts;
  for (double d : ms) {
    // Adding 0.5 before the cut rounds to the nearest cycle: with cycles of 1.333 ms, a delay of
    // 2.70 ms is 2.03 cycles and counts as 2.
    const auto cycles = static_cast<std::size_t>(d / cycle_ms + 0.5);
    if (counts.size() <= cycles) counts.resize(cycles + 1);
    ++counts[cycles];
  }
  std::string out;
  for (std::size_t c = 0; c < counts.size(); ++c) {
    if (counts[c] > 0) out += "  " + std::to_string(c) + " cycles: " + std::to_string(counts[c]);
  }
  return out;
}

void print(const char* name, const Figures& f) {
  std::printf("%-26s %8zu %10.3f %10.3f %10.3f\n", name, f.count, f.median_ms, f.p99_ms, f.max_ms);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi turns text that is no number into 0, which the lower limit raises to 1.
  const int notes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const std::chrono::seconds IDLE_SPAN(argc > 2 ? std::max(1, std::atoi(argv[2])) : 20);
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/talm-latency-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) return 1;
  const std::filesystem::path folder(made);

  try {
    // Declared first so that it is destroyed last: the client and the child processes below need
    // the server until they are gone.
    talm::testing::PrivateJackServer server(folder);
    JackMidiClient client("bench", {"keyboard"}, {"synth"});
    // The names are seen from the client: its output is the input the measured program opens, and
    // its input receives that program's output.
    const std::string keyboard = client.output_name(0);
    const std::string synth = client.input_name(0);

    auto talm = std::make_unique<ChildProcess>(
        TALM_BINARY,
        std::vector<std::string>{"--headless", "--midi-api", "jack", "--data-dir",
                                 (folder / "talm").string(), "--in", keyboard, "--out", synth},
        folder / "talm.out");
    // Waits for the messages sent at start-up as well as for the connection, so that the program's
    // start does not count as a note's delay.
    if (!wait_until([&] { return client.received(0).size() >= 112 && client.output_connected(0); },
                    60s)) {
      std::fprintf(stderr, "Talm did not open the ports:\n%s\n",
                   talm::testing::read_text_file(folder / "talm.out").c_str());
      return 1;
    }
    const auto talm_delays = measure(client, notes);
    const Figures through_talm = figures_of(talm_delays);
    // Measured while the program still runs with its ports open, right after the last note was
    // released.
    const double talm_idle = idle_cpu_percent(talm->pid(), IDLE_SPAN);
    // Must end before the pass-through starts: both use the same two client ports, and together
    // they would answer each note twice.
    talm->stop(20s);
    talm.reset();
    client.clear_received();

    auto passthrough = std::make_unique<ChildProcess>(
        PASSTHROUGH_BINARY, std::vector<std::string>{"--in", keyboard, "--out", synth},
        folder / "passthrough.out");
    if (!wait_until([&] { return client.input_connected(0) && client.output_connected(0); }, 60s)) {
      std::fprintf(stderr, "the pass-through program did not open the ports\n");
      return 1;
    }
    std::this_thread::sleep_for(100ms);  // let the new connections take effect
    const auto baseline_delays = measure(client, notes);
    const Figures baseline = figures_of(baseline_delays);
    const double baseline_idle = idle_cpu_percent(passthrough->pid(), IDLE_SPAN);
    passthrough->stop(20s);

    std::printf("JACK dummy driver, 48000 Hz, 64 frames per cycle (%.3f ms); %d notes\n",
                64000.0 / 48000.0, notes);
    std::printf("%-26s %8s %10s %10s %10s\n", "path (note-on to note-on)", "notes", "median ms",
                "p99 ms", "max ms");
    print("talm --headless", through_talm);
    print("RtMidi pass-through", baseline);
    // These are differences between the two runs' figures, not figures of paired notes: the added
    // p99 is one p99 minus the other.
    print("added by Talm", Figures{through_talm.median_ms - baseline.median_ms,
                                   through_talm.p99_ms - baseline.p99_ms,
                                   through_talm.max_ms - baseline.max_ms, through_talm.count});
    const double cycle_ms = 64000.0 / client.sample_rate();
    std::printf("talm --headless:%s\n", cycle_histogram(talm_delays, cycle_ms).c_str());
    std::printf("pass-through:   %s\n", cycle_histogram(baseline_delays, cycle_ms).c_str());
    // Over a short span the pass-through may use less than one clock tick and read as 0; the ratio
    // is then printed as 0 instead of dividing by it.
    std::printf(
        "idle CPU over %lld s, one input and one output open: talm --headless %.2f %% of "
        "one core, pass-through %.2f %% (ratio %.2f)\n",
        static_cast<long long>(IDLE_SPAN.count()), talm_idle, baseline_idle,
        baseline_idle > 0 ? talm_idle / baseline_idle : 0.0);
  } catch (const std::exception& e) {
    // Leaving the try block has already destroyed the children, the client and the server, so none
    // of them still uses the folder when it is removed.
    std::fprintf(stderr, "talm_latency_bench: %s\n", e.what());
    std::filesystem::remove_all(folder);
    return 1;
  }
  std::filesystem::remove_all(folder);
  return 0;
}
