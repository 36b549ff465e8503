#pragma once

#include <cstdint>

#include "format/ByteReader.h"

namespace kettle {

// Views of the 400-byte instrument record and its nested blocks. The record
// sits unaligned inside the song image and never changes, so each view holds
// only a pointer to its first byte and reads its fields in place with
// unaligned little-endian loads. Offsets are from the first byte of the block
// the view describes.

// One oscillator slot (28 bytes).
struct OscillatorParams {
    static constexpr int bytes = 28;
    static constexpr int kindOffset = 0;       // int32: 1..9, anything else = empty slot
    static constexpr int transposeOffset = 4;  // float: added to pitch unscaled
    static constexpr int detuneOffset = 8;     // float: divided by 128, added to pitch
    static constexpr int keyTrackOffset = 12;  // float: multiplies note / 128
    static constexpr int shapeOffset = 16;     // float: the unit's shape before modulation
    static constexpr int reservedOffset = 20;  // float: never read
    static constexpr int levelOffset = 24;     // float: amplitude handed to render

    const uint8_t* at = nullptr;

    int32_t kind() const { return loadI32(at + kindOffset); }
    float transpose() const { return loadF32(at + transposeOffset); }
    float detune() const { return loadF32(at + detuneOffset); }
    float keyTrack() const { return loadF32(at + keyTrackOffset); }
    float shape() const { return loadF32(at + shapeOffset); }
    float level() const { return loadF32(at + levelOffset); }
};

// One filter slot (16 bytes).
struct FilterParams {
    static constexpr int bytes = 16;
    static constexpr int kindOffset = 0;       // int32: 1..4, anything else = empty slot
    static constexpr int cutoffOffset = 4;     // float: normalized cutoff base
    static constexpr int resonanceOffset = 8;  // float
    static constexpr int envAmountOffset = 12; // float: share of the filter envelope

    const uint8_t* at = nullptr;

    int32_t kind() const { return loadI32(at + kindOffset); }
    float cutoff() const { return loadF32(at + cutoffOffset); }
    float resonance() const { return loadF32(at + resonanceOffset); }
    float envAmount() const { return loadF32(at + envAmountOffset); }
};

// One envelope (24 bytes).
struct EnvelopeParams {
    static constexpr int bytes = 24;
    static constexpr int attackOffset = 0;              // float
    static constexpr int decayOffset = 4;               // float
    static constexpr int sustainOffset = 8;             // float
    static constexpr int releaseOffset = 12;            // float
    static constexpr int velocitySenseOffset = 16;      // float
    static constexpr int releaseAfterAttackOffset = 20; // byte, non-zero = set
    static constexpr int timedGateOffset = 21;          // byte, non-zero = set
    static constexpr int paddingOffset = 22;            // 2 bytes, never read
    static constexpr int paddingBytes = 2;

    const uint8_t* at = nullptr;

    float attack() const { return loadF32(at + attackOffset); }
    float decay() const { return loadF32(at + decayOffset); }
    float sustain() const { return loadF32(at + sustainOffset); }
    float release() const { return loadF32(at + releaseOffset); }
    float velocitySense() const { return loadF32(at + velocitySenseOffset); }
    bool releaseAfterAttack() const { return at[releaseAfterAttackOffset] != 0; }
    bool timedGate() const { return at[timedGateOffset] != 0; }
};

// One LFO (8 bytes).
struct LfoParams {
    static constexpr int bytes = 8;
    static constexpr int waveformOffset = 0;  // int32: 0..9, anything else = no waveform
    static constexpr int rateOffset = 4;      // float: 16 × rate Hz

    const uint8_t* at = nullptr;

    int32_t waveform() const { return loadI32(at + waveformOffset); }
    float rate() const { return loadF32(at + rateOffset); }
};

// One modulation routing (12 bytes).
struct ModSlot {
    static constexpr int bytes = 12;
    static constexpr int sourceOffset = 0;       // int32: 0 = off, 1..10 = source
    static constexpr int destinationOffset = 4;  // int32: 0 = off, 1..10 = destination
    static constexpr int amountOffset = 8;       // float

    const uint8_t* at = nullptr;

    int32_t source() const { return loadI32(at + sourceOffset); }
    int32_t destination() const { return loadI32(at + destinationOffset); }
    float amount() const { return loadF32(at + amountOffset); }
};

// The whole instrument record (400 bytes).
struct InstrumentParams {
    static constexpr int bytes = 400;
    static constexpr int oscillatorCount = 3;
    static constexpr int filterCount = 2;
    static constexpr int modSlotCount = 16;

    static constexpr int oscillatorsOffset = 0;       // 3 × OscillatorParams
    static constexpr int filtersOffset = 84;          // 2 × FilterParams
    static constexpr int parallelFiltersOffset = 116; // byte: 0 series, else side by side
    static constexpr int paddingOffset = 117;         // 3 bytes, never read
    static constexpr int paddingBytes = 3;
    static constexpr int ampEnvelopeOffset = 120;     // EnvelopeParams
    static constexpr int filterEnvelopeOffset = 144;  // EnvelopeParams
    static constexpr int lfo1Offset = 168;            // LfoParams
    static constexpr int lfo2Offset = 176;            // LfoParams
    static constexpr int modSlotsOffset = 184;        // 16 × ModSlot
    static constexpr int panOffset = 376;             // float
    static constexpr int outputGainOffset = 380;      // float
    static constexpr int fxBusOffset = 384;           // int32
    static constexpr int fxSendOffset = 388;          // float
    static constexpr int dryLevelOffset = 392;        // float
    static constexpr int reverbSendOffset = 396;      // float

    const uint8_t* at = nullptr;

    // k in 0..2
    OscillatorParams oscillator(int k) const { return {at + oscillatorsOffset + OscillatorParams::bytes * k}; }
    // j in 0..1
    FilterParams filter(int j) const { return {at + filtersOffset + FilterParams::bytes * j}; }
    bool parallelFilters() const { return at[parallelFiltersOffset] != 0; }
    EnvelopeParams ampEnvelope() const { return {at + ampEnvelopeOffset}; }
    EnvelopeParams filterEnvelope() const { return {at + filterEnvelopeOffset}; }
    LfoParams lfo1() const { return {at + lfo1Offset}; }
    LfoParams lfo2() const { return {at + lfo2Offset}; }
    // i in 0..15
    ModSlot modSlot(int i) const { return {at + modSlotsOffset + ModSlot::bytes * i}; }
    float pan() const { return loadF32(at + panOffset); }
    float outputGain() const { return loadF32(at + outputGainOffset); }
    int32_t fxBus() const { return loadI32(at + fxBusOffset); }
    float fxSend() const { return loadF32(at + fxSendOffset); }
    float dryLevel() const { return loadF32(at + dryLevelOffset); }
    float reverbSend() const { return loadF32(at + reverbSendOffset); }
};

static_assert(InstrumentParams::filtersOffset == InstrumentParams::oscillatorsOffset + 3 * OscillatorParams::bytes);
static_assert(InstrumentParams::paddingOffset == InstrumentParams::parallelFiltersOffset + 1);
static_assert(InstrumentParams::ampEnvelopeOffset == InstrumentParams::paddingOffset + InstrumentParams::paddingBytes);
static_assert(EnvelopeParams::paddingOffset + EnvelopeParams::paddingBytes == EnvelopeParams::bytes);
static_assert(InstrumentParams::filterEnvelopeOffset == InstrumentParams::ampEnvelopeOffset + EnvelopeParams::bytes);
static_assert(InstrumentParams::lfo1Offset == InstrumentParams::filterEnvelopeOffset + EnvelopeParams::bytes);
static_assert(InstrumentParams::modSlotsOffset == InstrumentParams::lfo2Offset + LfoParams::bytes);
static_assert(InstrumentParams::panOffset == InstrumentParams::modSlotsOffset + 16 * ModSlot::bytes);
static_assert(InstrumentParams::reverbSendOffset + 4 == InstrumentParams::bytes);

}  // namespace kettle
