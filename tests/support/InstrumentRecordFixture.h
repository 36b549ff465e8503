/*
 * Builds instrument records field by field for tests. Each setter writes one value at an offset
 * counted from data(), placed using the InstrumentParams layout constants, and returns the record
 * so calls can chain. data(), params() and body() all skip the lead bytes. plain() gives a record
 * that sounds, for a test to change from.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "format/InstrumentParams.h"
#include "format/SongImageWriter.h"

namespace kettle::test {

// A 400-byte instrument record for tests, placed three bytes into its storage
// (as record 0 sits in a song image) so every multi-byte field is unaligned.
// Starts all zero: no units, every envelope speed 0, pan 0, output gain 0.
class InstrumentRecord {
public:
    // data(), params() and body() all use this same lead, so they stay in step if it changes.
    static constexpr std::size_t lead = 3;

    // The vector is never resized after this, so pointers from data() stay valid as long as the
    // record lives.
    InstrumentRecord() : storage(lead + InstrumentParams::bytes, 0) {}

    const uint8_t* data() const { return storage.data() + lead; }
    uint8_t* data() { return storage.data() + lead; }
    // Built from data(), so it sees the bytes as they are when it is called.
    InstrumentParams params() const { return {data()}; }
    // The body alone, for a song image.
    std::vector<uint8_t> body() const { return {storage.begin() + lead, storage.end()}; }

    // Offset 0 is the record's first byte, which is storage byte 3.
    InstrumentRecord& setI32(int offset, int32_t value) {
        storeI32(data() + offset, value);
        return *this;
    }
    InstrumentRecord& setF32(int offset, float value) {
        storeF32(data() + offset, value);
        return *this;
    }
    InstrumentRecord& setByte(int offset, uint8_t value) {
        data()[offset] = value;
        return *this;
    }

    InstrumentRecord& oscillator(int k, int32_t kind, float level, float keyTrack = 1.0f, float shape = 0.0f,
                                 float detune = 0.0f, float transpose = 0.0f) {
        // Oscillator k's block starts k whole oscillator blocks after oscillatorsOffset; for
        // example, k = 2 gives oscillatorsOffset + 2 * OscillatorParams::bytes.
        const int at = InstrumentParams::oscillatorsOffset + OscillatorParams::bytes * k;
        setI32(at + OscillatorParams::kindOffset, kind);
        setF32(at + OscillatorParams::transposeOffset, transpose);
        setF32(at + OscillatorParams::detuneOffset, detune);
        setF32(at + OscillatorParams::keyTrackOffset, keyTrack);
        setF32(at + OscillatorParams::shapeOffset, shape);
        return setF32(at + OscillatorParams::levelOffset, level);
    }

    InstrumentRecord& filter(int j, int32_t kind, float cutoff, float resonance = 0.0f, float envAmount = 0.0f) {
        // Filters are laid out the same way, one FilterParams::bytes block per index j.
        const int at = InstrumentParams::filtersOffset + FilterParams::bytes * j;
        setI32(at + FilterParams::kindOffset, kind);
        setF32(at + FilterParams::cutoffOffset, cutoff);
        setF32(at + FilterParams::resonanceOffset, resonance);
        return setF32(at + FilterParams::envAmountOffset, envAmount);
    }

    // at: InstrumentParams::ampEnvelopeOffset or filterEnvelopeOffset.
    InstrumentRecord& envelope(int at, float attack, float decay, float sustain, float release,
                               float velocitySense = 0.0f, bool releaseAfterAttack = false, bool timedGate = false) {
        // The levels and times go in as four-byte floats. The two flags go in as single bytes, 1
        // or 0.
        setF32(at + EnvelopeParams::attackOffset, attack);
        setF32(at + EnvelopeParams::decayOffset, decay);
        setF32(at + EnvelopeParams::sustainOffset, sustain);
        setF32(at + EnvelopeParams::releaseOffset, release);
        setF32(at + EnvelopeParams::velocitySenseOffset, velocitySense);
        setByte(at + EnvelopeParams::releaseAfterAttackOffset, releaseAfterAttack ? 1 : 0);
        return setByte(at + EnvelopeParams::timedGateOffset, timedGate ? 1 : 0);
    }

    // at: InstrumentParams::lfo1Offset or lfo2Offset.
    InstrumentRecord& lfo(int at, int32_t waveform, float rate) {
        setI32(at + LfoParams::waveformOffset, waveform);
        return setF32(at + LfoParams::rateOffset, rate);
    }

    InstrumentRecord& modSlot(int i, int32_t source, int32_t destination, float amount) {
        // Slot i starts i * ModSlot::bytes after modSlotsOffset; source and destination are stored
        // as 32-bit ints.
        const int at = InstrumentParams::modSlotsOffset + ModSlot::bytes * i;
        setI32(at + ModSlot::sourceOffset, source);
        setI32(at + ModSlot::destinationOffset, destination);
        return setF32(at + ModSlot::amountOffset, amount);
    }

    // All six fields are always written. So mix(pan, gain) also stores fxBus -1, fxSend 0,
    // dryLevel 1 and reverbSend 0, replacing any sends set before.
    InstrumentRecord& mix(float pan, float outputGain, int32_t fxBus = -1, float fxSend = 0.0f, float dryLevel = 1.0f,
                          float reverbSend = 0.0f) {
        setF32(InstrumentParams::panOffset, pan);
        setF32(InstrumentParams::outputGainOffset, outputGain);
        setI32(InstrumentParams::fxBusOffset, fxBus);
        setF32(InstrumentParams::fxSendOffset, fxSend);
        setF32(InstrumentParams::dryLevelOffset, dryLevel);
        return setF32(InstrumentParams::reverbSendOffset, reverbSend);
    }

    // A playable starting point: centre pan, unit gain, an amplitude envelope
    // that opens in one block, holds at 1 and releases in three blocks.
    static InstrumentRecord plain() {
        InstrumentRecord record;
        // The arguments are attack 1, decay 0, sustain 1, release 1, with velocity sense 0 and
        // both flags off.
        record.envelope(InstrumentParams::ampEnvelopeOffset, 1.0f, 0.0f, 1.0f, 1.0f);
        record.mix(0.5f, 1.0f);
        return record;
    }

private:
    std::vector<uint8_t> storage;
};

}  // namespace kettle::test
