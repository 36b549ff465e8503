#pragma once

#include <cstdint>

#include "dsp/GeneratorStates.h"
#include "format/SongFormat.h"

namespace kettle {

// One decoded waveform. A slot is playable when last > 0.
struct SampleSlot {
    int32_t last = 0;       // index of the last value (length - 1); 0 when empty
    float* data = nullptr;  // owned, or none
};

// A table of decoded sample waveforms that sample oscillators play (slot s
// for note 48 + s). Each engine has its own (EngineContext), filled when the
// engine is built and released when it is destroyed.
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

// The bank of the engine at work on this thread (set by EngineScope), or
// null outside an engine.
extern KETTLE_THREAD_LOCAL SampleBank* engineSampleBank;
// The thread's own bank, which units use outside an engine (tests of single
// units fill it).
extern KETTLE_THREAD_LOCAL SampleBank sampleBank;

// The bank sample oscillators read: the engine's, else the thread's own.
inline SampleBank& activeSampleBank() { return engineSampleBank != nullptr ? *engineSampleBank : sampleBank; }

}  // namespace kettle
