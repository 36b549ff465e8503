#include "instrument/Voice.h"

#include <cmath>
#include <cstring>

#include "dsp/Constants.h"
#include "dsp/SilentFrames.h"
#include "engine/Memory.h"
#include "instrument/ParameterStep.h"

namespace kettle {

namespace {

// Record number of the click oscillator, the one kind a retrigger fires again.
constexpr int32_t clickKind = static_cast<int32_t>(OscillatorKind::click);

}  // namespace

Voice::~Voice() {
    for (Oscillator*& oscillator : oscillators) {
        destroyObject(oscillator);
        oscillator = nullptr;
    }
    for (VoiceFilter*& filter : filters) {
        destroyObject(filter);
        filter = nullptr;
    }
}

void Voice::build(InstrumentParams params) {
    for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) {
        oscillators[k] = createOscillator(params.oscillator(k).kind());
    }
    for (int j = 0; j < InstrumentParams::filterCount; ++j) {
        filters[j] = createVoiceFilter(params.filter(j).kind());
    }
    active = false;
    ampEnvelope.attach(params.ampEnvelope());
    filterEnvelope.attach(params.filterEnvelope());
    lfo1.attach(params.lfo1());
    lfo2.attach(params.lfo2());
    pan = 0.5f;
}

void Voice::start(float velocityFactor) {
    for (Oscillator* oscillator : oscillators) {
        if (oscillator != nullptr) oscillator->trigger(note);
    }
    for (VoiceFilter* filter : filters) {
        if (filter != nullptr) filter->trigger();
    }
    panner.leftGain = 0.0f;
    panner.rightGain = 0.0f;
    ampEnvelope.start(velocityFactor);
    filterEnvelope.start(velocityFactor);
    lfo1.phase = 0.0f;
    lfo2.phase = 0.0f;
}

void Voice::retrigger(InstrumentParams params, float velocityFactor) {
    for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) {
        if (params.oscillator(k).kind() == clickKind && oscillators[k] != nullptr) oscillators[k]->trigger(0);
    }
    ampEnvelope.restart(velocityFactor);
    filterEnvelope.restart(velocityFactor);
}

void Voice::release() {
    ampEnvelope.release();
    filterEnvelope.release();
}

int Voice::startBlock(InstrumentParams params, float pitchBend, float modWheel, OscillatorJob* jobs) {
    ampEnvelope.tick();
    filterEnvelope.tick();
    modulate(*this, params, pitchBend, modWheel);
    int count = 0;
    sourceCount = 0;
    listedPattern = 0;
    for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) {
        if (oscillators[k] == nullptr) continue;
        const float level = params.oscillator(k).level();
        float zero;
        if (oscillators[k]->skipSilentBlock(level, zero)) {
            // Adding -0 changes no value (x + -0 is x for every x), so a
            // block of -0 is left out of the sum. A block of +0 is not: it
            // turns a sum of -0, which flush-to-zero can make of two tiny
            // values, into +0.
            if (!std::signbit(zero)) {
                listed[sourceCount] = nullptr;
                listedPattern = withSource(listedPattern, sourceCount, blockSource);
                // A silent oscillator whose samples are all +0.
                sources[sourceCount++] = silentFrames;
            }
            continue;
        }
        // Saws and pulses may render in the filter job's loop instead.
        const int kind = sourceKindOf(*oscillators[k]);
        listed[sourceCount] = kind != blockSource ? jobs + count : nullptr;
        listedPattern = withSource(listedPattern, sourceCount, kind);
        jobs[count++] = OscillatorJob{oscillators[k], level, oscillatorOut[k]};
        sources[sourceCount++] = oscillatorOut[k];
    }
    return count;
}

void Voice::filterPanJob(InstrumentParams params, float volume, FilterPanJob& job) {
    // Every field the job's readers use is written, so that a job left from
    // an earlier block can be written over without clearing it first (the
    // oscillators planFilterPanJobs hands over are read only under the
    // pattern it sets).
    job.first = filters[0];
    job.second = filters[1];
    // Side by side, both filters hear the same signal, and without filter 2
    // the dry signal stands in for its output.
    job.parallel = params.parallelFilters();
    job.mono = nullptr;
    for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) {
        job.sources[k] = k < sourceCount ? sources[k] : nullptr;
        job.listed[k] = k < sourceCount ? listed[k] : nullptr;
    }
    job.sourceCount = sourceCount;
    job.pattern = 0;
    job.listedPattern = listedPattern;
    job.sum = mono;
    job.leftGain = panner.leftGain;
    job.rightGain = panner.rightGain;
    panner.startGlide(volume, job.leftStep, job.rightStep);
    job.stereo = stereo;
}

void Voice::mixInto(float* mixBlock) {
    for (int k = 0; k < blockFloats; ++k) mixBlock[k] += stereo[k];
    finishBlock();
}

void Voice::finishBlock() {
    panner.endGlide();
    // The voice has still contributed this block.
    if (ampEnvelope.finished()) active = false;
}

}  // namespace kettle
