/*
 * Builds a small song whose only instrument sits on channel 2, then runs the tool's info command
 * on the built file and checks the exact text it prints. Each test gets a fresh fixture, so SetUp
 * writes the source into a new scratch folder, builds song.bin there, and stops the test if the
 * build fails. The first two tests pin the per-setting lines and the one-line summary, and the
 * last checks that naming a channel with no instrument is rejected as bad input.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ToolRunner.h"

namespace kettle::test {
namespace {

// Only some settings are given. The expected output also lists slots and keys left out here, such
// as osc2, lfo2, keyTrack and pan, so those lines show what the built song holds by default.
const char* const source = R"(
[[instrument]]
channel = 2
[instrument.osc1]
kind = "saw"
transpose = 0.09375
[instrument.filter1]
kind = "lowpass"
cutoff = 0.5
resonance = 0.2
[instrument.ampEnvelope]
attack = 0.5
sustain = 0.85
release = 0.5
[instrument.filterEnvelope]
sustain = 0.0000123457
[instrument.lfo1]
waveform = "triangle"
rate = 0.25
)";

class InfoInstrumentTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends the test before its body runs, so no test ever reads a song.bin left
    // missing by a failed build.
    void SetUp() override {
        std::ofstream(scratch.path("song.toml")) << source;
        const auto built = runTool(scratch, "build " + scratch.path("song.toml") + " -o " + scratch.path("song.bin"));
        ASSERT_EQ(built.exitCode, 0) << built.err;
    }
    // The arguments are appended after a space, so an empty string runs the plain info command,
    // which prints the summary.
    ToolResult info(const std::string& arguments) {
        return runTool(scratch, "info --song " + scratch.path("song.bin") + " " + arguments);
    }

    ScratchDirectory scratch;
};

TEST_F(InfoInstrumentTest, EachSettingWithItsMeaning) {
    const auto result = info("--instrument 2");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Each line is matched with its two leading spaces and trailing newline, so a line only counts
    // if it is whole and set apart from its neighbours.
    for (const char* line : {"  osc1.kind = saw  (523 Hz at note 60)\n",
                             "  osc1.transpose = 0.09375  (+12.00 semitones)\n",
                             "  osc2.kind = none  (empty slot)\n",
                             "  filter1.cutoff = 0.5  (877 Hz)\n",
                             "  filter1.resonance = 0.2  (Q 3, +9.5 dB at the cutoff)\n",
                             "  ampEnvelope.attack = 0.5  (186 ms to full level)\n",
                             "  ampEnvelope.sustain = 0.85  (-9.3 dB)\n",
                             "  ampEnvelope.release = 0.5  (264 ms from full level to the end, 223 ms from the "
                             "sustain level)\n",
                             // Long enough to overflow a fixed-size text.
                             "  filterEnvelope.sustain = 1.23457e-05  (held notes keep the cutoff 1.23457e-05 × "
                             "envAmount above its base)\n",
                             "  lfo1.waveform = triangle\n",
                             "  lfo1.rate = 0.25  (4 Hz, one cycle in 250 ms)\n",
                             "  lfo2.rate = 0  (stands still)\n",
                             "  osc1.keyTrack = 1  (follows the keyboard)\n",
                             "  pan = 0.5  (left -3.0 dB, right -3.0 dB)\n"}) {
        // The expected line is printed before the full output, so a failure shows which line was
        // not found.
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    }
    // An empty slot shows its kind only.
    EXPECT_EQ(result.out.find("osc2.transpose"), std::string::npos) << result.out;
}

TEST_F(InfoInstrumentTest, KindsByNameInTheSummary) {
    const auto result = info("");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Each slot is listed in order, including the empty ones, so the counts of oscillators,
    // filters and LFOs are fixed by this string.
    EXPECT_NE(result.out.find("oscillators saw none none, filters lowpass none (series), lfo waveforms triangle sine"),
              std::string::npos)
        << result.out;
}

TEST_F(InfoInstrumentTest, AChannelWithoutAnInstrumentIsBadInput) {
    // The set covers a channel with no instrument, the last channel number, a name the instrument
    // does not have, and a negative number.
    for (const char* choice : {"1", "15", "lead", "-1"}) {
        const auto result = info(std::string("--instrument ") + choice);
        // Exit code 2 is expected, with an error on stderr and nothing on stdout, so a partial
        // listing is not printed before the error.
        EXPECT_EQ(result.exitCode, 2) << choice;
        EXPECT_NE(result.err.find("kettle-tool: "), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

}  // namespace
}  // namespace kettle::test
