/*
 * Checks the plucked-string oscillator, which works as a 1024-entry delay line. Trigger fills the
 * line from the shared noise generator and clears the state. Each render reads a loop of N samples
 * behind the write index, blends two neighbouring entries with pitch as the weight, and low-passes
 * the result with a pole set from shape. It then writes the result back scaled by 0.998. Most
 * tests call resetGeneratorStates before making a unit, so the noise that trigger draws is the
 * same each time. The last test compares render and renderSeveral bit for bit with a plain
 * reference that steps one sample at a time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/OscillatorHarness.h"
#include "dsp/GeneratorStates.h"
#include "dsp/Kernels.h"
#include "units/PluckOscillator.h"
#include "units/Pitch.h"

namespace kettle {
namespace {

using test::makeUnit;
using test::renderBlocks;
using test::UnitPtr;

// Distance from writeIndex up to readIndex, which a render sets to N − 1.
int32_t loopOffset(const PluckOscillator& unit) { return (unit.readIndex - unit.writeIndex) & 1023; }

// The pitch whose period rounds to n samples (its frequency is 44100 / n).
float pitchForPeriod(int n) {
    // Inverts the pitch curve that the formula assumes: 8.1758 Hz at pitch 0, 12 steps per
    // doubling, and 128 steps per unit of pitch. For n = 100 this gives 441 Hz, log2(53.94) ≈
    // 5.753, so about 69.03 / 128 ≈ 0.539.
    return static_cast<float>(12.0 * std::log2(44100.0 / (n * 8.1758)) / 128.0);
}

// The smoothing is shape × 0.99, held to the range 0 to 0.99. For example, 0.995 gives 0.98505 and
// 7 gives the cap of 0.99.
TEST(PluckOscillator, SmoothingFollowsShape) {
    struct Case {
        float shape;
        float smoothing;
    };
    const Case cases[] = {
        {0.2f, 0.198f}, {0.995f, 0.98505f}, {1.0f, 0.99f}, {7.0f, 0.99f},
        {0.0f, 0.0f},   {-0.5f, 0.0f},      {-1e30f, 0.0f},  // negative values held at 0
    };
    for (const Case& c : cases) {
        auto unit = makeUnit<PluckOscillator>(OscillatorKind::pluck);
        ASSERT_NE(unit, nullptr);
        unit->pitch = 0.5f;
        unit->shape = c.shape;
        renderBlocks(*unit, 1, 1.0f);
        EXPECT_FLOAT_EQ(unit->smoothing, c.smoothing) << "shape " << c.shape;
    }
}

TEST(PluckOscillator, NegativeShapeCannotMakeTheLoopGrow) {
    // A negative coefficient would feed the loop back with gain above 1.
    resetGeneratorStates();
    auto unit = makeUnit<PluckOscillator>(OscillatorKind::pluck);
    ASSERT_NE(unit, nullptr);
    unit->pitch = 0.5f;
    unit->shape = -5.0f;
    unit->trigger(0);
    const auto out = renderBlocks(*unit, 400, 1.0f);
    for (float v : out) ASSERT_LE(std::fabs(v), 2.0f);
}

TEST(PluckOscillator, TriggerFillsTheLineFromTheMainGenerator) {
    // The first pass records the 1014 values that trigger should draw and the seed it should leave
    // behind. The reset then makes trigger draw that same sequence.
    resetGeneratorStates();
    std::vector<float> draws;
    for (int k = 0; k < 1014; ++k) draws.push_back(2.0f * noise());
    const uint32_t seedAfter = noiseSeed;

    resetGeneratorStates();
    auto unit = makeUnit<PluckOscillator>(OscillatorKind::pluck);
    ASSERT_NE(unit, nullptr);
    unit->writeIndex = 500;
    unit->filtered = 0.3f;
    unit->trigger(0);
    // Entries 0 to 9 are the constant 1.0, and entries 10 to 1023 hold 2 × noise in the order it
    // was drawn.
    for (int k = 0; k < 10; ++k) ASSERT_EQ(unit->line[k], 1.0f) << k;
    for (int k = 0; k < 1014; ++k) ASSERT_EQ(unit->line[10 + k], draws[static_cast<size_t>(k)]) << 10 + k;
    EXPECT_EQ(noiseSeed, seedAfter);
    // Trigger must also clear the write index and the filter state that were set to non-zero
    // values above.
    EXPECT_EQ(unit->writeIndex, 0);
    EXPECT_EQ(unit->filtered, 0.0f);
}

TEST(PluckOscillator, LoopLengthIsTheRoundedPeriod) {
    struct Case {
        const char* label;
        float pitch;
        int32_t offset;  // N − 1 modulo 1024
    };
    const Case cases[] = {
        {"440 Hz: N 100", 69.0f / 128.0f, 99},
        {"pitch 0.5: N 134", 0.5f, 133},
        {"middle C: N 169", 60.0f / 128.0f, 168},
        {"8.18 Hz: N 5394 wraps", 0.0f, 5393 % 1024},
    };
    for (const Case& c : cases) {
        resetGeneratorStates();
        auto unit = makeUnit<PluckOscillator>(OscillatorKind::pluck);
        ASSERT_NE(unit, nullptr);
        unit->pitch = c.pitch;
        unit->trigger(0);
        // Three blocks in a row show that the offset between read and write stays fixed once the
        // index wraps.
        for (int block = 0; block < 3; ++block) {
            renderBlocks(*unit, 1, 1.0f);
            EXPECT_EQ(loopOffset(*unit), c.offset) << c.label;
        }
    }
}

TEST(PluckOscillator, FirstBlendUsesPitchAsTheWeight) {
    // pitch 0.5: N = 134, so the first sample blends entries 133 and 134 half
    // and half; the low-pass then passes (1 − smoothing) of it.
    struct Case {
        float shape;
        float level;
    };
    const Case cases[] = {{0.0f, 1.0f}, {0.5f, 1.0f}, {0.2f, 0.57f}};
    for (const Case& c : cases) {
        resetGeneratorStates();
        auto unit = makeUnit<PluckOscillator>(OscillatorKind::pluck);
        ASSERT_NE(unit, nullptr);
        unit->pitch = 0.5f;
        unit->shape = c.shape;
        unit->trigger(0);
        // The blend is taken from the line straight after trigger, before the first sample writes
        // back into it.
        const float x = (unit->line[133] + unit->line[134]) / 2.0f;
        // Equal neighbours would make the blend the same for any weight, so the test would prove
        // nothing.
        ASSERT_NE(unit->line[133], unit->line[134]);
        const auto out = renderBlocks(*unit, 1, c.level);
        const float smoothing = c.shape * 0.99f;
        // Trigger leaves the filter at 0, so the first output is x + (0 − x) × smoothing = (1 −
        // smoothing) × x. For shape 0.2 and level 0.57 this is 0.802 × x × 0.57.
        EXPECT_FLOAT_EQ(out[0], (1.0f - smoothing) * x * c.level) << "shape " << c.shape;
    }
}

TEST(PluckOscillator, ShortLoopsStartOnTheConstantEntries) {
    // During its first N samples a string reads entries N down to 0; with
    // N <= 9 these are all 1.0 (or entry 0 rewritten by the first sample), so
    // those samples do not depend on the noise. From N = 10 on the noise is
    // heard at once.
    struct Case {
        int period;
        bool noiseHeard;
    };
    const Case cases[] = {{1, false}, {2, false}, {5, false}, {9, false}, {10, true}, {12, true}};
    for (const Case& c : cases) {
        std::vector<float> outputs[2];
        for (int run = 0; run < 2; ++run) {
            resetGeneratorStates();
            // The second run changes the seed, so any sample that reads a noise entry differs
            // between the two runs.
            if (run == 1) noiseSeed = 0xCAFEF00Du;
            auto unit = makeUnit<PluckOscillator>(OscillatorKind::pluck);
            ASSERT_NE(unit, nullptr);
            unit->pitch = pitchForPeriod(c.period);
            unit->shape = 0.3f;
            unit->trigger(0);
            const auto out = renderBlocks(*unit, 1, 1.0f);
            ASSERT_EQ(loopOffset(*unit), c.period - 1) << "N " << c.period;
            // Only the first N samples count, because later samples read entries that were written
            // from noise.
            outputs[run].assign(out.begin(), out.begin() + c.period);
        }
        EXPECT_EQ(outputs[0] != outputs[1], c.noiseHeard) << "N " << c.period;
        if (!c.noiseHeard) {
            // x = 1 on the first sample, whatever the weight.
            EXPECT_FLOAT_EQ(outputs[0][0], 1.0f - 0.3f * 0.99f) << "N " << c.period;
        }
    }
}

TEST(PluckOscillator, StringDecays) {
    resetGeneratorStates();
    auto unit = makeUnit<PluckOscillator>(OscillatorKind::pluck);
    ASSERT_NE(unit, nullptr);
    unit->pitch = 69.0f / 128.0f;
    unit->shape = 0.5f;
    unit->trigger(0);
    const auto out = renderBlocks(*unit, 200, 1.0f);
    // Sums the squares of one 128-sample block.
    auto energy = [&](int block) {
        double sum = 0.0;
        for (int i = 0; i < 128; ++i) sum += std::pow(out[static_cast<size_t>(block * 128 + i)], 2.0);
        return sum;
    };
    EXPECT_GT(energy(1), 0.0);
    // The write-back gain of 0.998 and the low-pass must take block 199 below a tenth of the
    // energy of block 1.
    EXPECT_LT(energy(199), 0.1 * energy(1));
}

TEST(PluckOscillator, IndexesStayInTheLineForAnyPitch) {
    const float inf = std::numeric_limits<float>::infinity();
    // NaN, the infinities and huge pitches give loop lengths that are undefined or far outside the
    // ring, yet both indexes must stay within 0 to 1023 after every block.
    const float cases[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f,
                           -3.0f, 3.0f, 1.2f, -0.2f, 0.0f};
    for (float pitch : cases) {
        resetGeneratorStates();
        auto unit = makeUnit<PluckOscillator>(OscillatorKind::pluck);
        ASSERT_NE(unit, nullptr);
        unit->pitch = pitch;
        unit->shape = 0.5f;
        unit->trigger(0);
        for (int block = 0; block < 20; ++block) {
            renderBlocks(*unit, 1, 1.0f);
            ASSERT_GE(unit->readIndex, 0) << "pitch " << pitch;
            ASSERT_LE(unit->readIndex, 1023) << "pitch " << pitch;
            ASSERT_GE(unit->writeIndex, 0) << "pitch " << pitch;
            ASSERT_LE(unit->writeIndex, 1023) << "pitch " << pitch;
        }
    }
}

// The string sample by sample, every index taken round the ring at every
// step: what render and renderSeveral must give, however they split the
// block into stretches where no index wraps.
struct PlainString {
    // Copies the ring, the filter state and the write index at construction. It must therefore be
    // built after trigger and after the test sets the write index.
    explicit PlainString(const PluckOscillator& unit)
        : ring(unit.line, unit.line + PluckOscillator::lineLength), filtered(unit.filtered), write(unit.writeIndex) {}

    void render(const PluckOscillator& settings, float level, float* out, bool adds) {
        const float hz = oscillatorFrequency(noteZeroHz, settings.pitch);
        const float pole = PluckOscillator::smoothingFor(settings.shape);
        const int32_t loop = roundToInt(sampleRate / hz);
        // (loop & 1023) + 1023 is N − 1 modulo 1024. With write 0 and N = 100, read starts at 99,
        // and both indexes then step down by one each sample.
        int32_t read = (write + (loop & 1023) + 1023) & 1023;
        for (int i = 0; i < blockFrames; ++i) {
            const float a = ring[static_cast<size_t>(read)];
            const float b = ring[static_cast<size_t>((read + 1) & 1023)];
            const float x = a + (b - a) * settings.pitch;
            filtered = x + (filtered - x) * pole;
            // The reference adds into the buffer when it mirrors render and overwrites when it
            // mirrors renderSeveral, since adds is passed as !together.
            out[i] = adds ? out[i] + filtered * level : filtered * level;
            ring[static_cast<size_t>(write)] = filtered * 0.998f;
            write = (write - 1) & 1023;
            read = (read - 1) & 1023;
        }
    }

    std::vector<float> ring;
    float filtered;
    int32_t write;
};

TEST(PluckOscillator, RendersGiveTheBitsOfTheRingStepBySampleStep) {
    // Loops of one sample (where the write index meets the read index), of
    // zero (a period under half a sample), the ring's length and beyond, and
    // for NaN; the write indexes start spread round the ring so that wraps
    // fall everywhere in the blocks.
    const float pitches[] = {pitchForPeriod(1),    pitchForPeriod(2),    pitchForPeriod(3),   pitchForPeriod(9),
                             pitchForPeriod(100),  pitchForPeriod(127),  pitchForPeriod(128), pitchForPeriod(129),
                             pitchForPeriod(1023), pitchForPeriod(1024), pitchForPeriod(1025), 0.0f,
                             1.3f,                 std::numeric_limits<float>::quiet_NaN()};
    constexpr int unitCount = sizeof pitches / sizeof pitches[0];
    for (const bool together : {false, true}) {
        for (int width = 1; width <= 5; ++width) {
            SCOPED_TRACE(::testing::Message() << (together ? "renderSeveral, " : "render, ") << width << " at a time");
            resetGeneratorStates();
            std::vector<UnitPtr<PluckOscillator>> units;
            std::vector<PlainString> plain;
            for (int n = 0; n < unitCount; ++n) {
                units.push_back(makeUnit<PluckOscillator>(OscillatorKind::pluck));
                ASSERT_NE(units.back(), nullptr);
                units.back()->trigger(0);
                // Spreads the starting write indexes with 389 and 57 so that wraps land at
                // different places in each block for each width.
                units.back()->writeIndex = (n * 389 + width * 57) & 1023;
                units.back()->pitch = pitches[n];
                // Gives the units shapes of 0 to 0.7 in steps of 0.1, so several smoothing amounts
                // are tested.
                units.back()->shape = 0.1f * static_cast<float>(n % 8);
                plain.emplace_back(*units.back());
            }
            for (int block = 0; block < 20; ++block) {
                // Prefilling the buffers with 0.25 makes adding and overwriting give different
                // outputs.
                std::vector<float> outs(static_cast<size_t>(unitCount) * blockFrames, 0.25f);
                std::vector<float> expected = outs;
                for (int first = 0; first < unitCount; first += width) {
                    const int count = std::min(width, unitCount - first);
                    PluckOscillator* group[5];
                    float* buffers[5];
                    float levels[5];
                    for (int k = 0; k < count; ++k) {
                        group[k] = units[static_cast<size_t>(first + k)].get();
                        buffers[k] = outs.data() + static_cast<size_t>(first + k) * blockFrames;
                        // Each member of a group gets its own level, so renderSeveral cannot mix
                        // up which level goes with which unit.
                        levels[k] = 0.5f + 0.1f * static_cast<float>(k);
                        plain[static_cast<size_t>(first + k)].render(
                            *group[k], levels[k], expected.data() + static_cast<size_t>(first + k) * blockFrames,
                            !together);
                        if (!together) group[k]->render(buffers[k], levels[k]);
                    }
                    // Groups of one to five units cover every group size that renderSeveral is
                    // given here.
                    if (together) PluckOscillator::renderSeveral(group, buffers, levels, count);
                }
                for (int n = 0; n < unitCount; ++n) {
                    SCOPED_TRACE(::testing::Message() << "block " << block << ", pitch " << pitches[n]);
                    const PluckOscillator& unit = *units[static_cast<size_t>(n)];
                    const PlainString& reference = plain[static_cast<size_t>(n)];
                    // memcmp checks the bits, so NaN outputs must match exactly, where a float
                    // comparison would fail.
                    ASSERT_EQ(std::memcmp(outs.data() + static_cast<size_t>(n) * blockFrames,
                                          expected.data() + static_cast<size_t>(n) * blockFrames,
                                          sizeof(float) * blockFrames),
                              0);
                    ASSERT_EQ(std::memcmp(unit.line, reference.ring.data(), sizeof unit.line), 0);
                    ASSERT_EQ(std::memcmp(&unit.filtered, &reference.filtered, sizeof(float)), 0);
                    // The line, the filter state and the write index must all match, because any
                    // gap would change every later block.
                    ASSERT_EQ(unit.writeIndex, reference.write);
                }
            }
        }
    }
}

}  // namespace
}  // namespace kettle
