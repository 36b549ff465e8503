/*
 * Renders a song for live play, driven by the audio stream's worker. build leads a fresh synth
 * silently up to the start block. renderBlocks then produces one block at a time until the range
 * ends, and after that either silence or, when looping, a new synth led in to range.first. For
 * each block it stores the peak and clamp count in a ring of slots that the main thread reads. It
 * also keeps a rolling one-second clamp total and turns on quarter-level output once that total
 * passes heavyClamps.
 */
#include "tools/play/PlayEngine.h"

#include <cstdlib>
#include <cstring>

#include "dsp/Constants.h"
#include "engine/Synth.h"

namespace kettle::tool {

PlayEngine::PlayEngine(const SongInput& song, const SampleInput& samples, uint16_t heardChannels, Range range,
                       int64_t startBlock)
    : song(song), samples(samples), heard(heardChannels), range(range), start(startBlock) {}

PlayEngine::~PlayEngine() { destroy(); }

Synth* PlayEngine::leadIn(int64_t blocks) const {
    // A fresh synth, in a context of its own, sounds as the song does from
    // its start.
    Synth* fresh = Synth::create(song.bytes.data(), samples.bytes.empty() ? nullptr : samples.bytes.data());
    if (fresh == nullptr) return nullptr;
    fresh->heardChannels = heard;
    // The output is thrown away in chunks of at most 64 blocks. For example, 150 blocks render as
    // 64, 64 and 22.
    int16_t scratch[64 * blockFloats];
    for (int64_t done = 0; done < blocks;) {
        const int count = static_cast<int>(blocks - done < 64 ? blocks - done : 64);
        fresh->renderBlocks(scratch, count);
        done += count;
    }
    return fresh;
}

bool PlayEngine::build() {
    synth = leadIn(start);
    position = start;
    return synth != nullptr;
}

void PlayEngine::renderBlocks(int16_t* pcm, int32_t blocks) {
    for (int32_t b = 0; b < blocks; ++b, ++rendered) {
        int16_t* block = pcm + static_cast<std::ptrdiff_t>(b) * blockFloats;
        // Once done is set, this is skipped and every later block falls to the silent branch. When
        // looping, the new synth starts at range.first in time for this same block, so no silent
        // block is inserted. If the lead-in fails, synth is null and the rest is silence.
        if (position >= range.end && !done.load()) {
            if (!range.loop) {
                done.store(true);
            } else {
                destroySynth(synth);
                synth = leadIn(range.first);
                position = range.first;
            }
        }
        uint16_t peak = 0, clamps = 0;
        if (position < range.end && synth != nullptr) {
            synth->renderBlocks(block, 1);
            ++position;
            const bool quieter = attenuated.load(std::memory_order_relaxed);
            for (int k = 0; k < blockFloats; ++k) {
                // Clamps are counted before attenuation, so they reflect what the engine made; the
                // peak is measured after it, as heard.
                if (std::abs(static_cast<int>(block[k])) >= 32767) ++clamps;
                // 12 dB is a quarter of the amplitude, near enough (-12.04 dB).
                if (quieter) block[k] = static_cast<int16_t>(block[k] / 4);
                const int magnitude = std::abs(static_cast<int>(block[k]));
                if (magnitude > peak) peak = static_cast<uint16_t>(magnitude);
            }
        } else {
            std::memset(block, 0, sizeof(int16_t) * blockFloats);
        }
        const int slot = static_cast<int>(rendered % slotCount);
        // The clamps of the last second rendered, this block's in and the
        // one a second older out.
        constexpr int64_t secondBlocks = (sampleRateHz + blockFrames - 1) / blockFrames;
        static_assert(secondBlocks < slotCount);
        // The slot of the block rendered one second ago is subtracted. The static_assert ensures
        // that slot has not yet been overwritten by a newer block.
        if (rendered >= secondBlocks) {
            clampsInLastSecond -= slotClamps[(rendered - secondBlocks) % slotCount].load(std::memory_order_relaxed);
        }
        clampsInLastSecond += clamps;
        // Only ever switched on here; it is switched off only through setAttenuated.
        if (clampsInLastSecond > heavyClamps) attenuated.store(true, std::memory_order_relaxed);
        slotPeak[slot].store(peak, std::memory_order_relaxed);
        slotClamps[slot].store(clamps, std::memory_order_relaxed);
    }
}

// With start=10, first=4, end=20 and loop on: n=5 gives 15, n=10 gives 4, and n=27 gives 4 + 17 %
// 16 = 5. Without a loop, an n past the end maps beyond the range, where silence is rendered.
int64_t PlayEngine::songBlockOf(int64_t n) const {
    const int64_t firstPass = range.end - start;
    if (n < firstPass || !range.loop) return start + n;
    const int64_t length = range.end - range.first;
    return range.first + (n - firstPass) % length;
}

// Leaving synth null makes any later renderBlocks call write silence.
void PlayEngine::destroy() {
    destroySynth(synth);
    synth = nullptr;
}

}  // namespace kettle::tool
