#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "player/SoundRing.h"

namespace kettle {

// The ring on SDL's audio output. SDL pulls sound through a callback on its
// own thread; the callback copies from the ring at the play cursor and moves
// the cursor on, wrapping at the end, so the ring loops exactly like a
// hardware buffer. The worker writes only behind the cursor, so the two never
// touch the same bytes.
//
// The device itself is opened by the first playLooping, once the ring holds
// the start of the song, and starts playing with the open: SDL keeps a paused
// device running and sends it silence, so a device opened earlier, or left
// paused for a moment after the open, would play silence ahead of the song.
// Later stops and plays pause and unpause it.
class SdlSoundRing final : public SoundRing {
public:
    // Frames in each buffer SDL hands to the device, about 372 ms. SDL's
    // pulseaudio backend asks the server for one buffer of latency in all, of
    // which the server keeps half in the sink and half in the stream, so the
    // buffer bounds how long the audio thread (and the server's own threads)
    // may be kept off the processor before the output runs dry: with 1,024
    // frames a busy machine made it run dry several times a minute. Nothing
    // here needs a short latency: a stop closes the device, and the ring
    // holds two seconds.
    static constexpr Uint16 deviceFrames = 16384;

    // Gives SDL the allocator that lets a ring's device start unpaused (see
    // SdlSoundRing.cpp). Call before anything else of SDL: memory SDL has
    // already allocated must not be freed by another allocator.
    static void prepareSdl();

    // The player says on stderr when no device opens and plays on in
    // silence; a ring made with reportsFailure false keeps quiet, and its
    // owner asks outputFailed() and failure() instead.
    explicit SdlSoundRing(bool reportsFailure = true) : reportsFailure(reportsFailure) {}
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

    // Whether opening the sound device failed, and SDL's reason.
    bool outputFailed() const { return failed.load(std::memory_order_acquire); }
    std::string failure();

    // What the audio callback does: copies `length` bytes from the play
    // cursor into `out` and advances the cursor, or writes silence while the
    // ring is not playing. Real-time code: no locks, no allocation, no calls
    // into the system.
    void readInto(uint8_t* out, uint32_t length);

private:
    static void SDLCALL audioCallback(void* ring, Uint8* stream, int length);
    // Opens the output device, paused. Called with `control` held.
    bool openOutput();

    // Orders opening, pausing and closing the device between the worker
    // (which starts playback) and the main thread (which stops it and closes
    // the device). The audio callback never takes it.
    std::mutex control;
    // Says what went wrong, or keeps it for failure().
    void reportFailure(const char* what);

    bool reportsFailure = true;
    char failureText[512] = {};  // under `control`; a fixed buffer keeps the player small
    std::atomic<bool> failed{false};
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
