#pragma once

#include <cstdint>

namespace kettle {

// A note start (velocity > 0) or note end (velocity 0) for one channel.
struct NoteEvent {
    uint8_t note;
    uint8_t velocity;
};
static_assert(sizeof(NoteEvent) == 2);

// A controller change. The value comes from one stored byte, so it is 0..255.
struct ControllerEvent {
    uint8_t controller;
    uint8_t unused;
    uint16_t value;
};
static_assert(sizeof(ControllerEvent) == 4);

// The sound generator of one channel as the engine sees it. The sequencer
// delivers events and writes pitchBend between blocks; the block renderer calls
// render once per block and then hands the four mix settings to the mixer.
class Instrument {
public:
    // Overwrites all 256 floats of the interleaved stereo block.
    virtual void render(float* block) = 0;
    virtual void noteEvent(NoteEvent event) = 0;
    virtual void controllerEvent(ControllerEvent event) = 0;
    // Whether this is the channel instrument of the instrument layer, which
    // the synth renders in groups across channels; any other kind renders
    // on its own. (A question of its own, where a type check would need
    // run-time type information, which the size build leaves out.)
    virtual bool isChannelInstrument() const { return false; }
    virtual ~Instrument() = default;

    float pitchBend = 0.0f;  // -4 .. +4, written by the sequencer's bend events
    // The instrument's copies of its record's mix settings, refreshed at the
    // start of every render.
    int32_t fxBus = 0;
    float fxSend = 0.0f;
    float reverbSend = 0.0f;
    float dryLevel = 0.0f;
};

// Builds the instrument of one kind-1 record from its 400-byte parameter
// record, which must outlive the instrument. Returns nullptr when the memory
// cannot be obtained. Destroy the result with destroyObject.
Instrument* createInstrument(const uint8_t* params);

}  // namespace kettle
