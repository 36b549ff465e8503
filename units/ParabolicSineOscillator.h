#pragma once

#include <cstdint>

#include "units/Oscillator.h"

namespace kettle {

// Kind 4: a cheap sine, 4·x·(1 − |x|) over a phase x running from −1 to +1,
// clipped at ±shape. The phase covers two units per cycle, so base 16.3516 Hz
// gives the same tone as the 8.1758 Hz kinds.
class ParabolicSineOscillator final : public Oscillator {
public:
    ParabolicSineOscillator() : Oscillator(OscillatorKind::parabolicSine) {}
    void trigger(uint8_t note) override;
    void render(float* buffer, float level) override;

    float position = 0.0f;  // phase, wrapped by 2 once it passes +1
};

}  // namespace kettle
