#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/GeneratorStates.h"
#include "dsp/Kernels.h"
#include "instrument/Lfo.h"
#include "tests/support/InstrumentRecordFixture.h"

namespace kettle {
namespace {

using test::InstrumentRecord;

constexpr int lfo1 = InstrumentParams::lfo1Offset;

struct LfoFixture {
    LfoFixture(int32_t waveform, float rate) {
        record.lfo(lfo1, waveform, rate);
        lfo.attach(record.params().lfo1());
        resetGeneratorStates();
    }
    InstrumentRecord record;
    Lfo lfo;
};

TEST(Lfo, WaveformRanges) {
    struct Case {
        int32_t waveform;
        float low, high;
        bool highIncluded;
    };
    const Case cases[] = {
        {0, -1.0f, 1.0f, true}, {1, -1.0f, 1.0f, true}, {2, -1.0f, 1.0f, true}, {3, -1.0f, 1.0f, true},
        {4, -1.0f, 1.0f, false}, {6, 0.0f, 1.0f, true}, {7, 0.0f, 1.0f, true}, {8, 0.0f, 1.0f, true},
        {9, -1.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        // A rate that does not divide the cycle evenly visits many phases.
        LfoFixture f(c.waveform, 0.37f);
        float seenLow = 10.0f, seenHigh = -10.0f;
        for (int n = 0; n < 5000; ++n) {
            f.lfo.tick();
            seenLow = std::fmin(seenLow, f.lfo.value);
            seenHigh = std::fmax(seenHigh, f.lfo.value);
            ASSERT_GE(f.lfo.value, c.low) << c.waveform;
            if (c.highIncluded) {
                ASSERT_LE(f.lfo.value, c.high) << c.waveform;
            } else {
                ASSERT_LT(f.lfo.value, c.high) << c.waveform;
            }
        }
        if (c.waveform != 9) {  // 9 holds one value; the others sweep their range
            EXPECT_LT(seenLow, c.low + 0.1f) << c.waveform;
            EXPECT_GT(seenHigh, c.high - 0.1f) << c.waveform;
        }
    }
}

TEST(Lfo, ComparisonsWithOneHalfAreStrict) {
    struct Case {
        int32_t waveform;
        float phase;
        float expected;
    };
    const Case cases[] = {
        {1, 0.5f, 0.0f},  {2, 0.5f, 1.0f},  {3, 0.5f, -1.0f}, {7, 0.5f, 0.5f}, {8, 0.5f, 1.0f},
        {2, 0.75f, 0.0f}, {3, 0.75f, 1.0f}, {8, 0.75f, 0.5f}, {2, 0.0f, -1.0f}, {8, 0.25f, 0.5f},
        {1, 1.0f, 1.0f},  // a phase of exactly 1 is not a wrap
    };
    for (const Case& c : cases) {
        LfoFixture f(c.waveform, 0.0f);  // rate 0: the phase stays where it is put
        f.lfo.phase = c.phase;
        f.lfo.tick();
        EXPECT_EQ(f.lfo.phase, c.phase) << c.waveform;
        EXPECT_EQ(f.lfo.value, c.expected) << c.waveform << " at " << c.phase;
    }
}

TEST(Lfo, SineAtAQuarterCycle) {
    LfoFixture f(0, 0.0f);
    f.lfo.phase = 0.25f;
    f.lfo.tick();
    EXPECT_NEAR(f.lfo.value, 1.0f, 1e-6f);
    LfoFixture g(6, 0.0f);
    g.lfo.phase = 0.75f;
    g.lfo.tick();
    EXPECT_NEAR(g.lfo.value, 0.0f, 1e-6f);
}

// LFOs in step share their sine, and each tick still gives its own value:
// runs of equal phases, a change of phase, a waveform without a sine between
// and a held LFO whose kept sine is for its own angle.
TEST(Lfo, SharedSinesGiveEachLfoItsOwnValue) {
    struct Entry {
        int32_t waveform;
        float phase;
    };
    const Entry entries[] = {{0, 0.1f}, {0, 0.1f}, {6, 0.1f}, {0, 0.3f}, {0, 0.3f},
                             {2, 0.3f}, {0, 0.3f}, {0, 0.1f}, {6, 0.7f}, {6, 0.7f}};
    constexpr int count = sizeof entries / sizeof entries[0];
    std::vector<std::unique_ptr<LfoFixture>> shared, alone;
    std::vector<Lfo*> lfos;
    for (const Entry& entry : entries) {
        for (auto* list : {&shared, &alone}) {
            list->push_back(std::make_unique<LfoFixture>(entry.waveform, 0.2f));
            list->back()->lfo.phase = entry.phase;
        }
        lfos.push_back(&shared.back()->lfo);
    }
    (void)shared[6]->lfo.sineMemo(0.5f, sine);  // a stale kept sine, for another angle
    shareLfoSines(lfos.data(), count);
    for (int n = 0; n < count; ++n) {
        shared[n]->lfo.tick();
        alone[n]->lfo.tick();
        EXPECT_EQ(std::bit_cast<uint32_t>(shared[n]->lfo.value), std::bit_cast<uint32_t>(alone[n]->lfo.value)) << n;
    }
}

TEST(Lfo, PhaseStepAndWrap) {
    // rate 0.1: 0.1 / 44100 × 2048 per block, one cycle in about 215 blocks.
    LfoFixture f(7, 0.1f);
    const float step = 0.1f / 44100.0f * 2048.0f;
    f.lfo.tick();
    EXPECT_EQ(f.lfo.phase, step);
    int ticks = 1;
    while (f.lfo.phase >= step && ticks < 1000) {
        f.lfo.tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 216);  // the tick that passes 1 wraps back below one step
    EXPECT_EQ(f.lfo.value, f.lfo.phase);
}

TEST(Lfo, RateAboveTheBlockRateLetsThePhaseGrowPastOne) {
    // rate 44.1 gives a step of 2.048 cycles per tick.
    LfoFixture f(7, 44.1f);
    f.lfo.tick();
    f.lfo.tick();
    EXPECT_GT(f.lfo.phase, 2.0f);  // loses only 1 per tick
}

TEST(Lfo, SampleAndHoldDrawsOnlyOnAWrap) {
    LfoFixture f(4, 0.3f * 44100.0f / 2048.0f);  // a step of about 0.3
    f.lfo.value = 0.25f;                          // left over from the last note
    f.lfo.phase = 0.0f;                           // note start
    for (int n = 0; n < 3; ++n) {
        f.lfo.tick();
        EXPECT_EQ(f.lfo.value, 0.25f) << n;
    }
    EXPECT_EQ(noiseSeed, initialNoiseSeed);
    f.lfo.tick();  // the phase passes 1
    EXPECT_FLOAT_EQ(f.lfo.value, -0.5897996425628662f);
    EXPECT_NE(noiseSeed, initialNoiseSeed);
}

TEST(Lfo, RandomPerVoiceDrawsOnceInItsLife) {
    LfoFixture f(9, 0.1f);
    EXPECT_TRUE(f.lfo.drawPending);
    f.lfo.tick();
    EXPECT_FLOAT_EQ(f.lfo.value, -0.5897996425628662f);
    EXPECT_FALSE(f.lfo.drawPending);
    const uint32_t seedAfterDraw = noiseSeed;
    f.lfo.phase = 0.0f;  // a later note on the same voice
    for (int n = 0; n < 300; ++n) f.lfo.tick();
    EXPECT_FLOAT_EQ(f.lfo.value, -0.5897996425628662f);
    EXPECT_EQ(noiseSeed, seedAfterDraw);

    // Another voice's LFO draws its own value, the generator's next.
    Lfo other;
    other.attach(f.record.params().lfo1());
    other.tick();
    EXPECT_FLOAT_EQ(other.value, -0.6289780139923096f);
}

TEST(Lfo, SmoothedRandomWalk) {
    const float rate = 0.2f;
    LfoFixture f(5, rate);
    const float k = rate * 0.5f;
    f.lfo.tick();
    // The position moves by the old slope (0) before the slope chases noise.
    EXPECT_EQ(f.lfo.value, 0.0f);
    EXPECT_FLOAT_EQ(f.lfo.smoothSlope, k * -0.5897996425628662f);
    const float slope = f.lfo.smoothSlope;
    f.lfo.tick();
    EXPECT_FLOAT_EQ(f.lfo.value, k * slope);
    EXPECT_EQ(f.lfo.smoothValue, f.lfo.value);
}

TEST(Lfo, UnknownWaveformLeavesTheValueAlone) {
    for (int32_t waveform : {10, 12, -1, 0x7FFFFFFF}) {
        LfoFixture f(waveform, 0.5f);
        f.lfo.tick();
        EXPECT_EQ(f.lfo.value, 0.0f) << waveform;
        f.lfo.value = 0.4f;
        f.lfo.tick();
        EXPECT_EQ(f.lfo.value, 0.4f) << waveform;
        EXPECT_EQ(noiseSeed, initialNoiseSeed);
    }
}

}  // namespace
}  // namespace kettle
