#include "musicunits/EnvelopeTiming.h"

#include <cstring>

#include "dsp/Constants.h"
#include "format/SongImageWriter.h"
#include "instrument/Envelope.h"
#include "musicunits/MusicUnits.h"

namespace kettle::music {

namespace {

// Ticks until the envelope leaves the stage it is in; empty past the limit.
std::optional<double> stageMs(Envelope& envelope) {
    const uint32_t stage = envelope.stage;
    for (long blocks = 1; blocks <= maxEnvelopeBlocks; ++blocks) {
        envelope.tick();
        if (envelope.stage != stage) return static_cast<double>(blocks) * blockMilliseconds();
    }
    return std::nullopt;
}

// From the given value straight into the release.
std::optional<double> releaseMs(EnvelopeParams params, float from) {
    Envelope envelope;
    envelope.attach(params);
    envelope.start(1.0f);
    envelope.value = from;
    envelope.stage = Envelope::releaseStage;
    return stageMs(envelope);
}

}  // namespace

EnvelopeTimes envelopeTimes(EnvelopeParams params) {
    // The flag bytes change which stages run; the times of the plain stages
    // are measured with them clear, the hold with the timed gate set.
    uint8_t plain[EnvelopeParams::bytes];
    std::memcpy(plain, params.at, sizeof plain);
    plain[EnvelopeParams::releaseAfterAttackOffset] = 0;
    plain[EnvelopeParams::timedGateOffset] = 0;
    const EnvelopeParams plainParams{plain};

    EnvelopeTimes times;
    Envelope envelope;
    envelope.attach(plainParams);
    envelope.start(1.0f);
    times.attackMs = stageMs(envelope);
    if (times.attackMs) times.decayMs = stageMs(envelope);
    times.releaseMs = releaseMs(plainParams, 1.0f);
    times.releaseFromSustainMs = releaseMs(plainParams, plainParams.sustain());

    uint8_t gated[EnvelopeParams::bytes];
    std::memcpy(gated, plain, sizeof gated);
    gated[EnvelopeParams::timedGateOffset] = 1;
    Envelope gate;
    gate.attach(EnvelopeParams{gated});
    gate.start(1.0f);
    times.holdMs = stageMs(gate);
    return times;
}

EnvelopeTimes envelopeTimes(float attack, float decay, float sustain, float release) {
    uint8_t block[EnvelopeParams::bytes] = {};
    storeF32(block + EnvelopeParams::attackOffset, attack);
    storeF32(block + EnvelopeParams::decayOffset, decay);
    storeF32(block + EnvelopeParams::sustainOffset, sustain);
    storeF32(block + EnvelopeParams::releaseOffset, release);
    return envelopeTimes(EnvelopeParams{block});
}

}  // namespace kettle::music
