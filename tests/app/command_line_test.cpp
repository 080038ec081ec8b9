// The options of the talm program.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace talm {
namespace {

TEST(CommandLineParse, ReadsEveryOptionInBothSpellings) {
  const CommandLine options = parse_command_line({"--headless", "--data-dir=/tmp/t", "--midi-api",
                                                  "JACK", "--in", "keyboard:out", "--out=synth:in",
                                                  "--in", "Pads", "--out", "B", "--virtual-ports"});
  EXPECT_TRUE(options.headless);
  EXPECT_TRUE(options.virtual_ports);
  EXPECT_EQ(options.data_dir, std::filesystem::path("/tmp/t"));
  EXPECT_EQ(options.midi_api, MidiApi::jack);
  EXPECT_EQ(options.inputs, (std::vector<std::string>{"keyboard:out", "Pads"}));
  EXPECT_EQ(options.outputs, (std::vector<std::string>{"synth:in", "B"}));
  EXPECT_FALSE(parse_command_line({"--help"}).headless);
  EXPECT_TRUE(parse_command_line({"--help"}).help);
}

TEST(CommandLineParse, RefusesWhatItCannotUse) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--midi-api", "coremidi"},
                                             {"--in"},
                                             {"--out", " "},
                                             {"--data-dir="},
                                             {"--headless=yes"},
                                             {"-x"},
                                             {"file"}}) {
    SCOPED_TRACE(args.front());
    EXPECT_THROW(parse_command_line(args), CommandLineError);
  }
}

}  // namespace
}  // namespace talm
