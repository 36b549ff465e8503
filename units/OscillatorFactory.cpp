/*
 * Maps an oscillator kind number to a newly allocated unit of the matching class through
 * createObject, returning nullptr for a kind that matches no case. Only the sample player has a
 * field set after creation; every other kind comes back exactly as createObject made it.
 */
#include "engine/Memory.h"
#include "units/BandNoiseOscillator.h"
#include "units/BounceOscillator.h"
#include "units/ClickOscillator.h"
#include "units/HighNoiseOscillator.h"
#include "units/Oscillator.h"
#include "units/ParabolicSineOscillator.h"
#include "units/PluckOscillator.h"
#include "units/PulseOscillator.h"
#include "units/SampleOscillator.h"
#include "units/SawOscillator.h"

namespace kettle {

Oscillator* createOscillator(int32_t kind) {
    // The raw number is cast to the enum, and any value matching none of the nine cases falls to
    // default and yields nullptr.
    switch (static_cast<OscillatorKind>(kind)) {
        case OscillatorKind::saw:
            return createObject<SawOscillator>();
        case OscillatorKind::pulse:
            return createObject<PulseOscillator>();
        case OscillatorKind::bounce:
            return createObject<BounceOscillator>();
        case OscillatorKind::parabolicSine:
            return createObject<ParabolicSineOscillator>();
        case OscillatorKind::bandNoise:
            return createObject<BandNoiseOscillator>();
        case OscillatorKind::click:
            return createObject<ClickOscillator>();
        case OscillatorKind::pluck:
            return createObject<PluckOscillator>();
        case OscillatorKind::sample: {
            SampleOscillator* unit = createObject<SampleOscillator>();
            // createObject may return nullptr when allocation fails, so the unit is checked before
            // playing is cleared; a new sample player thus starts out not playing.
            if (unit != nullptr) unit->playing = false;
            return unit;
        }
        case OscillatorKind::highNoise:
            return createObject<HighNoiseOscillator>();
        default:
            return nullptr;
    }
}

}  // namespace kettle
