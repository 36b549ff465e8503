#pragma once

#include <cstdint>

#include "dsp/LaneWidths.h"
#include "engine/EngineContext.h"
#include "engine/Instrument.h"
#include "engine/Sequencer.h"
#include "format/SongFormat.h"
#include "instrument/ChannelInstrument.h"
#include "master/Mixer.h"

namespace kettle {

// The engine: sixteen channel slots, the master mixer and the sequencer, built
// from a song image that must stay in place for the engine's whole life.
class Synth {
public:
    // Builds the engine in a context of its own, as a fresh program has it:
    // fills the context's sample bank, builds an instrument for each kind-1
    // record, then the mixer and the sequencer. Returns nullptr when the
    // mixer or the sequencer cannot be built (after releasing what was
    // already built). sampleImage may be null.
    static Synth* create(const uint8_t* songImage, const uint8_t* sampleImage);
    // The same in the caller's context, which must outlive the engine and
    // serve no other engine meanwhile; its generator states go on from where
    // they are.
    static Synth* create(EngineContext& context, const uint8_t* songImage, const uint8_t* sampleImage);

    // Takes ownership of ready-made parts; used by create and by tests. The
    // context is the thread's while it is null (tests of parts).
    Synth(Mixer* mixer, Sequencer* sequencer);
    // Destroys the instruments, the sequencer, the sample bank's waveforms and
    // the mixer, in that order, and the context when it is the engine's own.
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Goes on with a new copy of the song, newImage, from the block the engine
    // is at: the caller has made sure (firstDifferentBlock) that the two
    // songs sound alike before it, so that everything the engine holds is
    // what an engine of the new song would hold there. Instruments whose
    // records are unchanged keep their state and read the new copy; the
    // others (which have had no note) are built anew and keep the bend,
    // volume and mod wheel their channel's events set; the sequencer moves on
    // to the block in the new copy. Nothing refers to oldImage afterwards.
    // False, with the engine untouched, when memory runs out.
    bool moveToSong(const uint8_t* oldImage, const uint8_t* newImage, int64_t block);

    // Renders blockCount blocks of interleaved 16-bit stereo into pcm (256
    // values per block). When masterOut is given, the master blocks before
    // conversion are copied there too (256 floats per block). A count of 0 or
    // less writes nothing.
    void renderBlocks(int16_t* pcm, int32_t blockCount, float* masterOut = nullptr);

    Mixer* mixer;
    Sequencer* sequencer;
    Instrument* instruments[channelCount] = {};
    // Bit c set: channel c reaches the mixer. A channel left out still
    // renders, since the noise generators it draws from are shared and the
    // others must hear the same numbers; only its block is not mixed.
    uint16_t heardChannels = 0xFFFF;
    // Each channel's block (stereo, interleaved) of the last block rendered,
    // heard or not; null for a channel without an instrument. For meters.
    const float* lastChannelBlocks[channelCount] = {};

    // The engine's generator states and sample bank.
    EngineContext* context() const { return ownContext != nullptr ? ownContext : sharedContext; }

private:
    void renderInScope(int16_t* pcm, int32_t blockCount, float* masterOut);

    EngineContext* ownContext = nullptr;
    EngineContext* sharedContext = nullptr;
    // The oscillator and the filter work of every sounding voice of a block,
    // run side by side across instruments.
    OscillatorJob oscillatorJobs[channelCount * ChannelInstrument::voiceCount * InstrumentParams::oscillatorCount] = {};
    FilterPanJob filterPanJobs[channelCount * ChannelInstrument::voiceCount] = {};
    // Each channel's block of the current block, all handed to the mixer at once.
    alignas(16) float channelBlocks[channelCount][blockFloats] = {};
};

// Converts one master block to clamped 16-bit PCM: gain 30000, clamp to
// ±32767 (NaN to -32767), round to nearest with ties to even.
void convertBlock(const float* master, int16_t* pcm);
#if KETTLE_WIDE_LANES
namespace lanes8 {
// convertBlock for processors with AVX2 (dsp/LaneSetChoice.h).
void convertBlockInLanes(const float* master, int16_t* pcm);
}  // namespace lanes8
#endif

// Offsets found by walking the records of a song image (the engine finds the
// master record this way; tests use both).
const uint8_t* findMasterRecord(const uint8_t* songImage);
inline const uint8_t* findTrackTable(const uint8_t* songImage) {
    return findMasterRecord(songImage) + masterParamsBytes;
}

// Frees a Synth made by Synth::create.
void destroySynth(Synth* synth);

}  // namespace kettle
