// The baseline for the latency benchmark: the least a MIDI program can do.
// Every message from the input is sent to the output from RtMidi's callback,
// at once.
//
//   talm_passthrough --in "bench:keyboard" --out "bench:synth"
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <rtmidi/RtMidi.h>

namespace {

int index_of(RtMidi& midi, const std::string& name) {
  for (unsigned i = 0; i < midi.getPortCount(); ++i) {
    if (midi.getPortName(i) == name) return static_cast<int>(i);
  }
  return -1;
}

void forward(double, std::vector<unsigned char>* message, void* out) {
  if (message != nullptr && !message->empty()) static_cast<RtMidiOut*>(out)->sendMessage(message);
}

}  // namespace

int main(int argc, char** argv) {
  std::string in_name;
  std::string out_name;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--in") == 0) in_name = argv[i + 1];
    if (std::strcmp(argv[i], "--out") == 0) out_name = argv[i + 1];
  }
  if (in_name.empty() || out_name.empty()) {
    std::fprintf(stderr, "usage: talm_passthrough --in NAME --out NAME\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before RtMidi starts its threads

  try {
    RtMidiOut out(RtMidi::UNIX_JACK, "passthrough out");
    RtMidiIn in(RtMidi::UNIX_JACK, "passthrough in");
    const int out_index = index_of(out, out_name);
    const int in_index = index_of(in, in_name);
    if (out_index < 0 || in_index < 0) {
      std::fprintf(stderr, "talm_passthrough: port not found\n");
      return 1;
    }
    out.openPort(static_cast<unsigned>(out_index), "out");
    in.setCallback(&forward, &out);
    in.openPort(static_cast<unsigned>(in_index), "in");
    std::printf("passing %s to %s\n", in_name.c_str(), out_name.c_str());
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    in.cancelCallback();
  } catch (const RtMidiError& e) {
    std::fprintf(stderr, "talm_passthrough: %s\n", e.getMessage().c_str());
    return 1;
  }
  return 0;
}
