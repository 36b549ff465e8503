#pragma once

#include <atomic>
#include <cstdint>

#include "format/InputFiles.h"
#include "player/AudioStream.h"
#include "player/SongEngine.h"

namespace kettle {
class Synth;
}

namespace kettle::tool {

// The engine behind `kettle-tool play`: the song from a start block to the
// end of a range, then silence, or the range again and again. The worker of
// the audio stream drives renderBlocks; what it shares with the main thread
// is atomic. A loop starts over with a fresh synth led in to the start of
// the range, built by the worker itself between two blocks. The lead-in runs
// far faster than real time, and the ring holds two seconds, so it is not
// heard.
class PlayEngine final : public SongEngine {
public:
    static constexpr int ringBlocks = AudioStream::ringBytes / AudioStream::blockBytes;
    // What each rendered block held is kept for twice the ring: the worker
    // renders up to a ring ahead of what is heard, and the blocks just heard
    // must still be there to be read.
    static constexpr int slotCount = 2 * ringBlocks;

    struct Range {
        int64_t first = 0;  // where a loop starts again
        int64_t end = 0;    // first block after the range
        bool loop = false;
    };

    PlayEngine(const SongInput& song, const SampleInput& samples, uint16_t heardChannels, Range range,
               int64_t startBlock);
    ~PlayEngine() override;

    // Builds the synth and renders, unheard, up to the start block.
    bool build() override;
    void renderBlocks(int16_t* pcm, int32_t blocks) override;
    void destroy() override;

    // True once the range has been rendered and no loop follows.
    bool finished() const { return done.load(); }
    // The block the n-th rendered block (from 0) plays, and what the
    // rendered blocks held, by their slot (n mod slotCount).
    int64_t songBlockOf(int64_t rendered) const;
    uint16_t peakInSlot(int slot) const { return slotPeak[slot].load(std::memory_order_relaxed); }
    uint16_t clampsInSlot(int slot) const { return slotClamps[slot].load(std::memory_order_relaxed); }

    // A song that clips hard (more than heavyClamps values clamped in the
    // last second rendered) plays attenuationDb quieter from the next block
    // the worker renders, before it is heard. setAttenuated starts or ends
    // that by hand. The clamped values are still counted as the engine made
    // them; the peaks are those heard.
    static constexpr int attenuationDb = 12;
    static constexpr int heavyClamps = 300;
    void setAttenuated(bool on) { attenuated.store(on, std::memory_order_relaxed); }
    bool isAttenuated() const { return attenuated.load(std::memory_order_relaxed); }

private:
    Synth* leadIn(int64_t blocks) const;

    const SongInput& song;
    const SampleInput& samples;
    uint16_t heard;
    Range range;
    int64_t start;

    Synth* synth = nullptr;              // the worker's
    int64_t position = 0;                // the song block the worker renders next
    int64_t rendered = 0;                // blocks handed to the stream
    std::atomic<bool> done{false};
    std::atomic<bool> attenuated{false};
    std::atomic<uint16_t> slotPeak[slotCount] = {};
    std::atomic<uint16_t> slotClamps[slotCount] = {};
    int64_t clampsInLastSecond = 0;  // the worker's, over the last rendered blocks
};

}  // namespace kettle::tool
