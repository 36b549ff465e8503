#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <limits>
#include <vector>

#include "dsp/Constants.h"
#include "dsp/Kernels.h"
#include "format/InstrumentChecks.h"
#include "format/SongImageWriter.h"
#include "instrument/Lfo.h"
#include "musicunits/EnvelopeTiming.h"
#include "musicunits/MusicUnits.h"
#include "tests/support/OscillatorHarness.h"
#include "tests/support/ToolRunner.h"
#include "units/ClickOscillator.h"
#include "units/HighNoiseOscillator.h"
#include "units/ParabolicSineOscillator.h"
#include "units/SawOscillator.h"
#include "units/VoiceFilter.h"

namespace kettle::test {
namespace {

using namespace music;

// Worked by hand from the engine's formulas. Two of them in full:
//  - sustain 0.85: the panner's gain is 6^(4 × (0.85 − 1)) = 6^−0.6, and
//    20 × log10(6^−0.6) = −0.6 × 20 × 0.778151 = −9.338 dB.
//  - cutoff 0.5: the integrator gain is 2^(8 × 0.5 − 8) = 1/16; the filter
//    runs two passes a sample, so f = 88,200 / π × asin(1/32)
//    = 28,074.93 × 0.0312551 = 877.48 Hz.
TEST(MusicUnitsTest, SettingsInUnits) {
    struct Case {
        const char* what;
        std::function<double()> value;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {"envelope 1", [] { return envelopeLevelDb(1.0f); }, 0.0, 1e-4},
        {"envelope 0.85", [] { return envelopeLevelDb(0.85f); }, -9.338, 0.005},
        {"envelope 0 (the floor)", [] { return envelopeLevelDb(0.0f); }, -62.252, 0.005},
        {"envelope 1.5", [] { return envelopeLevelDb(1.5f); }, 31.126, 0.005},
        {"mix level 0.5", [] { return mixLevelDb(0.5f); }, -38.908, 0.005},
        {"mix level 0", [] { return mixLevelDb(0.0f); }, -77.815, 0.005},
        {"velocity 64, sense 1: 0.50394^0.7 = 0.61898", [] { return velocityDb(64, 1.0f); }, -23.719, 0.005},
        {"velocity 64, sense 0", [] { return velocityDb(64, 0.0f); }, 0.0, 1e-4},
        {"cutoff 1: gain 1, 88,200 / 6", [] { return cutoffHz(1.0f); }, 14700.0, 0.05},
        {"cutoff 300: held at the top", [] { return cutoffHz(300.0f); }, 14700.0, 0.05},
        {"cutoff 0.5", [] { return cutoffHz(0.5f); }, 877.48, 0.02},
        {"cutoff 0: gain 1/256", [] { return cutoffHz(0.0f); }, 54.834, 0.005},
        {"cutoff -1: held at 0.001", [] { return cutoffHz(-1.0f); }, 14.037, 0.005},
        {"resonance 0", [] { return filterQ(0.0f); }, 1.0, 1e-6},
        {"resonance 0.2", [] { return filterQ(0.2f); }, 3.0, 1e-6},
        {"resonance below 0 counts as 0", [] { return filterQ(-1.0f); }, 1.0, 1e-6},
        {"LFO rate 0.25", [] { return lfoHz(0.25f); }, 4.0, 1e-4},
        {"LFO rate 1", [] { return lfoHz(1.0f); }, 16.0, 1e-4},
        {"pan 0.5, left", [] { return panGains(0.5f).leftDb; }, -3.0103, 0.001},
        {"pan 0, left", [] { return panGains(0.0f).leftDb; }, 0.0, 1e-4},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.value(), c.expected, c.tolerance) << c.what;
    EXPECT_TRUE(std::isinf(panGains(0.0f).rightDb));
    EXPECT_TRUE(panGains(1.5f).leftInverted);
}

// One oscillator slot of a record, for oscillatorSound.
struct Slot {
    uint8_t bytes[OscillatorParams::bytes] = {};
    Slot(OscillatorKind kind, float keyTrack, float transpose, float shape) {
        storeI32(bytes + OscillatorParams::kindOffset, static_cast<int32_t>(kind));
        storeF32(bytes + OscillatorParams::keyTrackOffset, keyTrack);
        storeF32(bytes + OscillatorParams::transposeOffset, transpose);
        storeF32(bytes + OscillatorParams::shapeOffset, shape);
    }
    OscillatorParams params() const { return OscillatorParams{bytes}; }
};

TEST(MusicUnitsTest, OscillatorsInHz) {
    struct Case {
        const char* what;
        OscillatorKind kind;
        float transpose;
        float shape;
        uint8_t note;
        SoundKind sound;
        double hz;
    };
    // A4 (69) is 8.1758 × 2^(69 / 12) = 440 Hz; the band noise's step at C4
    // is 20 × 2^5 / 44,100 and its centre 44,100 / π × asin(step / 2); the
    // high noise's corner at shape 0.5 is 40 × 2^5.333 = 1612.7 Hz as a step,
    // 256.68 Hz as a corner.
    const Case cases[] = {
        {"saw at A4", OscillatorKind::saw, 0.0f, 0.0f, 69, SoundKind::pitch, 440.0},
        {"pulse at A3 up 12 semitones", OscillatorKind::pulse, 0.09375f, 0.5f, 57, SoundKind::pitch, 440.0},
        {"parabolic sine at A4, an octave under its base", OscillatorKind::parabolicSine, 0.0f, 1.0f, 69,
         SoundKind::pitch, 440.0},
        {"band noise at C4", OscillatorKind::bandNoise, 0.0f, 0.1f, 60, SoundKind::bandCentre, 101.86},
        {"high noise at shape 0.5", OscillatorKind::highNoise, 0.0f, 0.5f, 60, SoundKind::highPassCorner, 256.68},
    };
    for (const Case& c : cases) {
        const OscillatorSound sound = oscillatorSound(Slot(c.kind, 1.0f, c.transpose, c.shape).params(), c.note);
        EXPECT_EQ(sound.kind, c.sound) << c.what;
        EXPECT_NEAR(sound.hz, c.hz, 0.05) << c.what;
    }
    const OscillatorSound click = oscillatorSound(Slot(OscillatorKind::click, 1.0f, 0.0f, 0.02f).params(), 60);
    EXPECT_EQ(click.kind, SoundKind::burst);
    EXPECT_NEAR(click.burstMs, 11 * 1000.0 / 44100.0, 1e-9);  // round(10.24) + 1 samples
    EXPECT_NEAR(click.burstDelayMs, 100 * 1000.0 / 44100.0, 1e-9);
    EXPECT_EQ(oscillatorSound(Slot(OscillatorKind::bounce, 1.0f, 0.0f, 0.5f).params(), 60).kind, SoundKind::silent);
    EXPECT_EQ(oscillatorSound(Slot(OscillatorKind::click, 1.0f, 0.0f, -0.01f).params(), 60).kind, SoundKind::silent);
    EXPECT_EQ(oscillatorSound(Slot(OscillatorKind::sample, 1.0f, 0.0f, 0.0f).params(), 60).kind, SoundKind::recording);
    EXPECT_EQ(oscillatorSound(Slot(static_cast<OscillatorKind>(0), 1.0f, 0.0f, 0.0f).params(), 60).kind,
              SoundKind::emptySlot);
}

// The Hz the library gives are what the engine's units play: ten seconds of
// the saw and the parabolic sine, counted cycle by cycle.
TEST(MusicUnitsTest, OscillatorPitchMatchesTheEngine) {
    const int blocks = 3445;  // 10.0 s
    const double seconds = blocks * static_cast<double>(blockFrames) / sampleRateHz;
    for (OscillatorKind kind : {OscillatorKind::saw, OscillatorKind::parabolicSine}) {
        const Slot slot(kind, 1.0f, 0.0f, 1.0f);
        Oscillator* unit = createOscillator(static_cast<int32_t>(kind));
        ASSERT_NE(unit, nullptr);
        unit->trigger(69);
        unit->pitch = slotPitchAt(slot.params(), 69);
        unit->shape = 1.0f;
        const std::vector<float> out = renderBlocks(*unit, blocks, 1.0f);
        destroyObject(unit);
        const double measured = risingCrossings(out, out.size()) / seconds;
        EXPECT_NEAR(measured, oscillatorSound(slot.params(), 69).hz, 0.2) << static_cast<int>(kind);
    }
}

// The plucked string's pitch, with its loop delay and smoothing lag, is where
// the spectrum of the engine's string peaks near it (scanned finely over a
// windowed stretch after the pluck). A high note with heavy smoothing dies
// within a few dozen periods and has hardly a pitch to measure, so the cases
// stop short of it.
TEST(MusicUnitsTest, PluckPitchMatchesTheEngine) {
    const std::pair<uint8_t, float> cases[] = {{57, 0.0f}, {69, 0.0f}, {84, 0.0f}, {57, 0.5f},
                                           {69, 0.5f}, {84, 0.5f}, {57, 0.9f}, {69, 0.9f}};
    for (const auto& [note, shape] : cases) {
        const Slot slot(OscillatorKind::pluck, 1.0f, 0.0f, shape);
        Oscillator* unit = createOscillator(static_cast<int32_t>(OscillatorKind::pluck));
        ASSERT_NE(unit, nullptr);
        unit->trigger(note);
        unit->pitch = slotPitchAt(slot.params(), note);
        unit->shape = shape;
        const std::vector<float> out = renderBlocks(*unit, 100, 1.0f);
        destroyObject(unit);
        const double predicted = oscillatorSound(slot.params(), note).hz;
        const std::size_t from = 1024;
        const std::size_t span = 8192;
        auto power = [&](double hz) {
            double re = 0.0, im = 0.0;
            for (std::size_t i = 0; i < span; ++i) {
                const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / span);
                const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / sampleRateHz;
                re += window * out[from + i] * std::cos(phase);
                im += window * out[from + i] * std::sin(phase);
            }
            return re * re + im * im;
        };
        double bestHz = 0.0;
        double bestPower = -1.0;
        for (double hz = predicted * 0.95; hz <= predicted * 1.05; hz += predicted * 0.0005) {
            const double p = power(hz);
            if (p > bestPower) {
                bestPower = p;
                bestHz = hz;
            }
        }
        EXPECT_NEAR(bestHz, predicted, predicted * 0.002) << "note " << int(note) << " shape " << shape;
    }
}

// The cutoff in Hz is where the engine's band-pass filter peaks (a high
// resonance makes the peak sharp): a sweep of sines around the prediction.
TEST(MusicUnitsTest, CutoffIsWhereTheEngineFilterPeaks) {
    for (float cutoff : {0.5f, 1.0f}) {
        const double predicted = cutoffHz(cutoff);
        double bestHz = 0.0;
        double bestPower = -1.0;
        for (double hz = predicted * 0.9; hz <= predicted * 1.1; hz += predicted * 0.0025) {
            BandPassFilter filter;
            filter.trigger();
            filter.cutoff = cutoff;
            filter.resonance = 5.0f;
            std::vector<float> block(blockFrames);
            double power = 0.0;
            for (int b = 0; b < 200; ++b) {
                for (int i = 0; i < blockFrames; ++i) {
                    const double t = static_cast<double>(b * blockFrames + i) / sampleRateHz;
                    block[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2.0 * M_PI * hz * t));
                }
                filter.render(block.data(), block.data());
                if (b < 100) continue;  // let it settle
                for (float v : block) power += static_cast<double>(v) * v;
            }
            if (power > bestPower) {
                bestPower = power;
                bestHz = hz;
            }
        }
        EXPECT_NEAR(bestHz, predicted, predicted * 0.01) << "cutoff " << cutoff;
    }
}

TEST(MusicUnitsTest, LfoRateMatchesTheEngine) {
    uint8_t block[LfoParams::bytes] = {};
    storeI32(block + LfoParams::waveformOffset, Lfo::unipolarSawtooth);
    storeF32(block + LfoParams::rateOffset, 0.25f);
    Lfo lfo;
    lfo.attach(LfoParams{block});
    int cycles = 0;
    const int blocks = 3445;  // 10.0 s
    for (int b = 0; b < blocks; ++b) {
        const float before = lfo.phase;
        lfo.tick();
        cycles += lfo.phase < before ? 1 : 0;
    }
    const double seconds = blocks * static_cast<double>(blockFrames) / sampleRateHz;
    EXPECT_NEAR(cycles / seconds, lfoHz(0.25f), 0.15);
}

// Envelope stages in whole blocks of 2.902 ms. Speeds step by 2^−12 × 2^(12 ×
// attack) and 2^−12 × 2^(11 × decay or release) of the sweep per block:
// attack 0.5 steps 1/64 (64 blocks), attack 0 steps 1/4096; release 0.5 steps
// 2^−6.5 = 0.011049, so a full sweep takes ⌈90.51⌉ = 91 blocks and one from
// 0.5 takes ⌈45.25⌉ = 46. The stage ends when the value drops below 0, so
// release 1 (steps of 0.5) takes three: 0.5, 0, then below.
TEST(MusicUnitsTest, EnvelopeTimesInBlocks) {
    struct Case {
        float attack, decay, sustain, release;
        long attackBlocks, decayBlocks, releaseBlocks, fromSustainBlocks;
    };
    const Case cases[] = {
        {1.0f, 0.9f, 0.85f, 0.5f, 1, 1, 91, 77},
        {0.5f, 0.5f, 0.5f, 0.5f, 64, 46, 91, 46},
        {0.0f, 0.0f, 1.0f, 1.0f, 4096, 1, 3, 3},
    };
    const double block = blockMilliseconds();
    EXPECT_NEAR(block, 128000.0 / 44100.0, 1e-12);
    for (const Case& c : cases) {
        const EnvelopeTimes times = envelopeTimes(c.attack, c.decay, c.sustain, c.release);
        ASSERT_TRUE(times.attackMs && times.decayMs && times.releaseMs && times.releaseFromSustainMs);
        EXPECT_NEAR(*times.attackMs, c.attackBlocks * block, 1e-9) << c.attack;
        EXPECT_NEAR(*times.decayMs, c.decayBlocks * block, 1e-9) << c.decay;
        EXPECT_NEAR(*times.releaseMs, c.releaseBlocks * block, 1e-9) << c.release;
        EXPECT_NEAR(*times.releaseFromSustainMs, c.fromSustainBlocks * block, 1e-9) << c.release;
    }
    // An attack far below 0 never gets there in any song's time.
    EXPECT_FALSE(envelopeTimes(-1.0f, 0.0f, 1.0f, 0.5f).attackMs);
}

// The warning thresholds sit where the engine's own clamps and limits are.
TEST(MusicUnitsTest, UsefulRangesMatchTheEngine) {
    const float below = -std::numeric_limits<float>::infinity();
    const float above = std::numeric_limits<float>::infinity();
    EXPECT_EQ(filterCoefficient(usefulRange::cutoffHighest), 1.0f);
    EXPECT_LT(filterCoefficient(std::nextafter(usefulRange::cutoffHighest, below)), 1.0f);
    EXPECT_EQ(filterCoefficient(usefulRange::cutoffLowest - 0.001f), 0.001f);
    EXPECT_GT(filterCoefficient(usefulRange::cutoffLowest + 0.001f), 0.001f);
    EXPECT_EQ(HighNoiseOscillator::frequencyStep(usefulRange::highNoiseShapeHighest + 0.001f), 1.4f);
    EXPECT_LT(HighNoiseOscillator::frequencyStep(usefulRange::highNoiseShapeHighest - 0.001f), 1.4f);
    EXPECT_EQ(ClickOscillator::burstSamples(usefulRange::clickShapeLowest), 1);
    EXPECT_EQ(ClickOscillator::burstSamples(std::nextafter(usefulRange::clickShapeLowest, below)), 0);
    EXPECT_NEAR(lfoHz(usefulRange::lfoRateHighest), sampleRateHz / 2.0 / blockFrames, 0.01);
    EXPECT_NEAR(envelopeLevelDb(usefulRange::sustainHighest), 0.0, 1e-4);
    // At the top of its pitch range the band noise stays bounded just below
    // the shape limit and runs away just above it.
    for (float shape : {usefulRange::bandNoiseShapeHighest - 0.01f, usefulRange::bandNoiseShapeHighest + 0.01f}) {
        Oscillator* unit = createOscillator(static_cast<int32_t>(OscillatorKind::bandNoise));
        ASSERT_NE(unit, nullptr);
        unit->trigger(60);
        unit->pitch = 2.0f;  // far above the step's cap of 1
        unit->shape = shape;
        const std::vector<float> out = renderBlocks(*unit, 200, 1.0f);
        destroyObject(unit);
        float peak = 0.0f;
        for (float v : out) peak = std::isfinite(v) && std::fabs(v) < 1e30f ? std::max(peak, std::fabs(v)) : 1e30f;
        if (shape < usefulRange::bandNoiseShapeHighest) {
            EXPECT_LT(peak, 10.0f) << shape;
        } else {
            EXPECT_GT(peak, 1e6f) << shape;
        }
    }
    EXPECT_GT(mixLevelDb(std::nextafter(usefulRange::mixLevelHighest, above)), 0.0);
}

// song/README.md shows the tables kettle-unit-tables prints, table for table:
// a change to the engine's curves or to the library shows up here until the
// reference is regenerated.
TEST(MusicUnitsTest, TheSongReferenceHoldsTheGeneratedTables) {
    ScratchDirectory scratch;
    const std::string tablesPath = scratch.path("tables.md");
    ASSERT_EQ(std::system((std::string(KETTLE_UNIT_TABLES_PATH) + " >'" + tablesPath + "'").c_str()), 0);
    std::ifstream tablesFile(tablesPath);
    const std::string tables((std::istreambuf_iterator<char>(tablesFile)), std::istreambuf_iterator<char>());
    std::ifstream readmeFile(KETTLE_SONG_README);
    const std::string readme((std::istreambuf_iterator<char>(readmeFile)), std::istreambuf_iterator<char>());
    int count = 0;
    std::size_t start = 0;
    while (start < tables.size()) {
        std::size_t end = tables.find("\n\n", start);
        if (end == std::string::npos) end = tables.size();
        const std::string table = tables.substr(start, end - start);
        if (!table.empty()) {
            ++count;
            EXPECT_NE(readme.find(table), std::string::npos) << "song/README.md lacks or differs from:\n" << table;
        }
        start = end + 2;
    }
    EXPECT_GE(count, 10);
}

}  // namespace
}  // namespace kettle::test
