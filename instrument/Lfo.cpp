#include "instrument/Lfo.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"

namespace kettle {

void Lfo::tick() {
    // The phase moves once per block: rate / 44100 × 2048 cycles, that is
    // 16 × rate Hz. It loses at most one whole cycle per tick.
    phase += lfoPhaseStep(params.rate());
    bool wrapped = false;
    if (phase > 1.0f) {
        phase -= 1.0f;
        wrapped = true;
    }

    switch (params.waveform()) {
        case sineWave:
            value = sine(phase * twoPi);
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
            value = (sine(phase * twoPi) + 1.0f) * 0.5f;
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

}  // namespace kettle
