#include "master/Mixer.h"

#include <cmath>
#include <cstring>

#include "dsp/Kernels.h"
#include "dsp/Lanes.h"
#include "engine/Memory.h"
#include "master/MixBatch.h"
#include "dsp/LaneSetChoice.h"

#define KETTLE_LANE_SET lanes4
#include "master/MixBatchLanes.h"
#undef KETTLE_LANE_SET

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

void addEffectReturns(const EffectReturns& returns) { KETTLE_IN_LANE_SET(effectReturnsInLanes(returns)); }

// level × +0 is +0 (for a NaN, an infinity or a negative level it is not).
bool keepsPlusZero(float level) { return std::isfinite(level) && !std::signbit(level); }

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

void Mixer::mixAll(const MixSource* sources, int count) {
    MixBatch batch;
    batch.dryBus = dryBus;
    batch.reverbBus = reverbBus;
    batch.sendRun = sendRun;
    // The sources a bus passes through while it stays in registers.
    for (int first = 0; first < count; first += MixBatch::batchSize) {
        const int end = count - first < MixBatch::batchSize ? count : first + MixBatch::batchSize;
        batch.count = 0;
        for (int n = first; n < end; ++n) {
            const MixSource& source = sources[n];
            // Selectors 0..3 are the effect buses; 4 is the first effect
            // output, the last block of the run it may reach. Anything above
            // mixes nothing.
            if (source.fxBus > 4) continue;
            const float d = sendLevels.level(source.dryLevel);
            const float s = sendLevels.level(source.fxSend);
            const float r = sendLevels.level(source.reverbSend);
            // Every product with a silent block is then +0, and adding +0 is
            // all that is left (it still turns a -0 in a bus into +0, as the
            // full sum would). A sum just given +0 holds no -0, so silent
            // blocks in a row need their +0 added only once to each bus.
            const bool plusZero = source.block == silentBlock && keepsPlusZero(d) && keepsPlusZero(r) &&
                                  (source.fxBus < 0 || keepsPlusZero(s));
            const uint32_t sends = source.fxBus >= 0 ? 1u << source.fxBus : 0u;
            if (plusZero && batch.count > 0 && batch.sources[batch.count - 1].block == nullptr) {
                batch.sources[batch.count - 1].plusZeroSends |= sends;
                continue;
            }
            batch.sources[batch.count++] =
                MixBatchSource{plusZero ? nullptr : source.block, source.fxBus >= 0 ? sendRun[source.fxBus] : nullptr,
                               d, s, r, plusZero ? sends : 0u};
        }
        KETTLE_IN_LANE_SET(mixBatchInLanes(batch));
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
    const EffectReturns sends{{effectOut(0), effectOut(1), effectOut(2), effectOut(3)},
                              {reverbSendLevel[0], reverbSendLevel[1], reverbSendLevel[2], reverbSendLevel[3]},
                              reverbBus,
                              nullptr};
    addEffectReturns(sends);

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
    const EffectReturns returns{{effectOut(0), effectOut(1), effectOut(2), effectOut(3)},
                                {returnLevel[0], returnLevel[1], returnLevel[2], returnLevel[3]},
                                dryBus,
                                master};
    addEffectReturns(returns);
}

Mixer* createMixer(const uint8_t* masterParams) { return createObject<Mixer>(masterParams); }

}  // namespace kettle
