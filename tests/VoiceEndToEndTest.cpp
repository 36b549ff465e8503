/*
 * Builds a one-note song around a single-oscillator instrument and checks that the note plays at
 * its equal-tempered pitch and at a sane level. The first test renders through Synth directly; the
 * second goes through the command-line tool's WAV output. oneNoteSong and toneInstrument feed both
 * tests, and toneCases supplies the pitches. Each measurement skips the first samples, which the
 * note's fade-in shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dsp/GeneratorStates.h"
#include "engine/Synth.h"
#include "tests/support/InstrumentRecordFixture.h"
#include "tests/support/ToneMeasure.h"
#include "format/SongImageWriter.h"

namespace kettle {
namespace {

using test::InstrumentRecord;

// A song whose record 0 is the given instrument and whose track 0 holds one
// note from the start; the other records are empty slots.
std::vector<uint8_t> oneNoteSong(const InstrumentRecord& instrument, uint8_t note) {
    SongData song;
    song.records.push_back(RecordData{1, instrument.body()});
    // Every slot up to instrumentRecordCount is filled, so the image carries the full record table
    // even though only record 0 is used.
    for (int r = 1; r < instrumentRecordCount; ++r) song.records.push_back(RecordData{0, {}});
    TrackData track;
    track.notes.push_back(StreamEvent{0, note, 100});
    song.tracks.push_back(track);
    return writeSongImage(song);
}

InstrumentRecord toneInstrument(int32_t kind, float shape) {
    InstrumentRecord record = InstrumentRecord::plain();
    record.oscillator(0, kind, 0.5f, 1.0f, shape);
    return record;
}

struct ToneCase {
    const char* name;
    int32_t kind;
    float shape;
    uint8_t note;
    double hz;
};

// The hz values follow 440 × 2^((note − 69)/12); for example, note 57 is one octave below 69,
// which gives 220.
const ToneCase toneCases[] = {
    {"saw A4", 1, 0.0f, 69, 440.0},
    {"saw C4", 1, 0.0f, 60, 261.6256},
    {"pulse A3", 2, 0.5f, 57, 220.0},
    {"narrow pulse E5", 2, 0.2f, 76, 659.2551},
};

TEST(VoiceEndToEnd, SynthPlaysTheNotesPitch) {
    for (const ToneCase& c : toneCases) {
        // Reset for each case so that one case's render carries no generator state into the next.
        resetGeneratorStates();
        const std::vector<uint8_t> image = oneNoteSong(toneInstrument(c.kind, c.shape), c.note);
        Synth* synth = Synth::create(image.data(), nullptr);
        ASSERT_NE(synth, nullptr);
        const int blocks = 2 + 345;  // a little over one second after the fade-in
        std::vector<int16_t> pcm(static_cast<std::size_t>(blocks) * blockFloats);
        std::vector<float> master(pcm.size());
        synth->renderBlocks(pcm.data(), blocks, master.data());
        destroySynth(synth);

        // Skips the two fade-in blocks. master is interleaved stereo, so stride 2 from offset 0
        // reads the left channel and from offset 1 the right.
        const float* left = master.data() + 2 * blockFloats;
        const std::size_t frames = 345 * blockFrames;
        // The tolerance is relative: for A4 it is 440 × 2e-5 ≈ 0.0088 Hz.
        EXPECT_NEAR(test::measureFrequency(left, frames, 2), c.hz, c.hz * 2e-5) << c.name;
        EXPECT_NEAR(test::measureFrequency(left + 1, frames, 2), c.hz, c.hz * 2e-5) << c.name;
        // Loud enough to hear: level 0.5 at volume 0.1, centre pan.
        int16_t peak = 0;
        for (std::size_t k = 2 * blockFloats; k < pcm.size(); ++k) peak = std::max<int16_t>(peak, pcm[k]);
        EXPECT_GT(peak, 500) << c.name;
        EXPECT_LT(peak, 1500) << c.name;
    }
}

// The same through the command line: kettle-tool render writes a WAV file
// whose samples carry the tone.
TEST(VoiceEndToEnd, RenderCommandWritesTheTone) {
    const std::string dir = testing::TempDir();
    // Kinds 1 and 2 differ, so the file names built from c.kind do not collide.
    for (const ToneCase& c : {toneCases[0], toneCases[2]}) {
        const std::string songPath = dir + "/voice-tone-" + std::to_string(c.kind) + ".song";
        const std::string wavPath = dir + "/voice-tone-" + std::to_string(c.kind) + ".wav";
        const std::vector<uint8_t> image = oneNoteSong(toneInstrument(c.kind, c.shape), c.note);
        {
            // The stream has its own scope so that the file is closed and flushed before the tool
            // reads it.
            std::ofstream out(songPath, std::ios::binary);
            out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        }
        const std::string command = std::string(KETTLE_TOOL_PATH) + " render --song " + songPath +
                                    " --seconds 1.2 -o " + wavPath + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        std::ifstream in(wavPath, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Assumes a 44-byte header and 4-byte frames, so at least one second at 44100 frames per
        // second must follow the header.
        ASSERT_GT(bytes.size(), 44u + 4u * 44100u);
        std::vector<float> left;
        // Starts past the header and the first 256 frames. It steps one 4-byte frame at a time and
        // reads only the frame's first, little-endian 16-bit sample.
        for (std::size_t at = 44 + 4 * 256; at + 4 <= bytes.size(); at += 4) {
            const auto low = static_cast<uint8_t>(bytes[at]);
            const auto high = static_cast<uint8_t>(bytes[at + 1]);
            left.push_back(static_cast<float>(static_cast<int16_t>(low | (high << 8))));
        }
        // 16-bit rounding moves the crossings a little.
        EXPECT_NEAR(test::measureFrequency(left.data(), left.size()), c.hz, c.hz * 1e-4) << c.name;
        std::remove(songPath.c_str());
        std::remove(wavPath.c_str());
    }
}

}  // namespace
}  // namespace kettle
