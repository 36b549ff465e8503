#pragma once

#include <atomic>
#include <cstdint>

#include "player/SongEngine.h"
#include "player/SoundRing.h"
#include "player/WorkerHost.h"

namespace kettle {

// Plays the engine's output through a looping ring about two seconds long.
// A worker thread fills the whole ring, starts looping playback and then,
// every 250 ms, refills in whole blocks the part of the ring already played.
//
// The main thread calls startAudio, resumeAudio, stopAudio and shutdownAudio,
// in that order. The two threads share only `running` and the ring.
class AudioStream {
public:
    static constexpr uint32_t ringBytes = 352256;  // 688 blocks, about 2 s
    static constexpr uint32_t blockBytes = 512;    // 128 frames of 16-bit stereo

    AudioStream(SongEngine& engine, SoundRing& ring, WorkerHost& host);
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Builds the engine, opens the device, creates the ring and the suspended
    // worker. False when the sound side cannot be set up: everything of it is
    // released again, and the player stays silent. The engine (if it could be
    // built) exists either way.
    bool startAudio();
    // Lets the worker run, starting at ring position 0.
    void resumeAudio();
    // Halts playback at once; the worker ends after its current pass.
    void stopAudio();
    // Waits for the worker, releases the sound side and destroys the engine.
    void shutdownAudio();

    // The worker's steps, public so that they can be driven one at a time.
    // Fills the whole ring from position 0 and starts looping playback.
    void initialFill();
    // One refill after a wake: renders as many whole blocks as fit between
    // writePosition and the play cursor, then posts the progress message.
    void pass();
    // Locks `bytes` bytes at `offset`, renders the whole blocks that fit and
    // copies them in. Returns the bytes filled (a multiple of 512), 0 when
    // the ring cannot be locked.
    uint32_t fill(uint32_t bytes, uint32_t offset);
    // The whole life of the worker thread.
    void workerMain();

    std::atomic<bool> running{false};
    // Where the next fill starts; a multiple of 512. Set by resumeAudio before
    // the worker runs, owned by the worker afterwards.
    uint32_t writePosition = 0;

private:
    static void workerEntry(void* stream);

    SongEngine& engine;
    SoundRing& ring;
    WorkerHost& host;
    bool hasEngine = false;
    bool started = false;
    // Where the engine renders before the copy into the ring. Exists for the
    // whole run, so nothing is allocated while streaming.
    int16_t staging[ringBytes / 2] = {};
};

}  // namespace kettle
