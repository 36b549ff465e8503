#pragma once

#include <cstdint>

#include "format/SongFormat.h"

namespace kettle {

// One decoded waveform. A slot is playable when last > 0.
struct SampleSlot {
    int32_t last = 0;       // index of the last value (length - 1); 0 when empty
    float* data = nullptr;  // owned, or none
};

// The process-wide table of decoded sample waveforms that sample oscillators
// play (slot s for note 48 + s). Filled when the engine is built, released when
// it is destroyed.
struct SampleBank {
    SampleSlot slots[sampleSlotCount];

    // Every slot empty; does not free anything.
    void clear();
    // Decodes up to 16 entries (uint16 count, then that many int8 values). The
    // second entry is expanded fourfold through a one-pole smoother; all others
    // are decoded plainly as value / 128. A slot whose memory cannot be
    // obtained stays empty.
    void decode(const uint8_t* sampleImage);
    // Frees every decoded waveform and empties the slots.
    void release();
};

extern SampleBank sampleBank;

}  // namespace kettle
