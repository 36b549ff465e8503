/*
 * Rebuilds a voice's modulated values each block. The LFOs tick first because the routings read
 * their values, and the base values are written before the routings add to them. Only then is the
 * panner handed its amplitude and its routed pan.
 */
#include "instrument/ParameterStep.h"

#include "instrument/ModMatrix.h"
#include "instrument/Voice.h"
#include "units/Pitch.h"

namespace kettle {

namespace {

// The values the record gives before any routing adds to them.
void setBaseValues(Voice& voice, InstrumentParams params, float pitchBend) {
    for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) {
        Oscillator* oscillator = voice.oscillators[k];
        if (oscillator == nullptr) continue;
        const OscillatorParams slot = params.oscillator(k);
        oscillator->shape = slot.shape();
        oscillator->pitch = slotPitch(voice.note, slot.keyTrack(), slot.detune(), slot.transpose(), pitchBend);
    }

    const float filterEnvelope = voice.filterEnvelope.output();
    for (int j = 0; j < InstrumentParams::filterCount; ++j) {
        VoiceFilter* filter = voice.filters[j];
        if (filter == nullptr) continue;
        const FilterParams slot = params.filter(j);
        // Example: envelope output 0.5, envAmount 0.4 and cutoff 0.2 give a cutoff of 0.4.
        filter->cutoff = filterEnvelope * slot.envAmount() + slot.cutoff();
        filter->resonance = slot.resonance();
    }

    voice.pan = params.pan();
}

}  // namespace

void modulate(Voice& voice, InstrumentParams params, float pitchBend, float modWheel) {
    voice.lfo1.tick();
    voice.lfo2.tick();
    setBaseValues(voice, params, pitchBend);
    applyRoutings(voice, params, pitchBend, modWheel);
    voice.panner.amplitude = voice.ampEnvelope.output();
    voice.panner.pan = voice.pan;
}

}  // namespace kettle
