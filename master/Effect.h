#pragma once

#include <cstdint>

namespace kettle {

// One unit in an effect slot of the master section. The mixer writes param1
// and param2 from the master record before every render; render reads the
// slot's effect bus and overwrites all 256 values of the slot's output block.
class Effect {
public:
    // Reset; called once with 0 right after the unit is made. Every kind
    // ignores the argument.
    virtual void trigger(int32_t argument) = 0;
    // input and output are interleaved stereo blocks of 256 floats; output
    // is overwritten.
    virtual void render(const float* input, float* output) = 0;
    virtual ~Effect() = default;

    float param1 = 0.0f;
    float param2 = 0.0f;
};

// Effect kinds of the master record.
inline constexpr int32_t delayEffectKind = 1;
inline constexpr int32_t modDelayEffectKind = 2;
inline constexpr int32_t envelopeFilterEffectKind = 3;
inline constexpr int32_t clipperEffectKind = 4;

// Makes the unit of one kind (1 delay, 2 modulated short delay, 3 envelope
// filter, 4 clipper). Any other kind, or memory that cannot be obtained, gives
// nullptr: the slot stays empty. Destroy the result with destroyObject.
Effect* createEffect(int32_t kind);

}  // namespace kettle
