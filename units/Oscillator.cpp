/*
 * Batches frequency work: units whose pitch is not yet kept are gathered 32 at a time and computed
 * together, each result kept back in its own unit.
 */
#include "units/Oscillator.h"

namespace kettle {

void prepareFrequencies(Oscillator* const* units, int count, float baseHz) {
    constexpr int batch = 32;
    Oscillator* pending[batch];
    float pitches[batch];
    float hz[batch];
    int used = 0;
    const auto flush = [&] {
        oscillatorFrequencies(baseHz, pitches, hz, used);
        for (int n = 0; n < used; ++n) pending[n]->keepFrequency(pitches[n], hz[n]);
        used = 0;
    };
    for (int n = 0; n < count; ++n) {
        Oscillator* unit = units[n];
        // Units already holding this pitch need no work and stay out of the batch.
        if (unit->knowsFrequency(unit->pitch)) continue;
        pending[used] = unit;
        pitches[used++] = unit->pitch;
        if (used == batch) flush();
    }
    if (used > 0) flush();
}

}  // namespace kettle
