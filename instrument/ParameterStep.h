#pragma once

#include "format/InstrumentParams.h"

namespace kettle {

struct Voice;

// The per-block parameter step of a sounding voice, after its envelopes have
// ticked: ticks the two LFOs, sets every modulated value of the voice afresh
// from the record (oscillator pitch and shape, filter cutoff and resonance,
// pan), adds the modulation routings and hands amplitude and pan to the
// panner.
void modulate(Voice& voice, InstrumentParams params, float pitchBend, float modWheel);

}  // namespace kettle
