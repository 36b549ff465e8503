#include "master/ModDelayEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/Constants.h"
#include "tests/support/MasterTestSupport.h"

namespace kettle {
namespace {

using test::make;
using test::Owned;

std::vector<float> renderBlocks(ModDelayEffect& unit, const std::vector<float>& in) {
    std::vector<float> out(in.size(), 0.0f);
    for (std::size_t at = 0; at < in.size(); at += blockFloats) unit.render(&in[at], &out[at]);
    return out;
}

// With the oscillator at phase 0 and param1 = 0 it stays there: the sweep is
// dS = 0, dC = 30 × param2, so every tap sits a whole number of frames back
// and reads the input exactly.
TEST(ModDelayEffect, StillTapsReadWholeFramesBack) {
    struct Case {
        float param2;
        int left[2];   // frames back of the two left taps
        int right[2];  // and of the two right taps
    };
    const Case cases[] = {
        {0.0f, {33, 33}, {33, 33}},
        {1.0f, {3, 33}, {33, 63}},
        {-1.0f, {63, 33}, {33, 3}},
    };
    test::TestSignal signal(17);
    std::vector<float> in(3 * blockFloats);
    for (float& v : in) v = signal.next();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param2);
        Owned<ModDelayEffect> unit = make<ModDelayEffect>();
        unit->trigger(0);
        unit->param1 = 0.0f;
        unit->param2 = c.param2;
        const std::vector<float> out = renderBlocks(*unit, in);
        auto inputAt = [&](int frame, int channel) { return frame < 0 ? 0.0f : in[2 * frame + channel]; };
        for (int frame = 0; frame < 3 * blockFrames; ++frame) {
            const float left = inputAt(frame - c.left[0], 0) + inputAt(frame - c.left[1], 0);
            const float right = inputAt(frame - c.right[0], 1) + inputAt(frame - c.right[1], 1);
            ASSERT_EQ(out[2 * frame], left) << frame;
            ASSERT_EQ(out[2 * frame + 1], right) << frame;
        }
        EXPECT_EQ(unit->phase, 0.0f);
    }
}

TEST(ModDelayEffect, ZeroDepthFirstBlockIsSilentUntilFrame33) {
    Owned<ModDelayEffect> unit = make<ModDelayEffect>();
    unit->trigger(0);
    unit->param1 = 0.7f;  // the phase moves, but a zero depth keeps the taps still
    unit->param2 = 0.0f;
    std::vector<float> in(blockFloats, 1.0f);
    const std::vector<float> out = renderBlocks(*unit, in);
    for (int frame = 0; frame < blockFrames; ++frame) {
        const float expected = frame < 33 ? 0.0f : 2.0f;
        ASSERT_EQ(out[2 * frame], expected) << frame;
        ASSERT_EQ(out[2 * frame + 1], expected) << frame;
    }
}

TEST(ModDelayEffect, PhaseAdvancesOncePerBlockAndWraps) {
    Owned<ModDelayEffect> unit = make<ModDelayEffect>();
    unit->trigger(0);
    unit->param1 = 1.0f;
    unit->param2 = 0.5f;
    const std::vector<float> silence(blockFloats, 0.0f);
    renderBlocks(*unit, silence);
    EXPECT_FLOAT_EQ(unit->phase, 0.0290249437f);
    for (int b = 1; b < 35; ++b) renderBlocks(*unit, silence);  // 35 × 0.029 = 1.016
    EXPECT_GT(unit->phase, 0.0f);
    EXPECT_LT(unit->phase, 0.03f);
}

// A sweep past the write position, a huge or a NaN depth: every read stays in
// the rings (the sanitizer build checks the accesses).
TEST(ModDelayEffect, AnyDepthStaysInsideTheRings) {
    const float values[] = {1.2f, -1.2f, 50.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    test::TestSignal signal(23);
    std::vector<float> in(2 * blockFloats);
    for (float& v : in) v = signal.next();
    for (float value : values) {
        Owned<ModDelayEffect> unit = make<ModDelayEffect>();
        unit->trigger(0);
        unit->param1 = value;
        unit->param2 = value;
        renderBlocks(*unit, in);
        // The rings hold exactly the last 128 frames, whatever the taps did.
        for (int j = 0; j < ModDelayEffect::ringSize; ++j) {
            const int frame = blockFrames + j;
            ASSERT_EQ(unit->leftSamples[j], in[2 * (frame - 1)]) << value;
            ASSERT_EQ(unit->rightSteps[j], in[2 * frame + 1] - in[2 * (frame - 1) + 1]) << value;
        }
    }
}

}  // namespace
}  // namespace kettle
