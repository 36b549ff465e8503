/*
 * Builds the engine from a song image and an optional sample image, and renders it block by block
 * into 16-bit stereo PCM. create walks the instrument records, building an instrument for each
 * record of the instrument kind. It then builds the mixer from the master record and the sequencer
 * from the track table that follows it. Rendering runs inside an EngineScope over the engine's
 * context. The sequencer dispatches each block's events, the channel instruments' voices run as
 * pooled oscillator and filter jobs, and the heard channels are mixed and converted.
 */
#include "engine/Synth.h"

#include <cmath>
#include <cstring>

#include "dsp/Constants.h"
#include "dsp/LaneSetChoice.h"
#include "engine/Memory.h"
#include "engine/SampleBank.h"
#include "format/ByteReader.h"

// Where the compiler has vector types, convertBlock runs in lanes.
#if KETTLE_VECTOR_TYPES
#define KETTLE_PCM_IN_LANES 1
#include "dsp/Lanes.h"
#define KETTLE_LANE_SET lanes4
#include "engine/PcmConversionLanes.h"
#undef KETTLE_LANE_SET
#else
#define KETTLE_PCM_IN_LANES 0
#endif

namespace kettle {

KETTLE_THREAD_LOCAL EngineContext* activeEngineContext = nullptr;

// Each record is recordHeaderBytes of header plus as many bytes as its 16-bit length field says,
// so a length of 40 moves the pointer recordHeaderBytes + 40 bytes on. The image must hold every
// instrument record in full.
const uint8_t* findMasterRecord(const uint8_t* songImage) {
    const uint8_t* at = songImage;
    for (int record = 0; record < instrumentRecordCount; ++record) {
        at += recordHeaderBytes + loadU16(at + recordLengthOffset);
    }
    return at;
}

// On failure the fresh context is destroyed again. On success ownContext takes it, so the
// destructor frees it last, and sharedContext, which the other create set to the same context, is
// cleared.
Synth* Synth::create(const uint8_t* songImage, const uint8_t* sampleImage) {
    EngineContext* own = createObject<EngineContext>();
    if (own == nullptr) return nullptr;
    Synth* synth = create(*own, songImage, sampleImage);
    if (synth == nullptr) {
        destroyObject(own);
        return nullptr;
    }
    synth->sharedContext = nullptr;
    synth->ownContext = own;
    return synth;
}

// The whole build runs in an EngineScope on the given context, and the sample bank is emptied
// before the new samples are decoded.
Synth* Synth::create(EngineContext& context, const uint8_t* songImage, const uint8_t* sampleImage) {
    const EngineScope scope(context);
    SampleBank& sampleBank = context.samples;
    sampleBank.clear();
    sampleBank.decode(sampleImage);

    Instrument* built[channelCount] = {};
    const uint8_t* at = songImage;
    for (int record = 0; record < instrumentRecordCount; ++record) {
        if (at[0] == instrumentKind) built[record] = createInstrument(at + recordHeaderBytes);
        at += recordHeaderBytes + loadU16(at + recordLengthOffset);
    }

    // After the loop, at points to the master record, and the track table follows
    // masterParamsBytes later. On failure every part already built is freed, in the same order as
    // the destructor.
    Mixer* mixer = createMixer(at);
    Sequencer* sequencer = createObject<Sequencer>(at + masterParamsBytes);
    Synth* synth = nullptr;
    if (mixer != nullptr && sequencer != nullptr) synth = createObject<Synth>(mixer, sequencer);
    if (synth == nullptr) {
        for (Instrument* instrument : built) destroyObject(instrument);
        destroyObject(sequencer);
        sampleBank.release();
        destroyObject(mixer);
        return nullptr;
    }
    std::memcpy(synth->instruments, built, sizeof built);
    synth->sharedContext = &context;
    return synth;
}

Synth::Synth(Mixer* mixerPart, Sequencer* sequencerPart) : mixer(mixerPart), sequencer(sequencerPart) {}

// The context goes last because the sample bank released above lives in it. A borrowed context is
// never destroyed here; only ownContext is.
Synth::~Synth() {
    for (Instrument*& instrument : instruments) {
        destroyObject(instrument);
        instrument = nullptr;
    }
    destroyObject(sequencer);
    if (EngineContext* engineContext = context()) engineContext->samples.release();
    destroyObject(mixer);
    destroyObject(ownContext);
}

void destroySynth(Synth* synth) { destroyObject(synth); }

namespace {

// The instrument as a channel instrument, or null for another kind.
ChannelInstrument* asChannelInstrument(Instrument* instrument) {
    if (instrument == nullptr || !instrument->isChannelInstrument()) return nullptr;
    return static_cast<ChannelInstrument*>(instrument);
}

}  // namespace

void convertBlock(const float* master, int16_t* pcm) {
#if KETTLE_PCM_IN_LANES
    KETTLE_IN_LANE_SET(convertBlockInLanes(master, pcm));
#else
    // The same operations, one value at a time.
    constexpr double roundingShift = 6755399441055744.0;
    for (int k = 0; k < blockFloats; ++k) {
        // A float times 30000 is exact in double.
        double scaled = static_cast<double>(master[k]) * 30000.0;
        if (scaled >= 32767.0) {
            scaled = 32767.0;
        } else if (!(scaled >= -32767.0)) {  // below the bound, or NaN
            scaled = -32767.0;
        }
        // Adding and then subtracting a shift this large leaves the double no bits below 1, so the
        // rounding mode (nearest with ties to even by default) does the rounding: a scaled 2.5
        // becomes 2 and 3.5 becomes 4.
        const double rounded = (scaled + roundingShift) - roundingShift;
        pcm[k] = static_cast<int16_t>(rounded);
    }
#endif
}

// One EngineScope covers the whole call. Without a context, as in an engine built from parts, the
// blocks render under whatever scope the thread already has.
void Synth::renderBlocks(int16_t* pcm, int32_t blockCount, float* masterOut) {
    if (EngineContext* engineContext = context()) {
        const EngineScope scope(*engineContext);
        renderInScope(pcm, blockCount, masterOut);
    } else {
        renderInScope(pcm, blockCount, masterOut);
    }
}

void Synth::renderInScope(int16_t* pcm, int32_t blockCount, float* masterOut) {
    float masterBlock[blockFloats];
    for (int32_t b = 0; b < blockCount; ++b) {
        // Events go out first, so the notes and controllers dispatched for this block take effect
        // in it.
        sequencer->dispatch(instruments);
        // The channel instruments' voices step by step: every voice's block
        // started and its filter job written, the saws and pulses handed
        // to the filter jobs where enough voices share their kinds, all
        // other oscillators, then all sums, filters and panners, each time
        // in channel order (the order in which they draw from the shared
        // generators); nothing else shares their state.
        ChannelInstrument* channels[channelCount] = {};
        // Jobs are packed back to back across channels: each startVoices writes at the current end
        // and returns how many jobs it wrote.
        int oscillatorCount = 0;
        for (int channel = 0; channel < channelCount; ++channel) {
            channels[channel] = asChannelInstrument(instruments[channel]);
            if (channels[channel] != nullptr) {
                oscillatorCount += channels[channel]->startVoices(oscillatorJobs + oscillatorCount);
            }
        }
        int filterCount = 0;
        int sounding[channelCount] = {};  // each channel's voices, one filter job each
        for (int channel = 0; channel < channelCount; ++channel) {
            if (channels[channel] == nullptr) continue;
            sounding[channel] = channels[channel]->filterVoices(filterPanJobs + filterCount);
            filterCount += sounding[channel];
        }
        // Returns how many oscillator jobs are left to run once some have been taken into the
        // filter jobs.
        oscillatorCount = planFilterPanJobs(filterPanJobs, filterCount, oscillatorJobs, oscillatorCount);
        runOscillatorJobs(oscillatorJobs, oscillatorCount);
        runFilterPanJobs(filterPanJobs, filterCount);
        mixer->clear();
        MixSource sources[channelCount];
        int sourceCount = 0;
        for (int channel = 0; channel < channelCount; ++channel) {
            Instrument* instrument = instruments[channel];
            if (instrument == nullptr) continue;
            // A channel that sounds nothing hands the mixer the block of +0
            // that it would have written.
            const float* block = channelBlocks[channel];
            if (channels[channel] == nullptr) {
                instrument->render(channelBlocks[channel]);
            } else if (channels[channel]->mixesSilenceWith(sounding[channel])) {
                block = silentBlock;
            } else {
                channels[channel]->mixVoices(channelBlocks[channel]);
            }
            // This is set before the heard test, so the meters still see a muted channel's block.
            lastChannelBlocks[channel] = block;
            // Example: heardChannels 0xFFFB has bit 2 clear, so channel 2 renders and is metered
            // but is not mixed.
            if (((heardChannels >> channel) & 1) == 0) continue;
            sources[sourceCount++] = MixSource{block, instrument->fxBus, instrument->dryLevel, instrument->fxSend,
                                               instrument->reverbSend};
        }
        mixer->mixAll(sources, sourceCount);
        mixer->process(masterBlock);
        // Block b starts b × blockFloats values into pcm. The cast makes that product a ptrdiff_t
        // rather than an int32_t.
        convertBlock(masterBlock, pcm + static_cast<std::ptrdiff_t>(b) * blockFloats);
        if (masterOut != nullptr) {
            std::memcpy(masterOut + static_cast<std::ptrdiff_t>(b) * blockFloats, masterBlock, sizeof masterBlock);
        }
    }
}

}  // namespace kettle
