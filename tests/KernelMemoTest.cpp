#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dsp/KernelMemo.h"

namespace kettle {
namespace {

float fromBits(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

uint32_t bitsOf(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// A kernel that tells every argument apart by its bits, counting its calls.
struct BitsKernel {
    int* calls;
    float operator()(float x) const {
        ++*calls;
        return static_cast<float>(bitsOf(x) % 1000003u);
    }
};

// Successive arguments: whether the memo must call the kernel again. Equal
// values with other bits (+0 and -0, NaNs with other payloads) are other
// arguments; the first call computes even for all-zero bits.
TEST(KernelMemo, ComputesAgainExactlyWhenTheArgumentBitsChange) {
    const float quietNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float argument;
        bool computes;
    } steps[] = {
        {0.0f, true},       {0.0f, false},           {-0.0f, true},
        {-0.0f, false},     {0.5f, true},            {0.5f, false},
        {quietNaN, true},   {quietNaN, false},       {fromBits(bitsOf(quietNaN) | 1u), true},
        {0.5f, true},
    };
    int calls = 0;
    KernelMemo memo;
    for (const auto& step : steps) {
        const int before = calls;
        const float result = memo(step.argument, BitsKernel{&calls});
        EXPECT_EQ(calls - before, step.computes ? 1 : 0) << "argument bits " << std::hex << bitsOf(step.argument);
        int check = 0;
        EXPECT_EQ(bitsOf(result), bitsOf(BitsKernel{&check}(step.argument)));
    }
}

}  // namespace
}  // namespace kettle
