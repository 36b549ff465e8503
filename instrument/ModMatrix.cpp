#include "instrument/ModMatrix.h"

#include "instrument/Voice.h"

namespace kettle {

namespace {

float sourceValue(const Voice& voice, int32_t source, float pitchBend, float modWheel) {
    switch (static_cast<ModSource>(source)) {
        case ModSource::key:
            return static_cast<float>(voice.note) * 0.0078125f;
        case ModSource::ampEnvelope:
            return voice.ampEnvelope.output();
        case ModSource::filterEnvelope:
            return voice.filterEnvelope.output();
        case ModSource::lfo1:
            return voice.lfo1.value;
        case ModSource::lfo2:
            return voice.lfo2.value;
        case ModSource::velocity:
            return static_cast<float>(voice.velocity) * 0.0078125f;
        case ModSource::pitchBend:
            return pitchBend;
        case ModSource::modWheel:
            return modWheel;
        case ModSource::lfo1ByWheel:
            return voice.lfo1.value * modWheel;
        case ModSource::lfo2ByWheel:
            return voice.lfo2.value * modWheel;
        default:
            return 0.0f;
    }
}

void addPitch(Oscillator* oscillator, float amount) {
    if (oscillator != nullptr) oscillator->pitch += amount;
}

void addShape(Oscillator* oscillator, float amount) {
    if (oscillator != nullptr) oscillator->shape += amount;
}

void addCutoff(VoiceFilter* filter, float amount) {
    if (filter != nullptr) filter->cutoff += amount;
}

void applyToDestination(Voice& voice, int32_t destination, float amount) {
    switch (static_cast<ModDestination>(destination)) {
        case ModDestination::allPitches:
            for (Oscillator* oscillator : voice.oscillators) addPitch(oscillator, amount);
            break;
        case ModDestination::pitch1:
            addPitch(voice.oscillators[0], amount);
            break;
        case ModDestination::pitch2:
            addPitch(voice.oscillators[1], amount);
            break;
        case ModDestination::pitch3:
            addPitch(voice.oscillators[2], amount);
            break;
        case ModDestination::shape1:
            addShape(voice.oscillators[0], amount);
            break;
        case ModDestination::shape2:
            addShape(voice.oscillators[1], amount);
            break;
        case ModDestination::shape3:
            addShape(voice.oscillators[2], amount);
            break;
        case ModDestination::cutoff1:
            addCutoff(voice.filters[0], amount);
            break;
        case ModDestination::cutoff2:
            addCutoff(voice.filters[1], amount);
            break;
        case ModDestination::pan:
            voice.pan += amount;
            break;
        default:
            break;
    }
}

}  // namespace

void modulate(Voice& voice, InstrumentParams params, float pitchBend, float modWheel) {
    voice.lfo1.tick();
    voice.lfo2.tick();

    const float key = static_cast<float>(voice.note) * 0.0078125f;
    for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) {
        Oscillator* oscillator = voice.oscillators[k];
        if (oscillator == nullptr) continue;
        const OscillatorParams slot = params.oscillator(k);
        oscillator->shape = slot.shape();
        oscillator->pitch = key * slot.keyTrack() + slot.detune() * 0.0078125f + slot.transpose();
        // A bend of 1 is two semitones.
        oscillator->pitch = oscillator->pitch + pitchBend * 0.015625f;
    }

    const float filterEnvelope = voice.filterEnvelope.output();
    for (int j = 0; j < InstrumentParams::filterCount; ++j) {
        VoiceFilter* filter = voice.filters[j];
        if (filter == nullptr) continue;
        const FilterParams slot = params.filter(j);
        filter->cutoff = filterEnvelope * slot.envAmount() + slot.cutoff();
        filter->resonance = slot.resonance();
    }

    voice.pan = params.pan();

    for (int i = 0; i < InstrumentParams::modSlotCount; ++i) {
        const ModSlot slot = params.modSlot(i);
        const int32_t source = slot.source();
        const int32_t destination = slot.destination();
        if (source == 0 || destination == 0) continue;
        const float amount = sourceValue(voice, source, pitchBend, modWheel) * slot.amount();
        applyToDestination(voice, destination, amount);
    }

    voice.panner.amplitude = voice.ampEnvelope.output();
    voice.panner.pan = voice.pan;
}

}  // namespace kettle
