#pragma once

#include <cstdint>

namespace kettle {

// A locked span of the ring: one region, or two when the span runs past the
// end of the ring and wraps to its start.
struct RingRegions {
    uint8_t* first = nullptr;
    uint32_t firstBytes = 0;
    uint8_t* second = nullptr;
    uint32_t secondBytes = 0;
};

// Splits the span of `bytes` bytes at `offset` of a ring of `ringBytes` bytes
// at `base` into the part up to the end of the ring and the part that wraps.
// Spans longer than the ring are cut to the ring's size.
RingRegions splitRingSpan(uint8_t* base, uint32_t ringBytes, uint32_t offset, uint32_t bytes);

// The sound output the audio stream plays through: the default output device
// at 44,100 Hz, 16-bit stereo, and one looping ring buffer on it. Lock,
// unlock, play cursor, play and stop may be called from the main thread and
// the streaming worker at the same time.
class SoundRing {
public:
    virtual ~SoundRing() = default;

    // Opens the default output device and sets it to 44,100 Hz, 16-bit
    // stereo. False when there is no such device; nothing stays open then.
    virtual bool openDevice() = 0;
    // Creates the looping ring of `bytes` bytes on the open device. False
    // when it cannot be made; the device stays open (closeDevice releases it).
    virtual bool createRing(uint32_t bytes) = 0;
    // Releases the ring (if any) and then the device.
    virtual void closeDevice() = 0;

    // Locks `bytes` bytes at `offset` for writing. False when the ring cannot
    // be locked; nothing is locked then.
    virtual bool lock(uint32_t offset, uint32_t bytes, RingRegions& regions) = 0;
    virtual void unlock(const RingRegions& regions) = 0;

    // Starts playback at position 0, looping over the ring.
    virtual void playLooping() = 0;
    // Halts playback at once.
    virtual void stop() = 0;
    // Byte offset in the ring of the next byte to be played.
    virtual uint32_t playCursor() = 0;
};

}  // namespace kettle
