// The whole master section inside the engine: a song image whose master
// record uses all four effect kinds, rendered through Synth::renderBlocks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/GeneratorStates.h"
#include "engine/Memory.h"
#include "engine/Synth.h"
#include "master/ClipperEffect.h"
#include "master/DelayEffect.h"
#include "master/EnvelopeFilterEffect.h"
#include "master/ModDelayEffect.h"
#include "tests/support/MasterTestSupport.h"

namespace kettle {
namespace {

// Plays a fixed pseudo-random burst every few blocks on one send bus.
class BurstInstrument : public Instrument {
public:
    // Each burst goes to the effect slot given by bus, with sends and a dry level high enough that
    // every effect and the reverb get input; the seed makes each instance's noise differ from the
    // others' yet repeat from run to run.
    BurstInstrument(uint32_t seed, int32_t bus) : state(seed) {
        fxBus = bus;
        fxSend = 0.9f;
        reverbSend = 0.8f;
        dryLevel = 0.85f;
    }
    void render(float* block) override {
        // The post-increment makes blocks 0 and 1 sound, 2 to 5 stay silent, then 6 and 7 sound
        // again: two blocks in every six.
        const bool sounding = (blockIndex++ % 6) < 2;
        for (int k = 0; k < blockFloats; ++k) {
            // A linear congruential step whose unsigned arithmetic wraps modulo 2^32; it also runs
            // in silent blocks, so the sample drawn at any position depends only on the seed and
            // the block count.
            state = state * 1664525u + 1013904223u;
            // Read as signed and scaled by 2^-31, the state maps to [-1, 1); for example
            // 0x80000000 gives exactly -1.0.
            const float v = static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
            block[k] = sounding ? 0.5f * v : 0.0f;
        }
    }
    // The burst plays by itself, so note and controller events are dropped.
    void noteEvent(NoteEvent) override {}
    void controllerEvent(ControllerEvent) override {}

private:
    uint32_t state;
    int blockIndex = 0;
};

// Builds a song image with no instruments and a master record whose four slots hold kinds 1 to 4;
// renderSong expects them to come out as delay, modulated delay, envelope filter and clipper, in
// slot order.
std::vector<uint8_t> songWithAllEffects() {
    SongData song;
    song.records.resize(instrumentRecordCount);
    // With every record at kind 0, the instruments are put in by hand after the synth is made.
    for (RecordData& record : song.records) record.kind = 0;  // no instrument from the image
    test::MasterRecord master;
    const float param1[4] = {0.02f, 0.3f, 0.4f, 0.0f};
    const float param2[4] = {0.6f, 0.7f, 0.8f, 0.6f};
    for (int slot = 0; slot < 4; ++slot) {
        master.setKind(slot, slot + 1);
        master.setParam1(slot, param1[slot]);
        master.setParam2(slot, param2[slot]);
        master.setReturn(slot, 0.8f);
        master.setToReverb(slot, 0.6f);
    }
    master.setReverbTime(0.7f);
    master.setReverbDamping(0.4f);
    // Exactly MasterParams::bytes of the test record are copied in, then the whole song is
    // serialized.
    std::memcpy(song.master.data(), master.data(), MasterParams::bytes);
    return writeSongImage(song);
}

std::vector<float> renderSong(const std::vector<uint8_t>& image, int blocks) {
    // Resetting the shared generators makes two renders of the same image start from the same
    // state, which the determinism test relies on.
    resetGeneratorStates();
    Synth* synth = Synth::create(image.data(), nullptr);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_NE(synth, nullptr);
    if (synth == nullptr) return {};
    EXPECT_NE(dynamic_cast<DelayEffect*>(synth->mixer->effects[0]), nullptr);
    EXPECT_NE(dynamic_cast<ModDelayEffect*>(synth->mixer->effects[1]), nullptr);
    EXPECT_NE(dynamic_cast<EnvelopeFilterEffect*>(synth->mixer->effects[2]), nullptr);
    EXPECT_NE(dynamic_cast<ClipperEffect*>(synth->mixer->effects[3]), nullptr);
    // Slot k gets seed 100 + k and bus k, so each effect slot is fed by its own burst.
    for (int slot = 0; slot < 4; ++slot) {
        synth->instruments[slot] = createObject<BurstInstrument>(100u + static_cast<uint32_t>(slot), slot);
    }
    std::vector<int16_t> pcm(static_cast<std::size_t>(blocks) * blockFloats);
    std::vector<float> master(pcm.size());
    synth->renderBlocks(pcm.data(), blocks, master.data());
    // The master buffer is a separate vector, so it is still valid after the synth is destroyed.
    destroySynth(synth);
    return master;
}

// Block-renderer tests put a recording mixer in the engine's place; one made
// through the protected constructor still runs the real operations over an
// all-zero record.
class RecordingMixer : public Mixer {
public:
    void clear() override {
        log.push_back('c');
        Mixer::clear();
    }
    // One 'm' per source, so the log shows how many sources each block mixed.
    void mixAll(const MixSource* sources, int count) override {
        log.insert(log.end(), static_cast<std::size_t>(count), 'm');
        Mixer::mixAll(sources, count);
    }
    void process(float* master) override {
        log.push_back('p');
        Mixer::process(master);
    }
    std::vector<char> log;
};

TEST(MasterSection, RecordingMixerCanStandInForTheRealOne) {
    auto* recorder = createObject<RecordingMixer>();
    ASSERT_NE(recorder, nullptr);
    // An all-zero record sets up no effect unit in any slot.
    for (Effect* effect : recorder->effects) EXPECT_EQ(effect, nullptr);
    Synth* synth = createObject<Synth>(recorder, createObject<Sequencer>(nullptr));
    ASSERT_NE(synth, nullptr);
    // A single instrument, in slot 5 on bus 0, gives one source per block.
    synth->instruments[5] = createObject<BurstInstrument>(9u, 0);
    std::vector<int16_t> pcm(2 * blockFloats);
    std::vector<float> master(pcm.size());
    synth->renderBlocks(pcm.data(), 2, master.data());
    // Per block: one clear, one mix of a single source, one process, repeated for both blocks.
    EXPECT_EQ(std::string(recorder->log.begin(), recorder->log.end()), "cmpcmp");
    // Dry level 0.85 of the burst, no effect units, no reverb answer yet.
    EXPECT_NE(master[0], 0.0f);
    destroySynth(synth);
}

TEST(MasterSection, AllFourEffectsRenderFiniteAndDeterministic) {
    const std::vector<uint8_t> image = songWithAllEffects();
    const int blocks = 60;  // past the reverb's first answer and the clipper's fade-in
    const std::vector<float> first = renderSong(image, blocks);
    const std::vector<float> second = renderSong(image, blocks);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(blocks) * blockFloats);
    ASSERT_EQ(second.size(), first.size());
    double energy = 0.0;
    for (std::size_t k = 0; k < first.size(); ++k) {
        ASSERT_TRUE(std::isfinite(first[k])) << k;
        // memcmp compares bits, which is stricter than ==: 0.0 and -0.0 would differ.
        ASSERT_EQ(std::memcmp(&first[k], &second[k], sizeof(float)), 0) << k;
        energy += static_cast<double>(first[k]) * first[k];
    }
    // The summed squares over all 60 blocks must pass 1.0, so the section cannot pass by rendering
    // silence.
    EXPECT_GT(energy, 1.0);
}

}  // namespace
}  // namespace kettle
