/*
 * Turns an effect kind from the master record into a newly made unit, or nullptr when the kind is
 * unknown or the allocation fails; a delay whose sample buffer did not come with it is also
 * rejected.
 */
#include "engine/Memory.h"
#include "master/ClipperEffect.h"
#include "master/DelayEffect.h"
#include "master/Effect.h"
#include "master/EnvelopeFilterEffect.h"
#include "master/ModDelayEffect.h"

namespace kettle {

Effect* createEffect(int32_t kind) {
    switch (kind) {
        case delayEffectKind: {
            DelayEffect* delay = createObject<DelayEffect>();
            if (delay != nullptr && delay->samples == nullptr) {
                // Without its buffer the unit cannot run: no unit.
                destroyObject(delay);
                return nullptr;
            }
            return delay;
        }
        case modDelayEffectKind:
            return createObject<ModDelayEffect>();
        case envelopeFilterEffectKind:
            return createObject<EnvelopeFilterEffect>();
        case clipperEffectKind:
            return createObject<ClipperEffect>();
        // Any kind outside 1..4, including 0, lands here.
        default:
            return nullptr;
    }
}

}  // namespace kettle
