/*
 * Turns each modulation slot of the record into an addition to one modulated value of a voice. The
 * slot's source is read from the voice or the controllers, multiplied by the slot's amount, and
 * added to its destination. The additions pile onto whatever the values hold, so they rely on the
 * parameter step setting the base values afresh before every call.
 */
#include "instrument/ModMatrix.h"

#include "instrument/Voice.h"
#include "units/Pitch.h"

namespace kettle {

namespace {

float sourceValue(const Voice& voice, int32_t source, float pitchBend, float modWheel) {
    switch (static_cast<ModSource>(source)) {
        case ModSource::key:
            return static_cast<float>(voice.note) * perNote;
        case ModSource::ampEnvelope:
            return voice.ampEnvelope.output();
        case ModSource::filterEnvelope:
            return voice.filterEnvelope.output();
        case ModSource::lfo1:
            return voice.lfo1.value;
        case ModSource::lfo2:
            return voice.lfo2.value;
        case ModSource::velocity:
            return static_cast<float>(voice.velocity) * perNote;
        case ModSource::pitchBend:
            return pitchBend;
        case ModSource::modWheel:
            return modWheel;
        // With the wheel at 0 these routings add nothing; at full wheel they scale the LFO by
        // 0.999998.
        case ModSource::lfo1ByWheel:
            return voice.lfo1.value * modWheel;
        case ModSource::lfo2ByWheel:
            return voice.lfo2.value * modWheel;
        default:
            // Source numbers outside 1..10 read as 0, so their routing adds nothing.
            return 0.0f;
    }
}

// Slots left empty by build (unknown kind or failed allocation) are skipped, so a routing may name
// a unit the voice lacks.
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
        // Pan is not clamped here; the panner takes it as it is.
        case ModDestination::pan:
            voice.pan += amount;
            break;
        default:
            break;
    }
}

}  // namespace

void applyRoutings(Voice& voice, InstrumentParams params, float pitchBend, float modWheel) {
    for (int i = 0; i < InstrumentParams::modSlotCount; ++i) {
        const ModSlot slot = params.modSlot(i);
        const int32_t source = slot.source();
        const int32_t destination = slot.destination();
        // Checked before any source is read, so an off slot costs nothing.
        if (source == 0 || destination == 0) continue;
        const float amount = sourceValue(voice, source, pitchBend, modWheel) * slot.amount();
        applyToDestination(voice, destination, amount);
    }
}

}  // namespace kettle
