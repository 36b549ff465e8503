#include "instrument/ChannelInstrument.h"

#include <bit>
#include <cmath>

#include "dsp/Constants.h"
#include "dsp/Kernels.h"
#include "dsp/Lanes.h"
#include "engine/Memory.h"
#include "format/SongFormat.h"

namespace kettle {

namespace {

const PowerOf volumePower(3.0f);

}  // namespace

ChannelInstrument::ChannelInstrument(const uint8_t* record) : params{record} {
    volume = 0.1f;
    for (Voice& voice : voices) voice.build(params);
    copyMixSettings();
    pitchBend = 0.0f;
    modWheel = 0.0f;
}

void ChannelInstrument::moveRecord(const uint8_t* record) {
    params = InstrumentParams{record};
    for (Voice& voice : voices) {
        // Plain assignments: attaching again would arm the LFOs' draws anew.
        voice.ampEnvelope.params = params.ampEnvelope();
        voice.filterEnvelope.params = params.filterEnvelope();
        voice.lfo1.params = params.lfo1();
        voice.lfo2.params = params.lfo2();
    }
}

void ChannelInstrument::copyMixSettings() {
    reverbSend = params.reverbSend();
    dryLevel = params.dryLevel();
    fxBus = params.fxBus();
    fxSend = params.fxSend();
}

void ChannelInstrument::noteEvent(NoteEvent event) {
    // The envelopes scale velocity by 1/127.
    const float velocityFactor = static_cast<float>(event.velocity) * velocityScale;

    for (uint32_t sounding = soundingVoices; sounding != 0; sounding &= sounding - 1) {
        Voice& voice = voices[std::countr_zero(sounding)];
        if (voice.note != event.note) continue;
        if (event.velocity == 0) {
            voice.release();
        } else {
            voice.retrigger(params, velocityFactor);
        }
        return;
    }
    if (event.velocity == 0) return;  // note-off for a note no voice holds

    // The lowest free voice; every voice busy drops the note.
    const int free = std::countr_one(soundingVoices);
    if (free >= voiceCount) return;
    Voice& voice = voices[free];
    voice.note = event.note;
    voice.velocity = event.velocity;
    voice.active = true;
    soundingVoices = static_cast<uint16_t>(soundingVoices | 1u << free);
    voice.start(velocityFactor);
}

void ChannelInstrument::controllerEvent(ControllerEvent event) {
    const float x = static_cast<float>(event.value) * controllerScale;
    if (event.controller == modWheelController) {
        modWheel = x;
    } else if (event.controller == volumeController) {
        volume = volumePower((x - 1.0f) * 4.0f) * 0.1f;
    }
}

void ChannelInstrument::render(float* block) {
    OscillatorJob oscillatorJobs[InstrumentParams::oscillatorCount * voiceCount];
    const int oscillatorCount = startVoices(oscillatorJobs);
    FilterPanJob jobs[voiceCount];
    const int count = filterVoices(jobs);
    runOscillatorJobs(oscillatorJobs, planFilterPanJobs(jobs, count, oscillatorJobs, oscillatorCount));
    runFilterPanJobs(jobs, count);
    mixVoices(block);
}

int ChannelInstrument::startVoices(OscillatorJob* jobs) {
    copyMixSettings();
    // The LFOs' sines, shared between voices whose LFOs run in step.
    Lfo* lfos[2][voiceCount];
    int lfoCount = 0;
    for (uint32_t sounding = soundingVoices; sounding != 0; sounding &= sounding - 1) {
        Voice& voice = voices[std::countr_zero(sounding)];
        lfos[0][lfoCount] = &voice.lfo1;
        lfos[1][lfoCount++] = &voice.lfo2;
    }
    shareLfoSines(lfos[0], lfoCount);
    shareLfoSines(lfos[1], lfoCount);
    int count = 0;
    for (uint32_t sounding = soundingVoices; sounding != 0; sounding &= sounding - 1) {
        count += voices[std::countr_zero(sounding)].startBlock(params, pitchBend, modWheel, jobs + count);
    }
    return count;
}

int ChannelInstrument::filterVoices(FilterPanJob* jobs) {
    // No event comes between the steps, so these are the voices started.
    // Their panners' curve values and sines, shared where they agree.
    VoicePanner* panners[voiceCount];
    int pannerCount = 0;
    for (uint32_t sounding = soundingVoices; sounding != 0; sounding &= sounding - 1) {
        panners[pannerCount++] = &voices[std::countr_zero(sounding)].panner;
    }
    shareGlideKernels(panners, pannerCount);
    int count = 0;
    for (uint32_t sounding = soundingVoices; sounding != 0; sounding &= sounding - 1) {
        voices[std::countr_zero(sounding)].filterPanJob(params, volume, jobs[count++]);
    }
    return count;
}

void ChannelInstrument::mixVoices(float* block) {
    // No event comes between the halves, so these are the voices whose
    // sources were rendered. Each value is their sum in voice order from +0,
    // times the gain: the operations of adding voice after voice into a
    // zeroed block and scaling it, in one pass over the block.
    const float* sources[voiceCount];
    int count = 0;
    for (uint32_t sounding = soundingVoices; sounding != 0; sounding &= sounding - 1) {
        sources[count++] = voices[std::countr_zero(sounding)].stereo;
    }
    // Sixteen values at a time, so that the loop over the voices costs
    // little beside the additions.
    const LaneFloats gain = splat(params.outputGain());
    constexpr int vectors = 4;
    static_assert(blockFloats % (vectors * laneCount) == 0, "a block fills whole runs of lanes");
    for (int i = 0; i < blockFloats; i += vectors * laneCount) {
        LaneFloats sum[vectors];
        for (LaneFloats& lanes : sum) lanes = splat(0.0f);
        for (int v = 0; v < count; ++v) {
            for (int k = 0; k < vectors; ++k) sum[k] = sum[k] + loadLanes(sources[v] + i + k * laneCount);
        }
        for (int k = 0; k < vectors; ++k) storeLanes(block + i + k * laneCount, sum[k] * gain);
    }
    for (uint32_t sounding = soundingVoices; sounding != 0; sounding &= sounding - 1) {
        const int v = std::countr_zero(sounding);
        voices[v].finishBlock();
        if (!voices[v].active) soundingVoices = static_cast<uint16_t>(soundingVoices & ~(1u << v));
    }
}

bool ChannelInstrument::mixesSilence() const {
    return mixesSilenceWith(std::popcount(soundingVoices));
}

bool ChannelInstrument::mixesSilenceWith(int soundingVoices) const {
    if (soundingVoices != 0) return false;
    const float gain = params.outputGain();
    return std::isfinite(gain) && !std::signbit(gain);
}

Instrument* createInstrument(const uint8_t* params) { return createObject<ChannelInstrument>(params); }

}  // namespace kettle
