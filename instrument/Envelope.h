#pragma once

#include <cstdint>

#include "format/InstrumentParams.h"

namespace kettle {

// Five-stage linear envelope, advanced once per block: attack, decay,
// sustain, release, finished. Its record block selects two variants: release
// straight after the attack, and a timed gate that holds full level for a
// time set by the attack speed and ignores note-off.
class Envelope {
public:
    enum Stage : uint32_t { attackStage = 0, decayStage = 1, sustainStage = 2, releaseStage = 3, finishedStage = 4 };

    // Keeps the record block. The speeds are read at each start or restart,
    // the flag bytes at every tick.
    void attach(EnvelopeParams block) { params = block; }

    // Note start: from 0. velocityFactor is velocity / 127.
    void start(float velocityFactor);
    // Retrigger: back to the attack from the current value.
    void restart(float velocityFactor);
    // Note-off; the release begins at the next tick.
    void release() { released = true; }
    // Advances one block.
    void tick();

    float output() const { return velocityGain * value; }
    bool finished() const { return stage == finishedStage; }

    bool released = false;
    float value = 0.0f;
    float holdTime = 0.0f;  // timed gate: elapsed hold, 0 up to 1
    uint32_t stage = attackStage;
    float attackStep = 0.0f;
    float decayStep = 0.0f;
    float sustainLevel = 0.0f;
    float releaseStep = 0.0f;
    float velocityGain = 0.0f;
    EnvelopeParams params;
};

// Output gain for a velocity factor (velocity / 127):
// ((v − 1) × sense + 1)^0.7. A base at or below 0 (reachable only with a
// sense above 1) counts as 0 and gives a gain of 0.
float velocityGain(float velocityFactor, float velocitySense);

}  // namespace kettle
