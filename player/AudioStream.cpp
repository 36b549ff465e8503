#include "player/AudioStream.h"

#include <cstring>

#include "dsp/FloatMode.h"

namespace kettle {

AudioStream::AudioStream(SongEngine& engine, SoundRing& ring, WorkerHost& host)
    : engine(engine), ring(ring), host(host) {}

bool AudioStream::startAudio() {
    // Without the engine's memory the stream still runs and plays silence.
    hasEngine = engine.build();

    if (!ring.openDevice()) return false;
    if (!ring.createRing(ringBytes)) {
        ring.closeDevice();
        return false;
    }
    if (!host.createWorker(&AudioStream::workerEntry, this)) {
        ring.closeDevice();
        return false;
    }
    running.store(true);
    if (!host.createWakeEvent()) {
        ring.closeDevice();
        host.closeWorker();
        running.store(false);
        return false;
    }
    started = true;
    return true;
}

void AudioStream::resumeAudio() {
    if (!started) return;
    running.store(true);
    writePosition = 0;
    host.resumeWorker();
}

void AudioStream::stopAudio() {
    if (!started) return;
    if (running.load()) {
        running.store(false);
        ring.stop();
    }
}

void AudioStream::shutdownAudio() {
    running.store(false);
    if (started) {
        host.joinWorker();
        ring.stop();
        ring.closeDevice();
        host.closeWorker();
        host.closeWakeEvent();
        started = false;
    }
    if (hasEngine) {
        engine.destroy();
        hasEngine = false;
    }
}

void AudioStream::workerEntry(void* stream) { static_cast<AudioStream*>(stream)->workerMain(); }

void AudioStream::workerMain() {
    // Decaying tails would otherwise fall into slow subnormal floats.
    enableFlushToZero();
    initialFill();
    while (running.load()) {
        host.waitForWake();
        pass();
    }
}

void AudioStream::initialFill() {
    const uint32_t filled = fill(ringBytes, 0);
    writePosition = filled % ringBytes;
    ring.playLooping();
}

void AudioStream::pass() {
    // The span from the write position forward to the play cursor has been
    // played and may be rewritten.
    const uint32_t cursor = ring.playCursor();
    const uint32_t freeBytes = (cursor - writePosition + ringBytes) % ringBytes;
    if (freeBytes >= blockBytes) {
        const uint32_t written = fill(freeBytes, writePosition);
        writePosition = (writePosition + written) % ringBytes;
    }
    host.postProgress();
}

uint32_t AudioStream::fill(uint32_t bytes, uint32_t offset) {
    RingRegions regions;
    if (!ring.lock(offset, bytes, regions)) return 0;
    // The staging area holds one ring's worth.
    const uint32_t blocks = (bytes < ringBytes ? bytes : ringBytes) / blockBytes;
    if (hasEngine) engine.renderBlocks(staging, static_cast<int32_t>(blocks));
    // Locked bytes past the last whole block get older staging contents; they
    // lie just behind the play cursor and the next pass rewrites them.
    const auto* source = reinterpret_cast<const uint8_t*>(staging);
    const uint32_t firstBytes = regions.firstBytes < ringBytes ? regions.firstBytes : ringBytes;
    const uint32_t secondRoom = ringBytes - firstBytes;
    const uint32_t secondBytes = regions.secondBytes < secondRoom ? regions.secondBytes : secondRoom;
    if (regions.first != nullptr) std::memcpy(regions.first, source, firstBytes);
    if (regions.second != nullptr) std::memcpy(regions.second, source + firstBytes, secondBytes);
    ring.unlock(regions);
    return blocks * blockBytes;
}

}  // namespace kettle
