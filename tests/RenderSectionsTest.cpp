// Sources given to render, sections by bar and time, solo, mute and stems,
// and the loudness line, run against the real kettle-tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tests/support/SongFixtures.h"
#include "tests/support/ToolRunner.h"
#include "tools/cli/LoudnessMeter.h"

namespace kettle::test {
namespace {

// Three sounding instruments and one that is silent (all levels 0), in 3/4
// at 120 beats per minute: a bar is 1.5 s.
const char* const sourceText = R"(
[song]
tempo = 120
beatsPerBar = 3

[[instrument]]
channel = 0
name = "lead"
osc1 = { kind = "saw", level = 0.3 }
ampEnvelope = { attack = 0.9, decay = 0.5, sustain = 1, release = 0.7 }
lfo1 = { waveform = "sample-hold", rate = 80 }
mod = [ { source = "lfo1", destination = "pitch", amount = 0.01 } ]

[[instrument]]
channel = 1
name = "bass"
osc1 = { kind = "pulse", level = 0.3, shape = 0.3 }
ampEnvelope = { attack = 0.9, decay = 0.5, sustain = 1, release = 0.7 }

[[instrument]]
channel = 2
name = "hiss"
osc1 = { kind = "band-noise", level = 0.2 }
ampEnvelope = { attack = 0.9, decay = 0.5, sustain = 1, release = 0.7 }

[[instrument]]
channel = 3
name = "mute-me"
osc1 = { kind = "saw", level = 0 }

[[track]]
instrument = "lead"
notes = "C5 E5 G5 | C6:3 | G5 E5 C5 | C5:3"

[[track]]
instrument = "bass"
notes = "C3:3 | F2:3 | G2:3 | C3:3"

[[track]]
instrument = "hiss"
notes = "r:2 C4 | r:2 C4 | r:2 C4 | r:2 C4"

[[track]]
instrument = "mute-me"
notes = "C4:12"
)";

class RenderSections : public ::testing::Test {
protected:
    void SetUp() override {
        source = scratch.path("song.toml");
        // The text is written without its terminating NUL.
        writeBytes(source, std::vector<uint8_t>(sourceText, sourceText + std::strlen(sourceText)));
    }
    // A raw render of the source with extra options; fails the test when the
    // tool does.
    std::vector<uint8_t> raw(const std::string& options) {
        const std::string out = scratch.path("out.raw");
        const auto result = runTool(scratch, "render --song " + source + " " + options + " -o " + out);
        // EXPECT is used rather than ASSERT because gtest's ASSERT cannot be used in a function
        // that returns a value, so the test goes on after a failed run.
        EXPECT_EQ(result.exitCode, 0) << options << "\n" << result.err;
        return readBytes(out);
    }
    ScratchDirectory scratch;
    std::string source;
};

TEST_F(RenderSections, SourceAndItsImageRenderAlike) {
    // build turns the source into a song image plus a sample image. Rendering from those two files
    // must give the same bytes as rendering the source directly.
    ASSERT_EQ(runTool(scratch, "build " + source + " -o " + scratch.path("song.bin") + " --samples-out " +
                                   scratch.path("samples.bin")).exitCode, 0);
    const auto fromImage = runTool(scratch, "render --song " + scratch.path("song.bin") + " --samples " +
                                                scratch.path("samples.bin") + " -o " + scratch.path("image.raw"));
    ASSERT_EQ(fromImage.exitCode, 0) << fromImage.err;
    const auto fromSource = raw("");
    EXPECT_EQ(fromSource, readBytes(scratch.path("image.raw")));
    // Requiring more than 1000 non-zero bytes stops two silent renders from passing as equal.
    EXPECT_GT(std::count_if(fromSource.begin(), fromSource.end(), [](uint8_t b) { return b != 0; }), 1000);
    // Each kind is recognised where the other is expected.
    const auto imageAsSource = runTool(scratch, "build " + scratch.path("song.bin") + " -o " + scratch.path("x.bin"));
    // Giving the wrong kind of file fails with exit code 2 and a message naming the kind that was
    // found.
    EXPECT_EQ(imageAsSource.exitCode, 2);
    EXPECT_NE(imageAsSource.err.find("song image, not a song source"), std::string::npos) << imageAsSource.err;
    const auto sourceAsSamples = runTool(scratch, "check --song " + scratch.path("song.bin") + " --samples " + source);
    EXPECT_EQ(sourceAsSamples.exitCode, 2);
    EXPECT_NE(sourceAsSamples.err.find("not a sample image"), std::string::npos) << sourceAsSamples.err;
}

// A section is the whole song's render cut at block boundaries. Bar 2 starts
// at 1.5 s, tick floor(1.5 × 44,789.0625) = 67,183, in block 67,183 / 130 =
// 516; bar 3 at tick 134,367, block 1033; bar 2 beat 2 (2 s) at block 689.
// 1.5 s as seconds: block floor(1.5 × 44,100 / 128) = 516.
TEST_F(RenderSections, SectionsAreCutFromTheWholeSong) {
    // 2000 blocks covers the furthest section below, which ends at block 516 + 517 = 1033.
    const auto whole = raw("--blocks 2000");
    struct Case {
        std::string options;
        std::size_t firstBlock, blocks;
    };
    // --to is exclusive: bar 2 to bar 3 covers blocks 516 up to 1033, which is 517 blocks. One
    // second is 44,100 / 128 = 344.53 blocks, and the test expects 345.
    const Case cases[] = {
        {"--from 2 --to 3", 516, 517},
        {"--from 2:2 --blocks 10", 689, 10},
        {"--from 1.5s --seconds 1", 516, 345},
        {"--from 0s --to 2", 0, 516},
    };
    for (const Case& c : cases) {
        const auto section = raw(c.options);
        // Each block is 512 bytes of raw output, so the slice of the whole render starts at
        // firstBlock × 512.
        ASSERT_EQ(section.size(), c.blocks * 512) << c.options;
        EXPECT_TRUE(std::equal(section.begin(), section.end(), whole.begin() + static_cast<std::ptrdiff_t>(c.firstBlock * 512)))
            << c.options;
    }
    struct Bad {
        std::string options;
        std::string message;
    };
    // Bars count from 1 and beats must fit the song's 3 beats per bar. Only one of --to, --blocks
    // and --seconds may be given, and a solo or mute must name one of channels 0 to 3 or one of
    // the instrument names.
    const Bad bad[] = {
        {"--from 3 --to 2", "ends before it starts"},
        {"--from 2:4", "has 3 beats"},
        {"--from 0", "not a position"},
        {"--from x", "not a position"},
        {"--to 2 --blocks 3", "one of --to, --blocks and --seconds"},
        {"--solo 16", "does not exist"},
        {"--mute drums", "neither a channel number nor an instrument"},
    };
    for (const Bad& b : bad) {
        const auto result = runTool(scratch, "render --song " + source + " " + b.options + " -o " + scratch.path("x.raw"));
        EXPECT_EQ(result.exitCode, 2) << b.options;
        EXPECT_NE(result.err.find(b.message), std::string::npos) << b.options << "\n" << result.err;
    }
    // Bars need a source's tempo; an image takes seconds.
    writeBytes(scratch.path("image.bin"), smallSongImage());
    // smallSongImage carries no tempo, so a bar position cannot be turned into time and the tool
    // asks for seconds.
    const auto image = runTool(scratch, "render --song " + scratch.path("image.bin") + " --from 2 -o " + scratch.path("x.raw"));
    EXPECT_EQ(image.exitCode, 2);
    EXPECT_NE(image.err.find("give seconds"), std::string::npos) << image.err;
}

TEST_F(RenderSections, SoloMuteAndStems) {
    const auto whole = raw("--blocks 1500");
    // Soloing every channel, by number or by name, must match the full mix exactly.
    EXPECT_EQ(raw("--blocks 1500 --solo 0,1,2,3"), whole);
    EXPECT_EQ(raw("--blocks 1500 --solo lead,bass,hiss,mute-me"), whole);
    EXPECT_EQ(raw("--blocks 1500 --mute mute-me"), whole) << "muting a silent channel changes nothing";
    EXPECT_NE(raw("--blocks 1500 --mute hiss"), whole);
    const std::string stems = scratch.path("stems");
    const auto result = runTool(scratch, "render --song " + source + " --blocks 1500 --format raw --stems " + stems);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Stem files are named with a two-digit channel number, a hyphen and the instrument name. Each
    // one must equal a solo render; one solo is given by name to cover both forms.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"00-lead.raw", "0"}, {"01-bass.raw", "bass"}, {"02-hiss.raw", "2"}, {"03-mute-me.raw", "3"}};
    for (const auto& [file, solo] : expected) {
        ASSERT_TRUE(std::filesystem::exists(stems + "/" + file)) << file;
        EXPECT_EQ(readBytes(stems + "/" + file), raw("--blocks 1500 --solo " + solo)) << file;
    }
    // The second time nothing is replaced unless asked.
    EXPECT_EQ(runTool(scratch, "render --song " + source + " --blocks 10 --stems " + stems + " --format raw").exitCode, 2);
    EXPECT_EQ(runTool(scratch, "render --song " + source + " --blocks 10 --stems " + stems + " --format raw --force")
                  .exitCode, 0);
}

// ffmpeg's own loudness filter, as the independent measurement.
double ffmpegValue(const std::string& wav, const std::string& label) {
    // stderr is merged into stdout, and the search starts at the last "Summary:" so that the
    // per-frame readings earlier in the output are not matched.
    const std::string text = captureOutput("ffmpeg -nostats -i '" + wav + "' -af ebur128=peak=true -f null - 2>&1");
    const auto summary = text.rfind("Summary:");
    const auto at = text.find(label, summary == std::string::npos ? 0 : summary);
    // A NaN result makes the EXPECT_NEAR that compares against it fail, because every comparison
    // with NaN is false.
    if (at == std::string::npos) return NAN;
    return std::atof(text.c_str() + at + label.size());
}

double reportedValue(const std::string& report, const std::string& before) {
    const auto at = report.find(before);
    if (at == std::string::npos) return NAN;
    // The search steps back from the unit to the space before the number. For "-20.0 LUFS" it
    // lands on the start of "-20.0".
    auto start = report.rfind(' ', at - 1);
    return std::atof(report.c_str() + (start == std::string::npos ? 0 : start + 1));
}

TEST_F(RenderSections, LoudnessAgreesWithAnIndependentMeter) {
    // A 997 Hz sine at -20 dBFS in both channels, measured by the meter and,
    // written as a WAV, by ffmpeg.
    constexpr int frames = 44100 * 5;
    std::vector<int16_t> sine(2 * frames);
    for (int i = 0; i < frames; ++i) {
        // An amplitude of 0.1 of full scale is -20 dBFS; the peak of 3276.8 rounds well inside the
        // int16 range.
        const auto value = static_cast<int16_t>(std::lround(0.1 * 32768.0 * std::sin(2.0 * M_PI * 997.0 * i / 44100.0)));
        sine[2 * i] = sine[2 * i + 1] = value;
    }
    tool::LoudnessMeter meter;
    meter.add(sine.data(), frames);
    const std::string report = meter.summary();
    const std::string wav = scratch.path("sine.wav");
    {
        std::vector<uint8_t> bytes;
        // put writes v as n little-endian bytes, as WAV requires.
        auto put = [&](uint32_t v, int n) { for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i))); };
        const uint32_t data = frames * 4;
        // This is a 44-byte PCM WAV header: the RIFF size is 36 plus the data size, the fmt chunk
        // is 16 bytes, format 1, 2 channels, 44100 Hz, 176400 bytes per second, 4-byte frames of
        // 16 bits.
        bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'}); put(36 + data, 4);
        bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}); put(16, 4); put(1, 2); put(2, 2);
        put(44100, 4); put(44100 * 4, 4); put(4, 2); put(16, 2);
        bytes.insert(bytes.end(), {'d', 'a', 't', 'a'}); put(data, 4);
        const auto* raw = reinterpret_cast<const uint8_t*>(sine.data());
        bytes.insert(bytes.end(), raw, raw + data);
        writeBytes(wav, bytes);
    }
    // Integrated loudness and true peak must both agree with ffmpeg within 0.1.
    EXPECT_NEAR(reportedValue(report, " LUFS"), ffmpegValue(wav, "I:"), 0.1) << report;
    EXPECT_NEAR(reportedValue(report, " dBTP"), ffmpegValue(wav, "Peak:"), 0.1) << report;
    EXPECT_NEAR(reportedValue(report, " LUFS"), -20.0, 0.2) << "a -20 dBFS 1 kHz sine on both channels";

    // The built-in song, as render reports it.
    const std::string song = scratch.path("song.wav");
    // With no --song the tool renders its built-in song, and its report goes to stderr, where the
    // checks below read it.
    const auto result = runTool(scratch, "render -o " + song);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NEAR(reportedValue(result.err, " LUFS"), ffmpegValue(song, "I:"), 0.1) << result.err;
    EXPECT_NE(result.err.find("clamped values"), std::string::npos);
    // And the engine's speed (its value is not checked: timing belongs in
    // the benchmarks).
    EXPECT_GT(reportedValue(result.err, "× real time"), 0.0) << result.err;
}

}  // namespace
}  // namespace kettle::test
