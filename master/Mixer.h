#pragma once

#include <cstdint>

#include "dsp/Constants.h"
#include "master/Effect.h"
#include "master/LevelCache.h"
#include "format/MasterParams.h"
#include "master/Reverb.h"

namespace kettle {

// 256 floats of +0: the block of an instrument that sounds nothing, which
// the mixer recognises by its address.
extern const float silentBlock[blockFloats];

// One instrument's block and the levels it is mixed at (see Mixer::mix).
struct MixSource {
    const float* block;
    int32_t fxBus;
    float dryLevel;
    float fxSend;
    float reverbSend;
};

// The master section: spreads every instrument's block over the dry bus, one
// of four effect buses and the reverb bus, runs the four effect slots and the
// reverb, and writes the master block.
//
// The operations are virtual so that tests of the block renderer can put a
// recording mixer in its place.
class Mixer {
public:
    static constexpr int slotCount = MasterParams::slotCount;

    // masterParams points at the 88-byte master record, read in place for the
    // mixer's whole life. Makes the effect unit of each slot's kind and
    // triggers it; a kind it does not make leaves the slot empty.
    explicit Mixer(const uint8_t* masterParams);
    virtual ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Empties the dry, reverb, effect-bus and effect-output blocks.
    virtual void clear();
    // Adds the instruments' blocks in the order given, each as mix would,
    // and with the same sums value by value; the buses stay in registers
    // across the sources instead of being read and written once for each.
    virtual void mixAll(const MixSource* sources, int count);
    // Adds one instrument's block: into the dry bus, the reverb bus and, for
    // fxBus 0..4, block fxBus of the send run. fxBus above 4 mixes nothing;
    // below 0 it sends to no effect bus.
    // A block that is silentBlock itself (+0 everywhere) gets the same sums
    // without the multiplications where every level keeps +0 as +0.
    void mix(const float* block, int32_t fxBus, float dryLevel, float fxSend, float reverbSend) {
        const MixSource source{block, fxBus, dryLevel, fxSend, reverbSend};
        mixAll(&source, 1);
    }
    // Runs the effects and the reverb and overwrites all 256 values of master.
    virtual void process(float* master);

    // The four effect buses followed by the four effect outputs.
    float* effectBus(int slot) { return sendRun[slot]; }
    float* effectOut(int slot) { return sendRun[slotCount + slot]; }

    float dryBus[blockFloats] = {};  // dry parts; the reverb adds its output here
    MasterParams params;             // the record in the song image, not owned
    Effect* effects[slotCount] = {};  // owned; null for an empty slot
    Reverb reverb;
    ReverbParams reverbParams;
    // The record values the cached levels were computed from; only the
    // effectReturn and effectToReverb entries are used.
    uint8_t lastParams[MasterParams::bytes] = {};
    bool levelsValid = false;  // false until the first process computes them
    float reverbSendLevel[slotCount] = {};  // effectOut[i] into the reverb bus
    float returnLevel[slotCount] = {};      // effectOut[i] into the master block
    float reverbBus[blockFloats] = {};
    LevelCache sendLevels;  // the instruments' dry, effect and reverb levels
    // The reverb gain and the exact bits of the reverb time it was worked out
    // from; valid once reverbGainValid is set.
    uint32_t reverbTimeBits = 0;
    float reverbGain = 0.0f;
    bool reverbGainValid = false;
    // One run of eight blocks: effect buses 0..3, then effect outputs 0..3. A
    // send selector of 4 lands in effectOut(0), the block after the buses.
    float sendRun[2 * slotCount][blockFloats] = {};

protected:
    // For test doubles: a mixer with no effect units over an all-zero record.
    Mixer();
};

// Builds the mixer, or nullptr when its memory cannot be obtained.
Mixer* createMixer(const uint8_t* masterParams);

}  // namespace kettle
