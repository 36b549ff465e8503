#include "instrument/Lfo.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"

namespace kettle {

float Lfo::nextPhase(bool& wrapped) const {
    // The phase moves once per block: rate / 44100 × 2048 cycles, that is
    // 16 × rate Hz. It loses at most one whole cycle per tick.
    float next = phase + lfoPhaseStep(params.rate());
    wrapped = next > 1.0f;
    if (wrapped) next -= 1.0f;
    return next;
}

void Lfo::tick() {
    bool wrapped = false;
    phase = nextPhase(wrapped);

    switch (params.waveform()) {
        case sineWave:
            value = sineMemo(phase * twoPi, sine);
            break;
        case sawtooth:
            value = (phase - 0.5f) * 2.0f;
            break;
        case triangle:
            value = phase > 0.5f ? (1.0f - phase) * 4.0f - 1.0f : phase * 4.0f - 1.0f;
            break;
        case square:
            value = phase > 0.5f ? 1.0f : -1.0f;
            break;
        case sampleAndHold:
            if (wrapped) value = noise();
            break;
        case smoothRandom: {
            // A damped second-order system chasing white noise; it ignores
            // the phase.
            const float k = rateScale * params.rate() * 0.5f;
            smoothValue += k * smoothSlope;
            value = smoothValue;
            smoothSlope += k * (noise() - smoothValue - 1.5f * smoothSlope);
            break;
        }
        case unipolarSine:
            value = (sineMemo(phase * twoPi, sine) + 1.0f) * 0.5f;
            break;
        case unipolarSawtooth:
            value = phase;
            break;
        case unipolarTriangle:
            value = phase > 0.5f ? 2.0f - 2.0f * phase : 2.0f * phase;
            break;
        case randomPerVoice:
            if (drawPending) {
                value = noise();
                drawPending = false;
            }
            break;
        default:
            break;  // no such waveform: the output stays as it was
    }
}

void shareLfoSines(Lfo* const* lfos, int count) {
    if (count < 2) return;  // nothing to share
    bool known = false;  // whether angle and value hold a sine worked out
    float angle = 0.0f;
    float value = 0.0f;
    for (int n = 0; n < count; ++n) {
        Lfo& lfo = *lfos[n];
        if (!lfo.takesSine()) {
            known = false;
            continue;
        }
        bool wrapped;
        const float next = lfo.nextPhase(wrapped) * twoPi;
        if (!known || !sameBits(next, angle)) {
            angle = next;
            value = lfo.sineMemo(next, sine);  // the kept one, or computed now
            known = true;
        } else if (!lfo.sineMemo.holds(next)) {
            lfo.sineMemo.keep(next, value);
        }
    }
}

}  // namespace kettle
