/*
 * Advances the five-stage envelope by one block and derives its per-note speeds and velocity gain.
 * start zeroes the value and defers to restart, which reads the speeds, sustain and velocity sense
 * from the record block at each (re)trigger. tick reads the variant flags anew on every call.
 */
#include "instrument/Envelope.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"

namespace kettle {

namespace {

// 1/4096: the slowest step, one full sweep in 4096 blocks.
constexpr float slowestStep = 2.44140625e-4f;

}  // namespace

float velocityGain(float velocityFactor, float velocitySense) {
    // Sense 0 gives base 1 and gain 1 for any velocity; factor 1 gives gain 1 for any sense. Sense
    // 2 and factor 0.25 give base −0.5, hence gain 0.
    const float base = (velocityFactor - 1.0f) * velocitySense + 1.0f;
    // 0^0.7 is 0; the kernel works through a logarithm and has no result at
    // 0 or below, so such bases (and NaN) are settled here.
    if (!(base > 0.0f)) return 0.0f;
    return power(base, 0.7f);
}

void Envelope::start(float velocityFactor) {
    value = 0.0f;
    restart(velocityFactor);
}

void Envelope::restart(float velocityFactor) {
    released = false;
    holdTime = 0.0f;
    stage = attackStage;
    attackStep = mulExp2(slowestStep, params.attack() * 12.0f) * rateScale;
    decayStep = mulExp2(slowestStep, params.decay() * 11.0f) * rateScale;
    sustainLevel = params.sustain();
    releaseStep = mulExp2(slowestStep, params.release() * 11.0f) * rateScale;
    velocityGain = kettle::velocityGain(velocityFactor, params.velocitySense());
}

void Envelope::tick() {
    // Timed gate: each attack tick holds 1 and adds attackStep to holdTime. With a step of 0.25,
    // the fourth tick reaches 1 and switches to release. released is never read here, so note-off
    // is ignored.
    if (params.timedGate()) {
        switch (stage) {
            case attackStage:
                value = 1.0f;
                holdTime += attackStep;
                if (!(holdTime < 1.0f)) stage = releaseStage;
                return;
            case releaseStage:
                break;  // shared with the normal variant below
            default:
                return;
        }
    }
    switch (stage) {
        case attackStage:
            value += attackStep;
            if (!(value < 1.0f)) {
                value = 1.0f;
                stage = params.releaseAfterAttack() ? releaseStage : decayStage;
            }
            // A note-off overrides the stage picked just above, even in the tick that reached 1,
            // so release starts from the current value.
            if (released) stage = releaseStage;
            break;
        case decayStage:
            value -= decayStep;
            if (value < sustainLevel) {
                value = sustainLevel;
                stage = sustainStage;
            }
            if (released) stage = releaseStage;
            break;
        case sustainStage:
            if (released) stage = releaseStage;
            break;
        case releaseStage:
            value -= releaseStep;
            // A value landing exactly on 0 stays in release for one more tick before it is clamped
            // and finished.
            if (value < 0.0f) {
                value = 0.0f;
                stage = finishedStage;
            }
            break;
        default:
            break;
    }
}

}  // namespace kettle
