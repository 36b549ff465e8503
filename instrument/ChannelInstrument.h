#pragma once

#include <cstdint>

#include "engine/Instrument.h"
#include "format/InstrumentParams.h"
#include "instrument/Voice.h"

namespace kettle {

// What a velocity is multiplied by before the envelopes see it: 1/127.
inline constexpr float velocityScale = 0.007874016f;
// What a controller's value is multiplied by: not 1/127 but the rounder
// 0.007874, so a controller at 127 gives 0.999998, not 1. Every render of a
// song with controllers depends on this exact float, so it stays as it is.
inline constexpr float controllerScale = 0.007874f;

// The instrument of one channel, built from a kind-1 record: sixteen voices
// given out lowest index first. A note-on that finds every voice busy is
// dropped; a sounding voice is never stolen.
class ChannelInstrument final : public Instrument {
public:
    static constexpr int voiceCount = 16;

    // record: the 400-byte parameter record, read in place for the
    // instrument's whole life. Makes all 80 units at once.
    explicit ChannelInstrument(const uint8_t* record);

    // The steps below, one after the other, with this instrument's jobs.
    void render(float* block) override;
    bool isChannelInstrument() const override { return true; }
    // A block in three steps, so that the oscillators and the filters of
    // many instruments can run side by side in between. startVoices starts
    // the block of every sounding voice and writes their oscillator jobs
    // (room for 3 × voiceCount); filterVoices then writes one filter job per
    // voice (room for voiceCount), to run after the oscillator jobs (see
    // Voice::startBlock for planFilterPanJobs in between); once those have
    // run, mixVoices pans the same voices into block (overwritten). Both
    // first steps return how many jobs they wrote.
    int startVoices(OscillatorJob* jobs);
    int filterVoices(FilterPanJob* jobs);
    void mixVoices(float* block);
    // Whether mixVoices would write +0 everywhere and change nothing: no
    // voice sounds, and the output gain keeps +0 as +0.
    bool mixesSilence() const;
    // The same for a block whose sounding voices were counted already (by
    // filterVoices, whose result is that count): it spares the walk over
    // the voices.
    bool mixesSilenceWith(int soundingVoices) const;
    // The same record bytes found at another place (a new copy of the song
    // image): every view of it follows, and nothing else changes.
    void moveRecord(const uint8_t* record);
    void noteEvent(NoteEvent event) override;
    void controllerEvent(ControllerEvent event) override;

    float modWheel = 0.0f;  // controller 1, 0 .. 0.999998
    InstrumentParams params;
    Voice voices[voiceCount];
    float volume = 0.1f;  // controller 7
    // Bit v is set exactly when voices[v].active: the instrument's own note
    // and block steps keep both, so that a block visits the sounding voices
    // alone instead of reading the flag of every voice (sixteen objects of
    // some kilobytes each, most of them not touched otherwise). Change the
    // voices' flags only through those steps.
    uint16_t soundingVoices = 0;

private:
    void copyMixSettings();
};

}  // namespace kettle
