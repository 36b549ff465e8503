#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/Constants.h"
#include "engine/Memory.h"
#include "units/VoiceFilter.h"

namespace kettle {
namespace {

struct FilterHandle {
    explicit FilterHandle(int32_t kind) : filter(createVoiceFilter(kind)) {}
    ~FilterHandle() { destroyObject(filter); }
    FilterHandle(const FilterHandle&) = delete;
    FilterHandle& operator=(const FilterHandle&) = delete;
    VoiceFilter* operator->() const { return filter; }
    VoiceFilter* filter;
};

TEST(VoiceFilter, FactoryMakesKindsOneToFour) {
    for (int32_t kind : {0, 5, -1, 0x7FFFFFFF}) EXPECT_EQ(createVoiceFilter(kind), nullptr) << kind;
    FilterHandle low(1), band(2), high(3), notch(4);
    EXPECT_NE(dynamic_cast<LowPassFilter*>(low.filter), nullptr);
    EXPECT_NE(dynamic_cast<BandPassFilter*>(band.filter), nullptr);
    EXPECT_NE(dynamic_cast<HighPassFilter*>(high.filter), nullptr);
    EXPECT_NE(dynamic_cast<NotchFilter*>(notch.filter), nullptr);
}

TEST(VoiceFilter, ConstantInputSettles) {
    struct Case {
        int32_t kind;
        float settlesTo;  // as a share of the input
    };
    const Case cases[] = {{1, 1.0f}, {2, 0.0f}, {3, 0.0f}, {4, 1.0f}};
    for (const Case& c : cases) {
        FilterHandle filter(c.kind);
        filter->trigger();
        filter->cutoff = 0.5f;
        filter->resonance = 0.3f;
        float input[blockFrames], output[blockFrames];
        for (float& sample : input) sample = 0.7f;
        for (int b = 0; b < 60; ++b) filter->render(input, output);
        for (int i = 0; i < blockFrames; ++i) EXPECT_NEAR(output[i], 0.7f * c.settlesTo, 1e-4f) << c.kind;
    }
}

TEST(VoiceFilter, InPlaceEqualsOutOfPlace) {
    for (int32_t kind = 1; kind <= 4; ++kind) {
        FilterHandle a(kind), b(kind);
        for (VoiceFilter* filter : {a.filter, b.filter}) {
            filter->trigger();
            filter->resonance = 0.6f;
        }
        uint32_t seed = 1;
        for (int block = 0; block < 4; ++block) {
            float input[blockFrames], separate[blockFrames], inPlace[blockFrames];
            for (float& sample : input) {
                seed = seed * 1664525u + 1013904223u;
                sample = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            }
            std::memcpy(inPlace, input, sizeof input);
            a->cutoff = b->cutoff = 0.2f * static_cast<float>(block + 1);  // glides too
            a->render(input, separate);
            b->render(inPlace, inPlace);
            EXPECT_EQ(std::memcmp(separate, inPlace, sizeof separate), 0) << kind << " block " << block;
        }
    }
}

TEST(VoiceFilter, CutoffMapsToTheCoefficient) {
    struct Case {
        float cutoff;
        float coefficient;
    };
    const Case cases[] = {
        {0.0f, 1.0f / 256.0f}, {0.125f, 1.0f / 128.0f}, {0.5f, 1.0f / 16.0f}, {0.75f, 0.25f},
        {1.0f, 1.0f},          {2.0f, 1.0f},            {-1.0f, 0.001f},      {-0.25f, 0.001f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(filterCoefficient(c.cutoff), c.coefficient) << c.cutoff;
        FilterHandle filter(1);
        filter->trigger();
        filter->cutoff = c.cutoff;
        float buffer[blockFrames] = {};
        filter->render(buffer, buffer);
        EXPECT_EQ(filter->coefficient, filterCoefficient(c.cutoff)) << c.cutoff;  // exactly the target
    }
    // Just above the floor the mapping is not clamped yet.
    EXPECT_GT(filterCoefficient(-0.24f), 0.001f);
}

// Prepared side by side, each filter finds the coefficient of its own
// cutoff; a filter that already holds its cutoff's coefficient keeps it.
// More filters than one batch, with gaps, a NaN and clamped cutoffs.
TEST(VoiceFilter, PreparedTargetCoefficientsAreEachFiltersOwn) {
    constexpr int count = 45;
    std::vector<std::unique_ptr<FilterHandle>> handles;
    std::vector<VoiceFilter*> filters;
    for (int n = 0; n < count; ++n) {
        handles.push_back(std::make_unique<FilterHandle>(1 + n % 4));
        VoiceFilter* filter = handles.back()->filter;
        filter->cutoff = n == 7 ? std::nanf("") : n == 8 ? 5.0f : n == 9 ? -3.0f : 0.02f * static_cast<float>(n) - 0.1f;
        if (n % 5 == 0) (void)filter->targetCoefficient();  // already held
        filters.push_back(n % 11 == 3 ? nullptr : filter);
    }
    prepareTargetCoefficients(filters.data(), count);
    for (int n = 0; n < count; ++n) {
        VoiceFilter* filter = handles[n]->filter;
        if (filters[n] == nullptr) continue;
        EXPECT_TRUE(filter->coefficientMemo.holds(filter->cutoff)) << n;
        EXPECT_EQ(std::bit_cast<uint32_t>(filter->targetCoefficient()),
                  std::bit_cast<uint32_t>(filterCoefficient(filter->cutoff)))
            << n << ": cutoff " << filter->cutoff;
    }
}

TEST(VoiceFilter, Damping) {
    EXPECT_EQ(filterDamping(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(filterDamping(1.0f), 1.0f / 11.0f);
    EXPECT_FLOAT_EQ(filterDamping(0.5f), 1.0f / 6.0f);
    // Negative settings would make the damping infinite or negative.
    EXPECT_EQ(filterDamping(-0.1f), 1.0f);
    EXPECT_EQ(filterDamping(-3.0f), 1.0f);
}

TEST(VoiceFilter, TriggerResetsTheStateAndTheGlideStartsLow) {
    FilterHandle filter(1);
    filter->cutoff = 0.9f;
    float buffer[blockFrames];
    for (float& sample : buffer) sample = 1.0f;
    filter->render(buffer, buffer);
    filter->trigger();
    EXPECT_EQ(filter->coefficient, 0.001f);
    EXPECT_EQ(filter->low, 0.0f);
    EXPECT_EQ(filter->band, 0.0f);
    EXPECT_EQ(filter->high, 0.0f);
    EXPECT_EQ(filter->cutoff, 0.9f);  // left to the modulation matrix
}

TEST(VoiceFilter, FirstBlockGlidesFromTheFloor) {
    // A filter gliding from 0.001 to 1/16 and one held at 0.001 agree on
    // sample 0 (both use 0.001) and part from sample 1 on.
    FilterHandle gliding(1), held(1);
    gliding->trigger();
    held->trigger();
    gliding->cutoff = 0.5f;
    held->cutoff = -1.0f;  // clamped to the floor
    float input[blockFrames], a[blockFrames], b[blockFrames];
    for (float& sample : input) sample = 1.0f;
    gliding->render(input, a);
    held->render(input, b);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_GT(a[1], b[1]);

    // Later blocks with the same cutoff use a constant coefficient: the
    // output matches a filter that starts right at the target.
    FilterHandle steady(1);
    steady->trigger();
    steady->coefficient = 1.0f / 16.0f;
    steady->cutoff = 0.5f;
    steady->low = gliding->low;
    steady->band = gliding->band;
    steady->high = gliding->high;
    gliding->render(input, a);
    steady->render(input, b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

TEST(VoiceFilter, GlideReachesHalfWayInTheMiddleOfTheBlock) {
    // With a zero input the state stays 0, so only the coefficient moves;
    // probe it through a single impulse at sample 64 against held filters.
    FilterHandle gliding(1);
    gliding->trigger();
    gliding->cutoff = 0.5f;
    float input[blockFrames] = {};
    input[64] = 1.0f;
    float out[blockFrames];
    gliding->render(input, out);
    // At sample 64 the coefficient is 0.001 + 64 × step, half-way to 1/16.
    const float c = 0.001f + 64.0f * ((0.0625f - 0.001f) * 0.0078125f);
    // One sample of the two passes from a zero state with x = 1, q = 1:
    // low = c·(c·(1)) after the second pass.
    float low = 0.0f, band = 0.0f, high = 0.0f;
    for (int pass = 0; pass < 2; ++pass) {
        low = low + c * band;
        high = 1.0f - low - band;
        band = band + c * high;
    }
    EXPECT_NEAR(out[64], low, 1e-8f);
}

}  // namespace
}  // namespace kettle
