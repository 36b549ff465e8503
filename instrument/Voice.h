#pragma once

#include <cstdint>

#include "dsp/Constants.h"

#include "instrument/Envelope.h"
#include "format/InstrumentParams.h"
#include "instrument/Lfo.h"
#include "instrument/VoicePanner.h"
#include "units/FilterPanJob.h"
#include "units/OscillatorJob.h"
#include "units/Oscillator.h"
#include "units/VoiceFilter.h"

namespace kettle {

// One of an instrument's sixteen voice slots: up to three oscillators and two
// filters, two envelopes, two LFOs, a panner and the state of its note. The
// units are made once, when the instrument is built, and live as long as it.
struct Voice {
    Voice() = default;
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Makes the units from the record's kinds (an unknown kind or a failed
    // allocation leaves the slot empty) and attaches the envelopes and LFOs
    // to their record blocks.
    void build(InstrumentParams params);

    // Note start with velocity factor v (velocity / 127): triggers the units,
    // fades the panner in from silence, starts both envelopes from 0 and
    // restarts the LFO phases.
    void start(float velocityFactor);

    // Note-on for the note this voice already holds: fires click oscillators
    // again and restarts the envelopes from where they stand.
    void retrigger(InstrumentParams params, float velocityFactor);

    // Note-off: both envelopes release.
    void release();

    // The block in steps, so that the oscillators and the filters of many
    // voices can run side by side in between. startBlock ticks the
    // envelopes, runs the parameter step, writes a job for each oscillator
    // into jobs (room for three), returning how many, and lists their
    // blocks as the sources of the voice's sum. An oscillator whose block is
    // silent (Oscillator::skipSilentBlock) gets no job: a shared block of +0
    // stands in for its output, and one of -0, which would change no value,
    // is left out. filterPanJob then writes over job (every field its
    // readers use) the job of the sum, the filters and the panner, into
    // stereo at the channel volume. planFilterPanJobs may hand the saws and
    // pulses from the oscillator jobs to the filter job (the jobs must still
    // be where startBlock wrote them); the oscillator jobs then run, and the
    // filter job after them.
    int startBlock(InstrumentParams params, float pitchBend, float modWheel, OscillatorJob* jobs);
    void filterPanJob(InstrumentParams params, float volume, FilterPanJob& job);
    // Adds stereo into the instrument's sum, then finishBlock.
    void mixInto(float* mixBlock);
    // Ends the block once stereo has been added: the pan glide lands and the
    // voice is freed when its amplitude envelope has finished.
    void finishBlock();

    bool active = false;  // sounding, release included
    uint8_t note = 0;
    uint8_t velocity = 0;  // of the note-on that started the voice
    Oscillator* oscillators[InstrumentParams::oscillatorCount] = {};
    VoiceFilter* filters[InstrumentParams::filterCount] = {};
    Envelope ampEnvelope;
    Envelope filterEnvelope;
    Lfo lfo1;
    Lfo lfo2;
    VoicePanner panner;
    float pan = 0.5f;  // record pan plus modulation, this block
    float oscillatorOut[InstrumentParams::oscillatorCount][blockFrames] = {};  // each one's block
    float mono[blockFrames] = {};     // room for the oscillators' sum in the current block
    // The sources of the sum, in slot order, as the filter job takes them:
    // the oscillators' blocks and the shared +0 blocks of silent ones, and
    // for saws and pulses their jobs as startBlock wrote them.
    const float* sources[InstrumentParams::oscillatorCount] = {};
    OscillatorJob* listed[InstrumentParams::oscillatorCount] = {};
    int listedPattern = 0;
    int sourceCount = 0;
    float stereo[blockFloats] = {};   // the block filtered and panned, interleaved
};

}  // namespace kettle
