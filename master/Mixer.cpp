#include "master/Mixer.h"

#include <cmath>
#include <cstring>

#include "dsp/Kernels.h"
#include "dsp/Lanes.h"
#include "engine/Memory.h"

namespace kettle {

namespace {

const PowerOf reverbGainPower(0.999f);

// Stands in for a song's record in mixers made without one.
constexpr uint8_t silentRecord[MasterParams::bytes] = {};

// Refreshes one cached level when its record value has changed (or no level
// is valid yet). The record value is kept bit for bit in lastParams.
void refreshLevel(const uint8_t* record, uint8_t* lastParams, int offset, bool valid, float& level) {
    const float setting = loadF32(record + offset);
    if (valid && setting == loadF32(lastParams + offset)) return;
    level = levelFromSetting(setting);
    std::memcpy(lastParams + offset, record + offset, sizeof(float));
}

// level × +0 is +0 (for a NaN, an infinity or a negative level it is not).
bool keepsPlusZero(float level) { return std::isfinite(level) && !std::signbit(level); }

void addPlusZero(float* bus) {
    const LaneFloats zero = splat(0.0f);
    for (int k = 0; k < blockFloats; k += laneCount) storeLanes(bus + k, loadLanes(bus + k) + zero);
}

}  // namespace

const float silentBlock[blockFloats] = {};

Mixer::Mixer() : params(silentRecord) {}

Mixer::Mixer(const uint8_t* masterParams) : params(masterParams) {
    for (int slot = 0; slot < slotCount; ++slot) {
        effects[slot] = createEffect(params.effectKind(slot));
        if (effects[slot] != nullptr) effects[slot]->trigger(0);
    }
}

Mixer::~Mixer() {
    for (Effect*& effect : effects) {
        destroyObject(effect);
        effect = nullptr;
    }
}

void Mixer::clear() {
    std::memset(dryBus, 0, sizeof dryBus);
    std::memset(reverbBus, 0, sizeof reverbBus);
    std::memset(sendRun, 0, sizeof sendRun);
}

void Mixer::mix(const float* block, int32_t fxBus, float dryLevel, float fxSend, float reverbSend) {
    // Selectors 0..3 are the effect buses; 4 is the first effect output, the
    // last block of the run it may reach. Anything above mixes nothing.
    if (fxBus > 4) return;
    const float d = sendLevels.level(dryLevel);
    const float s = sendLevels.level(fxSend);
    const float r = sendLevels.level(reverbSend);
    if (block == silentBlock && keepsPlusZero(d) && keepsPlusZero(r) && (fxBus < 0 || keepsPlusZero(s))) {
        // Every product below is then +0, and adding +0 is all that is left
        // (it still turns a -0 in a bus into +0, as the full sum would).
        addPlusZero(dryBus);
        addPlusZero(reverbBus);
        if (fxBus >= 0) addPlusZero(sendRun[fxBus]);
        return;
    }
    // Four values at a time in lanes, each the same operations as one by
    // one; the buses are members, which the block might alias as far as the
    // compiler can tell, so it would not put them in lanes itself.
    static_assert(blockFloats % laneCount == 0, "a block fills whole lanes");
    const LaneFloats dLanes = splat(d);
    const LaneFloats rLanes = splat(r);
    if (fxBus >= 0) {
        float* send = sendRun[fxBus];
        const LaneFloats sLanes = splat(s);
        for (int k = 0; k < blockFloats; k += laneCount) {
            const LaneFloats x = loadLanes(block + k);
            storeLanes(dryBus + k, loadLanes(dryBus + k) + dLanes * x);
            storeLanes(reverbBus + k, loadLanes(reverbBus + k) + rLanes * x);
            storeLanes(send + k, loadLanes(send + k) + x * sLanes);
        }
    } else {
        for (int k = 0; k < blockFloats; k += laneCount) {
            const LaneFloats x = loadLanes(block + k);
            storeLanes(dryBus + k, loadLanes(dryBus + k) + dLanes * x);
            storeLanes(reverbBus + k, loadLanes(reverbBus + k) + rLanes * x);
        }
    }
}

void Mixer::process(float* master) {
    for (int slot = 0; slot < slotCount; ++slot) {
        Effect* effect = effects[slot];
        if (effect == nullptr) continue;
        effect->param1 = params.effectParam1(slot);
        effect->param2 = params.effectParam2(slot);
        effect->render(effectBus(slot), effectOut(slot));
    }

    const uint8_t* record = params.data();
    for (int slot = 0; slot < slotCount; ++slot) {
        refreshLevel(record, lastParams, MasterParams::effectToReverbOffset + 4 * slot, levelsValid,
                     reverbSendLevel[slot]);
    }
    const float* out0 = effectOut(0);
    const float* out1 = effectOut(1);
    const float* out2 = effectOut(2);
    const float* out3 = effectOut(3);
    for (int k = 0; k < blockFloats; ++k) {
        const float sends = out0[k] * reverbSendLevel[0] + out1[k] * reverbSendLevel[1] +
                            out2[k] * reverbSendLevel[2] + out3[k] * reverbSendLevel[3];
        reverbBus[k] += sends;
    }

    const float reverbTime = params.reverbTime();
    uint32_t timeBits;
    std::memcpy(&timeBits, &reverbTime, sizeof timeBits);
    if (!reverbGainValid || timeBits != reverbTimeBits) {
        reverbGain = reverbGainPower((1.0f - reverbTime) * 100.0f);
        reverbTimeBits = timeBits;
        reverbGainValid = true;
    }
    reverbParams.gain = reverbGain;
    reverbParams.damping = params.reverbDamping();
    reverb.process(reverbParams, reverbBus, dryBus);

    for (int slot = 0; slot < slotCount; ++slot) {
        refreshLevel(record, lastParams, MasterParams::effectReturnOffset + 4 * slot, levelsValid,
                     returnLevel[slot]);
    }
    levelsValid = true;
    for (int k = 0; k < blockFloats; ++k) {
        const float returns = out0[k] * returnLevel[0] + out1[k] * returnLevel[1] + out2[k] * returnLevel[2] +
                              out3[k] * returnLevel[3];
        master[k] = returns + dryBus[k];
    }
}

Mixer* createMixer(const uint8_t* masterParams) { return createObject<Mixer>(masterParams); }

}  // namespace kettle
