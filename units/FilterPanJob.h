#pragma once

#include "units/OscillatorJob.h"
#include "units/VoiceFilter.h"

namespace kettle {

// The last steps of one voice's block: the sum of its oscillators, its pair
// of filters over that mono signal, then the pan gains, written as one
// interleaved stereo block.
//
// The input is mono as it stands or, without mono, the sum of the sources in
// slot order from +0: the bits of the oscillators rendering one after the
// other into a zeroed buffer (see OscillatorJob). A source is a block
// rendered already, or a saw or pulse left for the runner to render (see
// pattern; planFilterPanJobs below decides). The runner renders those in
// the filters' own loop, a sample of each beside the filters' sample, so
// that their work fills the time the filters' chains of dependent
// operations leave idle, for every pattern the loop takes (rendersInLoop),
// and into their out blocks first for the others. Either way every
// oscillator does exactly the operations of its own render.
//
// The filters run in series (the first filter's output feeds the second) or
// side by side (both hear the buffer and their outputs are added; without a
// second filter the dry signal stands in for its output). A missing filter
// passes its input through. Each gain then steps by its step before each
// sample, and stereo[2i] and stereo[2i + 1] get the filtered sample i times
// the left and the right gain.
struct FilterPanJob {
    VoiceFilter* first = nullptr;
    VoiceFilter* second = nullptr;
    bool parallel = false;
    const float* mono = nullptr;  // 128 samples, only read; null for the sum of the sources
    // Source k is the block sources[k] or, where pattern marks slot k as a
    // saw or a pulse (sourceKind below), the oscillator of renders[k] (its
    // out block is written when the runner renders it there). Pattern 0:
    // nothing to render.
    const float* sources[3] = {};
    OscillatorJob renders[3] = {};
    int sourceCount = 0;
    int pattern = 0;
    float* sum = nullptr;  // 128 samples the runner may overwrite with the sum of the sources
    // For planFilterPanJobs only: where source k is a saw or pulse, its job
    // in the list of oscillator jobs the voice wrote into, else null, and
    // the pattern the job has if they are handed over.
    OscillatorJob* listed[3] = {};
    int listedPattern = 0;
    float leftGain = 0.0f;        // the gains before the first step
    float rightGain = 0.0f;
    float leftStep = 0.0f;
    float rightStep = 0.0f;
    float* stereo = nullptr;  // 256 floats, overwritten
};

// Runs the jobs, which must not share a filter, an oscillator or an output
// (a source's out block is an output when the runner renders it). Voices run side
// by side in lanes, but each lane performs exactly the operations of the
// filters' own render and of the panner, in the same order, so every job
// gives the bits it would give alone: one filter's render after the other,
// for side by side the second filter's output plus the first's, and the
// products with the gains. Filters whose input and state are all +0 are not
// run: their output is +0. The runner may write over a job's pattern, and
// its mono with its sum block once it holds the sum.
void runFilterPanJobs(FilterPanJob* jobs, int count);

// Hands saws and pulses from the oscillator jobs to the filter jobs, where
// enough filter jobs share their sources' kinds to fill groups of lanes that
// render them in the filters' loop: such a filter job takes its
// listedPattern as its pattern, its saws and pulses move from their listed
// jobs into renders, and those jobs leave the list. The rest of the list
// keeps its order. Returns the list's new length.
int planFilterPanJobs(FilterPanJob* jobs, int count, OscillatorJob* oscillatorJobs, int oscillatorCount);

// The kind of each source slot of a job, two bits a slot: its pattern.
inline constexpr int noSource = 0, blockSource = 1, sawSource = 2, pulseSource = 3;
inline constexpr int patternCount = 64;
constexpr int sourceKind(int pattern, int slot) { return (pattern >> (2 * slot)) & 3; }
constexpr int withSource(int pattern, int slot, int kind) { return pattern | kind << (2 * slot); }
// The source kind of an oscillator's block: sawSource or pulseSource for the
// kinds the filters' loop can render, blockSource for the others.
int sourceKindOf(const Oscillator& unit);
// Whether a group of jobs of this pattern can render its saws and pulses in
// the filters' loop: it has some, and reads one block at most.
bool rendersInLoop(int pattern);

}  // namespace kettle
