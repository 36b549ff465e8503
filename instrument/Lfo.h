#pragma once

#include <cstdint>

#include "dsp/Constants.h"
#include "dsp/KernelMemo.h"
#include "format/InstrumentParams.h"

namespace kettle {

// Low-frequency oscillator of a voice, advanced once per block. Ten
// waveforms: bipolar sine, saw, triangle and square; sample and hold; a
// smoothed random walk; unipolar sine, saw and triangle; and a random value
// drawn once in the life of the voice.
class Lfo {
public:
    enum Waveform : int32_t {
        sineWave = 0,
        sawtooth = 1,
        triangle = 2,
        square = 3,
        sampleAndHold = 4,
        smoothRandom = 5,
        unipolarSine = 6,
        unipolarSawtooth = 7,
        unipolarTriangle = 8,
        randomPerVoice = 9,
    };

    // Keeps the record block and arms the once-per-voice draw. Called once,
    // when the instrument is built.
    void attach(LfoParams block) {
        params = block;
        drawPending = true;
    }

    // Advances the phase by one block and updates value.
    void tick();
    // The phase tick moves to, and whether it wraps on the way.
    float nextPhase(bool& wrapped) const;
    // Whether tick takes the sine of the phase (the two sine waveforms).
    bool takesSine() const {
        const int32_t waveform = params.waveform();
        return waveform == sineWave || waveform == unipolarSine;
    }

    LfoParams params;
    float phase = 0.0f;  // 0..1; restarts at every note
    float value = 0.0f;  // the output; carries over from note to note
    float smoothValue = 0.0f;
    float smoothSlope = 0.0f;
    bool drawPending = false;  // the per-voice random value is still to be drawn
    KernelMemo sineMemo;       // sine(phase × 2π), a cache only
};

// For the LFOs of one slot across an instrument's voices, in voice order:
// an LFO whose next tick takes the sine of the very angle the LFO before it
// takes (voices of a chord struck together run their LFOs in step) is given
// that sine to keep, so that tick finds it instead of computing it again.
void shareLfoSines(Lfo* const* lfos, int count);

// How far the phase moves in one block: rate / 44100 × 2048 cycles, so that
// a periodic waveform runs at 16 × rate Hz.
inline float lfoPhaseStep(float rate) { return rate / sampleRate * 2048.0f; }

}  // namespace kettle
