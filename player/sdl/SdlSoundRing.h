#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

#include "player/SoundRing.h"

namespace kettle {

// The ring on SDL's audio output. SDL pulls sound through a callback on its
// own thread; the callback copies from the ring at the play cursor and moves
// the cursor on, wrapping at the end, so the ring loops exactly like a
// hardware buffer. The worker writes only behind the cursor, so the two never
// touch the same bytes.
class SdlSoundRing final : public SoundRing {
public:
    SdlSoundRing() = default;
    ~SdlSoundRing() override;
    SdlSoundRing(const SdlSoundRing&) = delete;
    SdlSoundRing& operator=(const SdlSoundRing&) = delete;

    bool openDevice() override;
    bool createRing(uint32_t bytes) override;
    void closeDevice() override;
    bool lock(uint32_t offset, uint32_t bytes, RingRegions& regions) override;
    void unlock(const RingRegions& regions) override;
    void playLooping() override;
    void stop() override;
    uint32_t playCursor() override;

    // What the audio callback does: copies `length` bytes from the play
    // cursor into `out` and advances the cursor, or writes silence while the
    // ring is not playing.
    void readInto(uint8_t* out, uint32_t length);

private:
    static void SDLCALL audioCallback(void* ring, Uint8* stream, int length);

    bool audioStarted = false;
    SDL_AudioDeviceID device = 0;
    uint8_t* ring = nullptr;
    uint32_t ringSize = 0;
    std::atomic<uint32_t> cursor{0};
    std::atomic<bool> playing{false};
    // Bumped by every unlock so that the callback sees the bytes written
    // before it.
    std::atomic<uint32_t> unlocks{0};
};

}  // namespace kettle
