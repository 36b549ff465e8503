// The lanes must give exactly the bits of one voice's filters rendering one
// after the other and then panning: every kind in both slots, series and
// side by side, with empty slots, across group and chunk boundaries, and in
// the cases where the filters are not run at all.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/Constants.h"
#include "engine/Memory.h"
#include "tests/support/LaneSetsSupport.h"
#include "units/FilterPanJob.h"
#include "units/VoiceFilter.h"

namespace kettle {
namespace {

struct FilterDeleter {
    void operator()(VoiceFilter* filter) const { destroyObject(filter); }
};
using FilterPtr = std::unique_ptr<VoiceFilter, FilterDeleter>;

// One voice's filter pair and pan glide, twice: once for the reference
// computation, once for the lanes.
struct Voice {
    Voice(int32_t kind1, int32_t kind2, bool parallel, uint32_t seed)
        : first(createVoiceFilter(kind1)),
          second(createVoiceFilter(kind2)),
          firstCopy(createVoiceFilter(kind1)),
          secondCopy(createVoiceFilter(kind2)),
          parallel(parallel),
          seed(seed) {
        for (VoiceFilter* f : {first.get(), second.get(), firstCopy.get(), secondCopy.get()}) {
            if (f == nullptr) continue;
            f->trigger();
            f->cutoff = 0.2f + 0.1f * static_cast<float>(seed % 7);
            f->resonance = 0.15f * static_cast<float>(seed % 5);
        }
        leftGain = 0.01f * static_cast<float>(seed % 11);
        rightGain = -0.02f * static_cast<float>(seed % 3);
    }

    // A new block of input: a different signal for each voice and block.
    void fill(int block) {
        for (int i = 0; i < blockFrames; ++i) {
            mono[i] = std::sin(0.01f * static_cast<float>((seed + 3) * (i + 1 + block * blockFrames)));
        }
    }

    // What Voice::render did before the lanes: the filters' own render in
    // place, then the panner's loop (the products it added into the
    // instrument's block).
    void reference(float leftStep, float rightStep, float* out) const {
        float buffer[blockFrames];
        std::memcpy(buffer, mono, sizeof buffer);
        if (!parallel) {
            if (firstCopy) firstCopy->render(buffer, buffer);
            if (secondCopy) secondCopy->render(buffer, buffer);
        } else {
            float side[blockFrames];
            if (firstCopy) firstCopy->render(buffer, side);
            if (secondCopy) secondCopy->render(buffer, buffer);
            if (firstCopy) {
                for (int i = 0; i < blockFrames; ++i) buffer[i] = buffer[i] + side[i];
            }
        }
        float left = leftGain;
        float right = rightGain;
        for (int i = 0; i < blockFrames; ++i) {
            left += leftStep;
            right += rightStep;
            out[2 * i] = buffer[i] * left;
            out[2 * i + 1] = buffer[i] * right;
        }
    }

    FilterPanJob job(float leftStep, float rightStep) {
        FilterPanJob job{first.get(), second.get(), parallel, mono};
        job.leftGain = leftGain;
        job.rightGain = rightGain;
        job.leftStep = leftStep;
        job.rightStep = rightStep;
        job.stereo = stereo;
        return job;
    }

    FilterPtr first, second, firstCopy, secondCopy;
    bool parallel;
    uint32_t seed;
    float leftGain, rightGain;
    float mono[blockFrames] = {};
    float stereo[blockFloats] = {};
};

bool sameBits(const float* a, const float* b, int count) { return std::memcmp(a, b, sizeof(float) * count) == 0; }

bool sameState(const VoiceFilter* a, const VoiceFilter* b) {
    if (a == nullptr || b == nullptr) return a == b;
    const float left[] = {a->low, a->high, a->band, a->coefficient};
    const float right[] = {b->low, b->high, b->band, b->coefficient};
    return sameBits(left, right, 4);
}

// Runs the voices' jobs in one call and compares every output and state with
// the reference, block after block.
void expectSameAsAlone(std::vector<std::unique_ptr<Voice>>& voices, int blocks, bool refill = true) {
    for (int block = 0; block < blocks; ++block) {
        std::vector<FilterPanJob> jobs;
        std::vector<std::vector<float>> expected;
        for (auto& voice : voices) {
            if (refill) voice->fill(block);
            const float leftStep = 0.001f * static_cast<float>(voice->seed % 4);
            const float rightStep = -0.0005f;
            expected.emplace_back(blockFloats);
            voice->reference(leftStep, rightStep, expected.back().data());
            jobs.push_back(voice->job(leftStep, rightStep));
        }
        runFilterPanJobs(jobs.data(), static_cast<int>(jobs.size()));
        for (std::size_t v = 0; v < voices.size(); ++v) {
            const Voice& voice = *voices[v];
            SCOPED_TRACE(::testing::Message() << "voice " << v << " block " << block);
            EXPECT_TRUE(sameBits(voice.stereo, expected[v].data(), blockFloats));
            EXPECT_TRUE(sameState(voice.first.get(), voice.firstCopy.get()));
            EXPECT_TRUE(sameState(voice.second.get(), voice.secondCopy.get()));
        }
    }
}

TEST(FilterPanJob, EveryPairingGivesTheBitsOfTheFiltersRenderingAlone) {
    // Six voices of each of the fifty pairings (no filter or kinds 1..4 in
    // each slot, series or side by side): uniform groups, groups that mix
    // pairings, unused lanes and more jobs than one pass takes.
    std::vector<std::unique_ptr<Voice>> voices;
    uint32_t seed = 1;
    for (int copy = 0; copy < 6; ++copy) {
        for (int32_t kind1 = 0; kind1 <= 4; ++kind1) {
            for (int32_t kind2 = 0; kind2 <= 4; ++kind2) {
                for (bool parallel : {false, true}) voices.push_back(std::make_unique<Voice>(kind1, kind2, parallel, seed++));
            }
        }
    }
    test::forEachLaneSet([&] { expectSameAsAlone(voices, 3); });
}

TEST(FilterPanJob, SilenceAndOddValuesGiveTheSameBits) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float input;        // every sample
        float state;        // low, high and band of both filters
        float cutoff;       // of both filters
        float coefficient;  // of both filters
    };
    const Case cases[] = {
        {"+0 in, +0 state: not run", 0.0f, 0.0f, 0.5f, 0.001f},
        {"-0 in", -0.0f, 0.0f, 0.5f, 0.001f},
        {"+0 in, -0 state", 0.0f, -0.0f, 0.5f, 0.001f},
        {"+0 in, ringing state", 0.0f, 0.25f, 0.5f, 0.001f},
        {"+0 in, NaN cutoff", 0.0f, 0.0f, nan, 0.001f},
        {"+0 in, NaN coefficient", 0.0f, 0.0f, 0.5f, nan},
        {"infinite input", infinity, 0.0f, 0.5f, 0.001f},
        {"huge cutoff", 1.0f, 0.0f, 1e30f, 0.001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Voice>> voices;
        for (bool parallel : {false, true}) {
            for (int32_t kind = 1; kind <= 4; ++kind) {
                auto voice = std::make_unique<Voice>(kind, 5 - kind, parallel, static_cast<uint32_t>(kind));
                for (float& x : voice->mono) x = c.input;
                for (VoiceFilter* f : {voice->first.get(), voice->second.get(), voice->firstCopy.get(),
                                       voice->secondCopy.get()}) {
                    f->low = f->high = f->band = c.state;
                    f->cutoff = c.cutoff;
                    f->coefficient = c.coefficient;
                }
                voices.push_back(std::move(voice));
            }
        }
        test::forEachLaneSet([&] { expectSameAsAlone(voices, 2, false); });
    }
}

}  // namespace
}  // namespace kettle
