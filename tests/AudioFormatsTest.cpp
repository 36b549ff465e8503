// Each audio format kettle-tool writes, chosen by the output's extension and
// decoded back by an independent decoder (ffmpeg).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/SongFixtures.h"
#include "tests/support/ToolRunner.h"

namespace kettle::test {
namespace {

// Integrated loudness as ffmpeg's own meter (its ebur128 filter) reads the
// file: an independent decoder and an independent meter.
double ffmpegLoudness(const std::string& path) {
    const std::string text =
        captureOutput("ffmpeg -nostats -hide_banner -i '" + path + "' -af ebur128 -f null - 2>&1");
    const auto at = text.rfind("I:");
    if (at == std::string::npos) return 0.0;
    return std::strtod(text.c_str() + at + 2, nullptr);
}

TEST(AudioFormats, EachExtensionGivesItsFormatAndDecodesBack) {
    ScratchDirectory scratch;
    const std::string song = scratch.path("song.bin");
    writeBytes(song, everyKindSongImage());
    const std::string common = "render --song " + song + " --blocks 400 -o ";
    ASSERT_EQ(runTool(scratch, common + scratch.path("ref.raw")).exitCode, 0);
    const auto reference = readBytes(scratch.path("ref.raw"));
    ASSERT_EQ(reference.size(), 400u * 512u);
    ASSERT_NE(std::count(reference.begin(), reference.end(), 0), static_cast<std::ptrdiff_t>(reference.size()))
        << "the fixture renders silence, which would prove nothing";

    struct Case {
        const char* file;
        const char* codec;  // as ffprobe names it
        int rate;
        bool lossless;
    };
    const Case cases[] = {
        {"out.wav", "pcm_s16le", 44100, true},  {"out.flac", "flac", 44100, true},
        {"out.ogg", "vorbis", 44100, false},    {"out.opus", "opus", 48000, false},
        {"out.mp3", "mp3", 44100, false},       {"OUT.FLAC", "flac", 44100, true},
        {"out.aiff", "pcm_s16be", 44100, true}, {"out.aif", "pcm_s16be", 44100, true},
        {"out.oga", "vorbis", 44100, false},
    };
    const std::string wav = scratch.path("reference.wav");
    ASSERT_EQ(runTool(scratch, common + wav).exitCode, 0);
    const double wavLoudness = ffmpegLoudness(wav);
    ASSERT_LT(wavLoudness, -10.0) << "no loudness read from ffmpeg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = scratch.path(c.file);
        const auto result = runTool(scratch, common + path);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string probe =
            captureOutput("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
                    "-of default=noprint_wrappers=1 '" + path + "'");
        EXPECT_NE(probe.find(std::string("codec_name=") + c.codec), std::string::npos) << probe;
        EXPECT_NE(probe.find("sample_rate=" + std::to_string(c.rate)), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
        const std::string decoded = captureOutput("ffmpeg -v error -i '" + path + "' -f s16le -acodec pcm_s16le -ar 44100 -");
        if (c.lossless) {
            EXPECT_TRUE(decoded == std::string(reference.begin(), reference.end()))
                << "decoded " << decoded.size() << " bytes, rendered " << reference.size();
        } else {
            // Encoders pad and trim a little; the length must still be the
            // render's, and it must sound as loud (a corrupt encoding is
            // broadband noise, far louder).
            EXPECT_NEAR(static_cast<double>(decoded.size()), static_cast<double>(reference.size()),
                        0.05 * static_cast<double>(reference.size()));
            EXPECT_NEAR(ffmpegLoudness(path), wavLoudness, 0.5);
        }
    }
}

}  // namespace
}  // namespace kettle::test
