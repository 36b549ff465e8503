// Oscillators run by kind in lanes must give exactly the values their own
// render adds, leave the same state behind and draw the shared generators in
// the same order.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/Constants.h"
#include "dsp/GeneratorStates.h"
#include "tests/support/LaneSetsSupport.h"
#include "tests/support/OscillatorHarness.h"
#include "units/BandNoiseOscillator.h"
#include "units/BounceOscillator.h"
#include "units/ClickOscillator.h"
#include "units/HighNoiseOscillator.h"
#include "units/OscillatorJob.h"
#include "units/ParabolicSineOscillator.h"
#include "units/PluckOscillator.h"
#include "units/PulseOscillator.h"
#include "units/SampleOscillator.h"
#include "units/SawOscillator.h"

namespace kettle {
namespace {

using test::UnitPtr;

struct Unit {
    UnitPtr<Oscillator> lanes;
    UnitPtr<Oscillator> alone;
    float level;
};

UnitPtr<Oscillator> make(int32_t kind, uint32_t seed) {
    UnitPtr<Oscillator> unit(createOscillator(kind));
    unit->pitch = 0.2f + 0.05f * static_cast<float>(seed % 13);
    unit->shape = 0.1f * static_cast<float>(seed % 9) - 0.1f;  // one negative shape per kind
    unit->trigger(static_cast<uint8_t>(48 + seed % 16));
    return unit;
}

// Everything the unit keeps between blocks, as bytes (the pluck's ring
// included), for the kinds whose members are all plain values.
template <class T>
bool sameObject(const Oscillator* a, const Oscillator* b) {
    return std::memcmp(static_cast<const void*>(static_cast<const T*>(a)),
                       static_cast<const void*>(static_cast<const T*>(b)), sizeof(T)) == 0;
}

bool sameState(int32_t kind, const Oscillator* a, const Oscillator* b) {
    switch (static_cast<OscillatorKind>(kind)) {
        case OscillatorKind::saw:
            return sameObject<SawOscillator>(a, b);
        case OscillatorKind::pulse:
            return sameObject<PulseOscillator>(a, b);
        case OscillatorKind::bounce:
            return sameObject<BounceOscillator>(a, b);
        case OscillatorKind::parabolicSine:
            return sameObject<ParabolicSineOscillator>(a, b);
        case OscillatorKind::bandNoise:
            return sameObject<BandNoiseOscillator>(a, b);
        case OscillatorKind::click:
            return sameObject<ClickOscillator>(a, b);
        case OscillatorKind::pluck:
            return sameObject<PluckOscillator>(a, b);
        case OscillatorKind::sample:
            return sameObject<SampleOscillator>(a, b);
        case OscillatorKind::highNoise:
            return sameObject<HighNoiseOscillator>(a, b);
    }
    return false;
}

// Units of each kind (copies[kind - 1] of them), the kinds interleaved as
// the voices of instruments give them, run as jobs for three blocks against
// each unit rendering alone.
void expectJobsGiveTheUnitsOwnValues(const int (&copies)[9]) {
    resetGeneratorStates();
    std::vector<Unit> units;
    std::vector<int32_t> kinds;
    uint32_t seed = 0;
    for (int copy = 0; copy < 16; ++copy) {
        for (int32_t kind = 1; kind <= 9; ++kind) {
            if (copy >= copies[kind - 1]) continue;
            ++seed;
            // The pluck's trigger draws its ring: the same one for both.
            const uint32_t before = noiseSeed;
            UnitPtr<Oscillator> lanes = make(kind, seed);
            noiseSeed = before;
            units.push_back(Unit{std::move(lanes), make(kind, seed), 0.1f * static_cast<float>(seed % 7)});
            kinds.push_back(kind);
        }
    }

    for (int block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        // Alone, in job order, each into -0 so that its output is exactly
        // what it adds.
        const uint32_t seeds[] = {kind5Seed, kind9SeedA, kind9SeedB};
        std::vector<float> expected(units.size() * blockFrames, -0.0f);
        for (std::size_t n = 0; n < units.size(); ++n) {
            units[n].alone->render(expected.data() + n * blockFrames, units[n].level);
        }
        const uint32_t seedsAfter[] = {kind5Seed, kind9SeedA, kind9SeedB};

        kind5Seed = seeds[0];
        kind9SeedA = seeds[1];
        kind9SeedB = seeds[2];
        std::vector<float> outs(units.size() * blockFrames, 1.0f);  // overwritten
        std::vector<OscillatorJob> jobs;
        for (std::size_t n = 0; n < units.size(); ++n) {
            jobs.push_back(OscillatorJob{units[n].lanes.get(), units[n].level, outs.data() + n * blockFrames});
        }
        runOscillatorJobs(jobs.data(), static_cast<int>(jobs.size()));

        EXPECT_EQ(kind5Seed, seedsAfter[0]);
        EXPECT_EQ(kind9SeedA, seedsAfter[1]);
        EXPECT_EQ(kind9SeedB, seedsAfter[2]);
        for (std::size_t n = 0; n < units.size(); ++n) {
            SCOPED_TRACE(::testing::Message() << "unit " << n << " kind " << kinds[n]);
            EXPECT_EQ(std::memcmp(outs.data() + n * blockFrames, expected.data() + n * blockFrames,
                                  sizeof(float) * blockFrames),
                      0);
            EXPECT_TRUE(sameState(kinds[n], units[n].lanes.get(), units[n].alone.get()));
        }
    }
}

TEST(OscillatorJob, EveryKindGivesTheValuesItsRenderAddsAndDrawsInTheSameOrder) {
    // Per kind: saw, pulse, bounce, parabolic sine, band noise, click, pluck,
    // sample, high noise. The lane kinds run in passes, a group of each kind
    // with jobs left side by side, or two of each when every one of them has
    // more than a group's worth left; a pass may leave lanes unused.
    const struct {
        const char* name;
        int copies[9];
    } cases[] = {
        {"seven of each: every kind on its own", {7, 7, 7, 7, 7, 7, 7, 7, 7}},
        {"one of each: every kind side by side", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"four of each: full groups side by side", {4, 4, 4, 4, 4, 4, 4, 4, 4}},
        {"some on their own, some side by side", {5, 1, 2, 4, 2, 1, 1, 1, 9}},
        {"one kind alone", {0, 0, 0, 0, 3, 0, 0, 0, 0}},
        {"sixteen saws beside three noises", {16, 0, 0, 0, 3, 0, 0, 0, 3}},
        {"sixteen of each: several passes, the last one sparse", {16, 16, 16, 16, 16, 16, 16, 16, 16}},
        {"nine of each: a full group of eight lanes and one more", {9, 9, 9, 9, 9, 9, 9, 9, 9}},
        {"thirty-three saws beside nine pulses: more than an eight-lane pass", {33, 9, 0, 0, 0, 0, 0, 0, 0}},
    };
    test::forEachLaneSet([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            expectJobsGiveTheUnitsOwnValues(c.copies);
        }
    });
}

}  // namespace
}  // namespace kettle
