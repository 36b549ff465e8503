// The lanes must give exactly the bits of one voice's filters rendering one
// after the other and then panning: every kind in both slots, series and
// side by side, with empty slots, across group and chunk boundaries, and in
// the cases where the filters are not run at all; and, for jobs that sum
// their oscillators, the bits of the oscillators rendering alone and adding
// up, whether the saws and pulses render in the filters' loop or first.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "dsp/Constants.h"
#include "dsp/GeneratorStates.h"
#include "engine/Memory.h"
#include "tests/support/LaneSetsSupport.h"
#include "tests/support/OscillatorHarness.h"
#include "units/FilterPanJob.h"
#include "units/OscillatorJob.h"
#include "units/PulseOscillator.h"
#include "units/SawOscillator.h"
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


// A voice whose input is the sum of its oscillators: the filter pair and pan
// of Voice above, and its oscillators twice, once to render alone for the
// reference and once for the jobs. Kind 0 stands for a silent oscillator's
// shared block of +0.
struct SourcedVoice {
    SourcedVoice(std::vector<int32_t> kinds, uint32_t seed)
        : filters(1 + static_cast<int32_t>(seed % 4), static_cast<int32_t>(seed % 5), seed % 2 == 1, seed),
          kinds(std::move(kinds)) {
        for (std::size_t k = 0; k < this->kinds.size(); ++k) {
            const int32_t kind = this->kinds[k];
            if (kind == 0) {
                jobsUnits.emplace_back();
                aloneUnits.emplace_back();
                continue;
            }
            // A pluck's trigger draws its ring from the shared generator:
            // the same ring for both.
            const uint32_t before = noiseSeed;
            for (auto* units : {&jobsUnits, &aloneUnits}) {
                noiseSeed = before;
                units->emplace_back(createOscillator(kind));
                Oscillator& unit = *units->back();
                unit.pitch = 0.15f + 0.07f * static_cast<float>((seed + k) % 11);
                unit.shape = 0.1f * static_cast<float>((seed + k) % 9);
                unit.trigger(static_cast<uint8_t>(40 + (seed * 7 + k) % 60));
            }
            levels.push_back(0.05f * static_cast<float>(1 + (seed + k) % 9));
        }
    }

    // The oscillators alone, each into -0, added in slot order from +0: the
    // reference input.
    void reference() {
        float sum[blockFrames];
        for (float& x : sum) x = 0.0f;
        std::size_t level = 0;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            float out[blockFrames];
            for (float& x : out) x = kinds[k] == 0 ? 0.0f : -0.0f;
            if (kinds[k] != 0) aloneUnits[k]->render(out, levels[level++]);
            for (int i = 0; i < blockFrames; ++i) sum[i] = sum[i] + out[i];
        }
        std::memcpy(filters.mono, sum, sizeof sum);
    }

    // The voice's oscillator jobs (appended to list) and its filter job, as
    // Voice::startBlock and filterPanJob write them.
    FilterPanJob job(float leftStep, float rightStep, std::vector<OscillatorJob>& list, std::vector<int>& listedAt) {
        FilterPanJob job = filters.job(leftStep, rightStep);
        job.mono = nullptr;
        job.sum = sum;
        std::size_t level = 0;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const int slot = static_cast<int>(k);
            if (kinds[k] == 0) {
                job.sources[slot] = plusZeros;
                job.listedPattern = withSource(job.listedPattern, slot, blockSource);
                listedAt.push_back(-1);
                continue;
            }
            const int kind = sourceKindOf(*jobsUnits[k]);
            job.listedPattern = withSource(job.listedPattern, slot, kind);
            listedAt.push_back(kind == blockSource ? -1 : static_cast<int>(list.size()));
            list.push_back(OscillatorJob{jobsUnits[k].get(), levels[level++], outs[k]});
            job.sources[slot] = outs[k];
        }
        job.sourceCount = static_cast<int>(kinds.size());
        return job;
    }

    static constexpr float plusZeros[blockFrames] = {};
    Voice filters;
    std::vector<int32_t> kinds;
    std::vector<test::UnitPtr<Oscillator>> jobsUnits, aloneUnits;
    std::vector<float> levels;
    float outs[3][blockFrames] = {};
    float sum[blockFrames] = {};
};

bool sameOscillator(const Oscillator* a, const Oscillator* b) {
    if (a == nullptr || b == nullptr) return a == b;
    if (const auto* saw = dynamic_cast<const SawOscillator*>(a)) {
        const auto* other = static_cast<const SawOscillator*>(b);
        const float left[] = {saw->phase, saw->increment, saw->inverseIncrement};
        const float right[] = {other->phase, other->increment, other->inverseIncrement};
        return sameBits(left, right, 3);
    }
    if (const auto* pulse = dynamic_cast<const PulseOscillator*>(a)) {
        const auto* other = static_cast<const PulseOscillator*>(b);
        const float left[] = {pulse->countdown, pulse->polarity, pulse->period, pulse->lowLength, pulse->highLength};
        const float right[] = {other->countdown, other->polarity, other->period, other->lowLength, other->highLength};
        return sameBits(left, right, 5);
    }
    return true;  // other kinds render alone in both, compared through their output
}

// How the saws and pulses reach the filter jobs: as the engine hands them
// over, or every one of them by hand (sparse groups, and patterns the loop
// cannot take, which the runner renders first).
enum class Handover { planned, everyOne };

void expectSourcedSameAsAlone(std::vector<std::unique_ptr<SourcedVoice>>& voices, Handover handover) {
    for (int block = 0; block < 3; ++block) {
        std::vector<OscillatorJob> list;
        list.reserve(3 * voices.size());
        std::vector<FilterPanJob> jobs;
        std::vector<std::vector<int>> listedAt(voices.size());
        std::vector<std::vector<float>> expected;
        for (std::size_t v = 0; v < voices.size(); ++v) {
            SourcedVoice& voice = *voices[v];
            const float leftStep = 0.001f * static_cast<float>(voice.filters.seed % 4);
            const float rightStep = -0.0005f;
            voice.reference();
            expected.emplace_back(blockFloats);
            voice.filters.reference(leftStep, rightStep, expected.back().data());
            jobs.push_back(voice.job(leftStep, rightStep, list, listedAt[v]));
        }
        int listCount = static_cast<int>(list.size());
        for (std::size_t v = 0; v < voices.size(); ++v) {
            for (std::size_t k = 0; k < listedAt[v].size(); ++k) {
                if (listedAt[v][k] >= 0) jobs[v].listed[k] = &list[static_cast<std::size_t>(listedAt[v][k])];
            }
        }
        if (handover == Handover::planned) {
            listCount = planFilterPanJobs(jobs.data(), static_cast<int>(jobs.size()), list.data(), listCount);
        } else {
            // Patterns the loop cannot take included: the runner renders
            // those first.
            for (FilterPanJob& job : jobs) {
                job.pattern = job.listedPattern;
                for (int k = 0; k < job.sourceCount; ++k) {
                    if (job.listed[k] == nullptr) continue;
                    job.renders[k] = *job.listed[k];
                    job.listed[k]->unit = nullptr;
                    job.listed[k] = nullptr;
                }
            }
            int kept = 0;
            for (int n = 0; n < listCount; ++n) {
                if (list[static_cast<std::size_t>(n)].unit != nullptr) list[static_cast<std::size_t>(kept++)] = list[static_cast<std::size_t>(n)];
            }
            listCount = kept;
        }
        runOscillatorJobs(list.data(), listCount);
        runFilterPanJobs(jobs.data(), static_cast<int>(jobs.size()));
        for (std::size_t v = 0; v < voices.size(); ++v) {
            const SourcedVoice& voice = *voices[v];
            SCOPED_TRACE(::testing::Message() << "voice " << v << " block " << block);
            EXPECT_TRUE(sameBits(voice.filters.stereo, expected[v].data(), blockFloats));
            EXPECT_TRUE(sameState(voice.filters.first.get(), voice.filters.firstCopy.get()));
            EXPECT_TRUE(sameState(voice.filters.second.get(), voice.filters.secondCopy.get()));
            for (std::size_t k = 0; k < voice.kinds.size(); ++k) {
                EXPECT_TRUE(sameOscillator(voice.jobsUnits[k].get(), voice.aloneUnits[k].get())) << "slot " << k;
            }
        }
    }
}

TEST(FilterPanJob, SummedOscillatorsGiveTheBitsOfRenderingAlone) {
    constexpr int32_t saw = 1, pulse = 2, sine = 4, pluck = 7;
    const struct {
        std::vector<int32_t> kinds;  // per slot; 0 for a silent oscillator's +0 block
        int voices;
    } patterns[] = {
        {{saw, pulse, sine}, 9},   // one block: a group and a lane of the next
        {{saw, saw, pulse}, 8},    // no block
        {{pulse}, 8},              // one source
        {{sine, saw}, 8},          // the block first
        {{0, pulse, saw}, 8},      // a +0 block
        {{saw, sine, pluck}, 8},   // two blocks: the loop cannot take them
        {{pulse, saw, sine}, 3},   // too few to fill a group
        {{sine, pluck}, 4},        // nothing to render in the loop
    };
    for (Handover handover : {Handover::planned, Handover::everyOne}) {
        SCOPED_TRACE(handover == Handover::planned ? "planned" : "every one handed over");
        std::vector<std::unique_ptr<SourcedVoice>> voices;
        uint32_t seed = 1;
        for (const auto& pattern : patterns) {
            for (int v = 0; v < pattern.voices; ++v) voices.push_back(std::make_unique<SourcedVoice>(pattern.kinds, seed++));
        }
        test::forEachLaneSet([&] { expectSourcedSameAsAlone(voices, handover); });
    }
}

}  // namespace
}  // namespace kettle
