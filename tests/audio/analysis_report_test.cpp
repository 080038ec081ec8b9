/*
 * Fills one temperament profile by hand and checks the texts made from it: the Norwegian report,
 * its file name and the short offsets line. The report is split into lines and each expectation
 * picks a line by its index, so a line added to or dropped from the report shifts all the later
 * indices and the total.
 */
#include "audio/analysis_report.h"

#include <gtest/gtest.h>

#include <sstream>

#include "i18n/messages.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

// Nine classes keep zero offset and zero count; only A, E and C# differ. The global offset is set
// on its own: 441.234 Hz lies about 4.8 cents above 440 Hz, so the +4.7 in the report has to come
// from this field.
TemperamentProfile profile_with_a_most_used() {
  TemperamentProfile p;
  p.a4_hz_est = 441.234;
  p.global_offset_cents = 4.71;
  for (const auto name : note_names) {
    p.offsets_by_class[std::string(name)] = 0.0;
    p.counts_by_class[std::string(name)] = 0;
  }
  p.offsets_by_class["A"] = 2.0;
  p.counts_by_class["A"] = 120;
  p.offsets_by_class["E"] = 3.96;
  p.counts_by_class["E"] = 40;
  p.offsets_by_class["C#"] = -13.69;
  p.counts_by_class["C#"] = 7;
  p.coverage = 0.876;
  p.frames_used = 876;
  p.frames_total = 1000;
  p.most_used_tone = "A";
  p.measured_a4_hz = 443.786;
  p.nearest_standard_hz = 443.0;
  p.nearest_temperaments = {{"Werckmeister III", 0, 0.123}, {"Kirnberger III", 7, 2.5}};
  p.frames_left_out = 31;
  return p;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(AnalysisReport, TheReportLineByLine) {
  set_language("nn");
  const auto lines = lines_of(analysis_report_text(profile_with_a_most_used(), "opptak.wav", {}));
  // Blank lines count too, as getline returns them. A wrong total ends the test before an index
  // can run past the end.
  ASSERT_EQ(lines.size(), 35u);
  EXPECT_EQ(lines[0], "FIL: opptak.wav");
  EXPECT_EQ(lines[1], "Estimert A4: 441.23 Hz   (globalt avvik +4.7 ¢ frå 440 Hz)");
  EXPECT_EQ(lines[2], "Dekning: 88%  (brukte rammer 876 av ~1000)");
  EXPECT_EQ(lines[3], "Mest brukte tone: A");
  EXPECT_EQ(lines[4], "Aktiv grunntone i Talm: A") << "no tonic set: the most used note";
  EXPECT_EQ(lines[7].rfind("  • ", 0), 0u);
  EXPECT_EQ(lines[12], std::string(43, '-'));
  EXPECT_EQ(lines[13], "Tone |   Avvik    | Tal");
  EXPECT_EQ(lines[14], "   C |   +0.0 ¢ |    0");
  EXPECT_EQ(lines[15], "  C# |  -13.7 ¢ |    7");
  // The table starts with C at index 14, so A, pitch class 9, is at 23.
  EXPECT_EQ(lines[23], "   A |   +2.0 ¢ |  120");
  EXPECT_EQ(lines[27], "Custom-targets (grunntone A):");
  // Relative to A: the first target is +0.0, C# (step 4) 400 - 13.69 - 2.
  EXPECT_EQ(lines[28].rfind("[ +0.0, +98.0, +198.0, +298.0, +384.3, ", 0), 0u) << lines[28];
  EXPECT_EQ(lines[28].substr(lines[28].size() - 2), " ]");
  EXPECT_EQ(lines[30], "Målt A4: 443.79 Hz (tonehøgda til A; nærast standarden 443 Hz)");
  EXPECT_EQ(lines[32], "  1. Werckmeister III på C: 0.12 ¢");
  EXPECT_EQ(lines[33], "  2. Kirnberger III på G: 2.50 ¢");
  EXPECT_EQ(lines[34], "Utelate som ikkje éin tone (akkordar, toner som klingar saman): 31 rammer");

  const auto with_tonic = lines_of(analysis_report_text(profile_with_a_most_used(), "x.wav", "E"));
  EXPECT_EQ(with_tonic[4], "Aktiv grunntone i Talm: E");
  // A tonic passed in replaces the most used note. The step after E is F: 100 + 0 - 3.96 = 96.04.
  EXPECT_EQ(with_tonic[28].rfind("[ +0.0, +96.0, ", 0), 0u) << with_tonic[28];
}

TEST(AnalysisReport, NamesAndLogLines) {
  EXPECT_EQ(report_file_name("opptak.wav"), "opptak_rapport.txt");
  EXPECT_EQ(report_file_name("takt.1.wav"), "takt.1_rapport.txt");
  EXPECT_EQ(report_offsets_line(profile_with_a_most_used()),
            "Offsets: C#:-13.7¢, E:+4.0¢, A:+2.0¢");
}

}  // namespace
}  // namespace talm
