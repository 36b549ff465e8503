#include "master/Mixer.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/GeneratorStates.h"
#include "master/ClipperEffect.h"
#include "master/DelayEffect.h"
#include "master/EnvelopeFilterEffect.h"
#include "master/ModDelayEffect.h"
#include "tests/support/LaneSetsSupport.h"
#include "tests/support/MasterTestSupport.h"

namespace kettle {
namespace {

using test::forEachLaneSet;
using test::MasterRecord;
using test::Owned;

Owned<Mixer> makeMixer(MasterRecord& record) { return Owned<Mixer>(createMixer(record.data())); }

// A block with distinct values at a few places and zeros elsewhere.
void fillImpulses(float* block) {
    for (int k = 0; k < blockFloats; ++k) block[k] = 0.0f;
    block[0] = 1.0f;    // left impulse at frame 0
    block[3] = -0.5f;   // right value at frame 1
    block[200] = 0.25f;
}

void expectBlock(const float* actual, const float* expected, float scale, const char* what) {
    for (int k = 0; k < blockFloats; ++k) {
        ASSERT_EQ(actual[k], expected[k] * scale) << what << " at " << k;
    }
}

TEST(LevelFromSetting, IsLinearInDecibelsAndNeverSilent) {
    struct Case {
        float setting;
        float gain;
    };
    const Case cases[] = {
        {1.0f, 1.0f}, {0.9f, 0.408248f}, {0.5f, 0.0113402f}, {0.0f, 1.0f / 7776.0f}, {2.0f, 7776.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(levelFromSetting(c.setting), c.gain, c.gain * 5e-6f) << "setting " << c.setting;
    }
}

TEST(Mixer, EffectKindsMakeTheirUnitsAndOthersLeaveTheSlotEmpty) {
    struct Case {
        int32_t kind;
        bool (*isExpected)(Effect*);
    };
    const Case cases[] = {
        {0, [](Effect* e) { return e == nullptr; }},
        {1, [](Effect* e) { return dynamic_cast<DelayEffect*>(e) != nullptr; }},
        {2, [](Effect* e) { return dynamic_cast<ModDelayEffect*>(e) != nullptr; }},
        {3, [](Effect* e) { return dynamic_cast<EnvelopeFilterEffect*>(e) != nullptr; }},
        {4, [](Effect* e) { return dynamic_cast<ClipperEffect*>(e) != nullptr; }},
        {5, [](Effect* e) { return e == nullptr; }},
        {-1, [](Effect* e) { return e == nullptr; }},
        {INT32_MIN, [](Effect* e) { return e == nullptr; }},
        {INT32_MAX, [](Effect* e) { return e == nullptr; }},
    };
    for (const Case& c : cases) {
        for (int slot = 0; slot < Mixer::slotCount; ++slot) {
            MasterRecord record;
            record.setKind(slot, c.kind);
            Owned<Mixer> mixer = makeMixer(record);
            ASSERT_NE(mixer, nullptr);
            EXPECT_TRUE(c.isExpected(mixer->effects[slot])) << "kind " << c.kind << " slot " << slot;
        }
    }
}

// With every setting at 1 each gain is exactly 1: the block arrives unchanged
// wherever it goes.
TEST(Mixer, SendSelectorPicksOneBlockOfTheRun) {
    struct Case {
        int32_t fxBus;
        int sendBlock;  // index in the eight-block run, or -1 for none
        bool mixed;     // dry and reverb buses receive the block
    };
    const Case cases[] = {
        {-1, -1, true}, {INT32_MIN, -1, true}, {0, 0, true},    {1, 1, true},          {2, 2, true},
        {3, 3, true},   {4, 4, true},          {5, -1, false}, {INT32_MAX, -1, false},
    };
    float block[blockFloats];
    fillImpulses(block);
    MasterRecord record;
    Owned<Mixer> mixer = makeMixer(record);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fxBus);
        mixer->clear();
        mixer->mix(block, c.fxBus, 1.0f, 1.0f, 1.0f);
        expectBlock(mixer->dryBus, block, c.mixed ? 1.0f : 0.0f, "dry");
        expectBlock(mixer->reverbBus, block, c.mixed ? 1.0f : 0.0f, "reverb");
        for (int b = 0; b < 2 * Mixer::slotCount; ++b) {
            expectBlock(mixer->sendRun[b], block, b == c.sendBlock ? 1.0f : 0.0f, "send run");
        }
    }
}

TEST(Mixer, MixTakesItsLevelsInArgumentOrderAndAccumulates) {
    float block[blockFloats];
    fillImpulses(block);
    MasterRecord record;
    Owned<Mixer> mixer = makeMixer(record);
    mixer->clear();
    mixer->mix(block, 1, 0.9f, 0.5f, 0.0f);
    const float d = levelFromSetting(0.9f);
    const float s = levelFromSetting(0.5f);
    const float r = levelFromSetting(0.0f);
    expectBlock(mixer->dryBus, block, d, "dry");
    expectBlock(mixer->effectBus(1), block, s, "fx bus 1");
    expectBlock(mixer->reverbBus, block, r, "reverb");

    mixer->mix(block, 1, 0.9f, 0.5f, 0.0f);
    expectBlock(mixer->dryBus, block, 2.0f * d, "dry twice");
    expectBlock(mixer->effectBus(1), block, 2.0f * s, "fx bus 1 twice");

    mixer->clear();
    expectBlock(mixer->dryBus, block, 0.0f, "dry cleared");
    expectBlock(mixer->effectBus(1), block, 0.0f, "fx bus cleared");
    expectBlock(mixer->reverbBus, block, 0.0f, "reverb cleared");
}

// Selector 4 lands in slot 0's output block. With slot 0 empty it is returned
// to the master (and the reverb bus) at slot 0's levels; a unit in slot 0
// overwrites the block, and the send is lost.
TEST(Mixer, SelectorFourRoutesThroughSlotZeroOutputOnlyWhenSlotIsEmpty) {
    struct Case {
        int32_t slot0Kind;
        float masterScale;  // master = block × this (first block: no reverb output yet)
        float reverbScale;  // reverb bus = block × this
    };
    const Case cases[] = {{0, 2.0f, 2.0f}, {4, 1.0f, 1.0f}};
    float block[blockFloats];
    fillImpulses(block);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot0Kind);
        MasterRecord record;
        record.setKind(0, c.slot0Kind);
        for (int slot = 0; slot < Mixer::slotCount; ++slot) {
            record.setReturn(slot, 1.0f);
            record.setToReverb(slot, 1.0f);
        }
        Owned<Mixer> mixer = makeMixer(record);
        float master[blockFloats];
        mixer->clear();
        mixer->mix(block, 4, 1.0f, 1.0f, 1.0f);
        mixer->process(master);
        expectBlock(master, block, c.masterScale, "master");
        expectBlock(mixer->reverbBus, block, c.reverbScale, "reverb bus");
    }
}

TEST(Mixer, WithoutEffectsTheMasterIsTheDryBusIncludingTheReverb) {
    MasterRecord record;
    record.setReverbTime(0.8f);
    record.setReverbDamping(0.3f);
    Owned<Mixer> mixer = makeMixer(record);
    for (Effect* effect : mixer->effects) EXPECT_EQ(effect, nullptr);
    test::TestSignal signal(7);
    float block[blockFloats];
    float master[blockFloats];
    bool reverbHeard = false;
    for (int b = 0; b < 14; ++b) {  // past the 1309 frames before the reverb answers
        for (float& v : block) v = signal.next();
        mixer->clear();
        mixer->mix(block, -1, 0.7f, 1.0f, 0.9f);
        const float d = levelFromSetting(0.7f);
        mixer->process(master);
        for (int k = 0; k < blockFloats; ++k) {
            ASSERT_EQ(master[k], mixer->dryBus[k]) << "block " << b << " value " << k;
            if (mixer->dryBus[k] != d * block[k]) reverbHeard = true;
        }
    }
    EXPECT_TRUE(reverbHeard);
}

// Slot 1 holds a still modulated delay (twice the input of 33 frames before);
// an impulse sent to bus 1 comes back through the slot's return level.
TEST(Mixer, EffectOutputReturnsAtItsReturnLevel) {
    MasterRecord record;
    record.setKind(1, modDelayEffectKind);
    record.setParam1(1, 0.0f);
    record.setParam2(1, 0.0f);
    record.setReturn(1, 0.9f);
    Owned<Mixer> mixer = makeMixer(record);
    float block[blockFloats] = {};
    block[0] = 1.0f;
    float master[blockFloats];
    mixer->clear();
    mixer->mix(block, 1, 1.0f, 1.0f, 0.0f);
    mixer->process(master);
    EXPECT_EQ(mixer->effects[1]->param1, 0.0f);
    for (int k = 0; k < blockFloats; ++k) {
        float expected = 0.0f;
        if (k == 0) expected = 1.0f;
        if (k == 2 * 33) expected = 2.0f * levelFromSetting(0.9f);
        ASSERT_EQ(master[k], expected) << k;
    }
}

// The effect outputs go to the reverb bus and to the master at their
// levels, summed in slot order, in either lane set: empty slots leave the
// outputs as they were put there, including -0 and values that cancel.
TEST(Mixer, EffectReturnsAreThePlainSumsInSlotOrder) {
    MasterRecord record;
    for (int slot = 0; slot < Mixer::slotCount; ++slot) {
        record.setReturn(slot, 0.3f + 0.2f * static_cast<float>(slot));
        record.setToReverb(slot, 0.9f - 0.15f * static_cast<float>(slot));
    }
    record.setReverbTime(0.7f);
    forEachLaneSet([&] {
        Owned<Mixer> mixer = makeMixer(record);
        uint32_t seed = 77u;
        mixer->clear();
        for (int slot = 0; slot < Mixer::slotCount; ++slot) {
            for (int k = 0; k < blockFloats; ++k) {
                seed = seed * 1664525u + 1013904223u;
                mixer->effectOut(slot)[k] = k % 9 == 4 ? -0.0f : static_cast<float>(static_cast<int32_t>(seed)) * 0x1p-31f;
            }
        }
        for (int k = 0; k < blockFloats; ++k) {
            mixer->dryBus[k] = 0.25f - 0.001f * static_cast<float>(k);
            mixer->reverbBus[k] = k % 7 == 0 ? -0.0f : 0.001f * static_cast<float>(k);
        }
        float reverbBefore[blockFloats];
        std::memcpy(reverbBefore, mixer->reverbBus, sizeof reverbBefore);
        float master[blockFloats];
        mixer->process(master);
        const auto sum = [&](int k, const float* levels) {
            return mixer->effectOut(0)[k] * levels[0] + mixer->effectOut(1)[k] * levels[1] +
                   mixer->effectOut(2)[k] * levels[2] + mixer->effectOut(3)[k] * levels[3];
        };
        for (int k = 0; k < blockFloats; ++k) {
            ASSERT_EQ(std::bit_cast<uint32_t>(mixer->reverbBus[k]),
                      std::bit_cast<uint32_t>(reverbBefore[k] + sum(k, mixer->reverbSendLevel)))
                << "reverb bus " << k;
            ASSERT_EQ(std::bit_cast<uint32_t>(master[k]),
                      std::bit_cast<uint32_t>(sum(k, mixer->returnLevel) + mixer->dryBus[k]))
                << "master " << k;
        }
    });
}

TEST(Mixer, CachedLevelsFollowTheRecordAndReverbParametersAreDerivedEachBlock) {
    MasterRecord record;
    for (int slot = 0; slot < Mixer::slotCount; ++slot) {
        record.setReturn(slot, 0.25f * static_cast<float>(slot));
        record.setToReverb(slot, 1.0f - 0.25f * static_cast<float>(slot));
    }
    record.setReverbTime(0.0f);
    record.setReverbDamping(0.375f);
    Owned<Mixer> mixer = makeMixer(record);
    float master[blockFloats];
    mixer->clear();
    mixer->process(master);
    for (int slot = 0; slot < Mixer::slotCount; ++slot) {
        EXPECT_EQ(mixer->returnLevel[slot], levelFromSetting(0.25f * static_cast<float>(slot)));
        EXPECT_EQ(mixer->reverbSendLevel[slot], levelFromSetting(1.0f - 0.25f * static_cast<float>(slot)));
    }
    // 0.999^100 in 32-bit floats is 0.9047933.
    EXPECT_NEAR(mixer->reverbParams.gain, 0.904792f, 2e-6f);
    EXPECT_EQ(mixer->reverbParams.damping, 0.375f);

    record.setReturn(2, 0.9f);
    record.setToReverb(3, 0.1f);
    record.setReverbTime(1.0f);
    mixer->clear();
    mixer->process(master);
    EXPECT_EQ(mixer->returnLevel[2], levelFromSetting(0.9f));
    EXPECT_EQ(mixer->reverbSendLevel[3], levelFromSetting(0.1f));
    EXPECT_EQ(mixer->returnLevel[1], levelFromSetting(0.25f));
    EXPECT_EQ(mixer->reverbParams.gain, 1.0f);
}

// Whatever a record holds, the mixer and its units stay inside their memory
// (the sanitizer build checks the accesses); the delay keeps its invariants.
TEST(Mixer, ExtremeRecordValuesStayInsideTheBuffers) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f, -3.0f, 7.0f};
    const int32_t selectors[] = {INT32_MIN, -1, 0, 1, 2, 3, 4, 5, INT32_MAX};
    test::TestSignal signal(3);
    for (float value : values) {
        SCOPED_TRACE(value);
        MasterRecord record;
        for (int slot = 0; slot < Mixer::slotCount; ++slot) {
            record.setKind(slot, slot + 1);
            record.setParam1(slot, value);
            record.setParam2(slot, value);
            record.setReturn(slot, value);
            record.setToReverb(slot, value);
        }
        record.setReverbTime(value);
        record.setReverbDamping(value);
        Owned<Mixer> mixer = makeMixer(record);
        float block[blockFloats];
        float master[blockFloats];
        for (int b = 0; b < 4; ++b) {
            for (float& v : block) v = signal.next();
            mixer->clear();
            for (int32_t selector : selectors) mixer->mix(block, selector, value, value, value);
            mixer->process(master);
            const auto* delay = dynamic_cast<DelayEffect*>(mixer->effects[0]);
            ASSERT_NE(delay, nullptr);
            EXPECT_LE(delay->length, DelayEffect::maxLength);
            EXPECT_LT(delay->position, DelayEffect::maxLength);
            EXPECT_EQ(delay->position % blockFloats, 0u);
        }
    }
}

// The block of +0 that a silent channel hands over, recognised by its
// address, must leave the buses exactly as a block of +0 elsewhere does: a
// -0 in a bus turns +0, and a level that does not keep +0 as +0 (NaN, an
// infinity) still spreads its NaN.
TEST(Mixer, SilentBlockGivesTheBusesOfAnyAllZeroBlock) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int32_t fxBus;
        float dryLevel;
        float fxSend;
        float reverbSend;
    } cases[] = {
        {-1, 0.8f, 0.0f, 0.5f}, {0, 0.8f, 0.6f, 0.5f}, {4, 1.0f, 1.0f, 1.0f},  {2, nan, 0.6f, 0.5f},
        {1, 0.8f, 1e30f, 0.5f}, {3, 0.8f, 0.6f, nan},  {-1, 0.8f, nan, 0.5f},
    };
    const float zeros[blockFloats] = {};
    ASSERT_NE(static_cast<const float*>(zeros), silentBlock);
    MasterRecord record;
    Owned<Mixer> viaSilent = makeMixer(record);
    Owned<Mixer> viaZeros = makeMixer(record);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fxBus);
        for (Mixer* mixer : {viaSilent.get(), viaZeros.get()}) {
            mixer->clear();
            for (float* bus : {mixer->dryBus, mixer->reverbBus, mixer->effectBus(0), mixer->effectBus(3)}) {
                bus[1] = -0.0f;
                bus[2] = 1.5f;
                bus[5] = nan;
            }
        }
        viaSilent->mix(silentBlock, c.fxBus, c.dryLevel, c.fxSend, c.reverbSend);
        viaZeros->mix(zeros, c.fxBus, c.dryLevel, c.fxSend, c.reverbSend);
        EXPECT_EQ(std::memcmp(viaSilent->dryBus, viaZeros->dryBus, sizeof viaZeros->dryBus), 0);
        EXPECT_EQ(std::memcmp(viaSilent->reverbBus, viaZeros->reverbBus, sizeof viaZeros->reverbBus), 0);
        EXPECT_EQ(std::memcmp(viaSilent->sendRun, viaZeros->sendRun, sizeof viaZeros->sendRun), 0);
        EXPECT_FALSE(viaSilent->dryBus[1] == 0.0f && std::signbit(viaSilent->dryBus[1])) << "a -0 stays";
    }
}

// Mixing sources together gives the buses, bit for bit, of the plain sums
// one source after another, value by value: over more sources than stay in
// registers at once, with effect buses met repeatedly, a selector above 4
// that mixes nothing, silent blocks between the others and in runs (which
// turn a -0 in a bus into +0) and a NaN level.
TEST(Mixer, MixAllGivesThePlainSumsSourceAfterSource) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr int count = 37;
    std::vector<std::vector<float>> blocks(count, std::vector<float>(blockFloats));
    uint32_t seed = 12345u;
    for (auto& block : blocks) {
        for (float& value : block) {
            seed = seed * 1664525u + 1013904223u;
            value = static_cast<float>(static_cast<int32_t>(seed)) * 0x1p-31f;
        }
        block[1] = -0.0f;  // keeps the bus's -0 there until a silent block comes
    }
    std::vector<MixSource> sources;
    for (int n = 0; n < count; ++n) {
        const int32_t fxBus = n % 7 - 1;  // -1 to 5
        // Silent blocks alone and in runs of two and three, some sending to
        // effect buses that hold a -0 until a silent block comes.
        const bool silent = n == 2 || n == 3 || (n >= 7 && n <= 9) || n == 12 || n == 18 || n == 19 || n == 30;
        const float dryLevel = n == 11 ? nan : 0.3f + 0.02f * static_cast<float>(n);
        sources.push_back(MixSource{silent ? silentBlock : blocks[n].data(), fxBus, dryLevel,
                                    0.9f - 0.01f * static_cast<float>(n), n == 23 ? -2.0f : 0.5f});
    }
    const auto prime = [nan](Mixer& mixer) {
        mixer.clear();
        for (float* bus : {mixer.dryBus, mixer.reverbBus, mixer.effectBus(0), mixer.effectOut(0)}) {
            bus[1] = -0.0f;
            bus[6] = 0.75f;
            bus[9] = nan;
        }
    };

    forEachLaneSet([&] {
        for (const int batch : {1, 3, 16, count}) {
            SCOPED_TRACE(batch);
            MasterRecord record;
            Owned<Mixer> mixer = makeMixer(record);
            prime(*mixer);
            for (int first = 0; first < count; first += batch) {
                mixer->mixAll(sources.data() + first, count - first < batch ? count - first : batch);
            }

            Owned<Mixer> expected = makeMixer(record);
            prime(*expected);
            for (const MixSource& source : sources) {
                if (source.fxBus > 4) continue;
                const float d = levelFromSetting(source.dryLevel);
                const float s = levelFromSetting(source.fxSend);
                const float r = levelFromSetting(source.reverbSend);
                for (int k = 0; k < blockFloats; ++k) {
                    const float x = source.block[k];
                    expected->dryBus[k] = expected->dryBus[k] + d * x;
                    expected->reverbBus[k] = expected->reverbBus[k] + r * x;
                    if (source.fxBus >= 0) expected->sendRun[source.fxBus][k] = expected->sendRun[source.fxBus][k] + x * s;
                }
            }
            EXPECT_EQ(std::memcmp(mixer->dryBus, expected->dryBus, sizeof mixer->dryBus), 0);
            EXPECT_EQ(std::memcmp(mixer->reverbBus, expected->reverbBus, sizeof mixer->reverbBus), 0);
            EXPECT_EQ(std::memcmp(mixer->sendRun, expected->sendRun, sizeof mixer->sendRun), 0);
        }
    });
}

}  // namespace
}  // namespace kettle
