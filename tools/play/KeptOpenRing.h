#pragma once

#include "player/SoundRing.h"

namespace kettle::tool {

// A sound ring that stays open across runs of the audio stream: play stops
// and starts a stream at every pause and every reload, and the sound device
// (and the file of a capturing driver) must not be closed and opened again
// each time. closeDevice only stops playback; close() really closes.
class KeptOpenRing final : public SoundRing {
public:
    explicit KeptOpenRing(SoundRing& device) : device(device) {}
    ~KeptOpenRing() override { close(); }

    bool openDevice() override {
        if (!opened) opened = device.openDevice();
        return opened;
    }
    bool createRing(uint32_t bytes) override {
        if (ringBytes == 0 && device.createRing(bytes)) ringBytes = bytes;
        return ringBytes == bytes;
    }
    void closeDevice() override { device.stop(); }
    bool lock(uint32_t offset, uint32_t bytes, RingRegions& regions) override {
        return device.lock(offset, bytes, regions);
    }
    void unlock(const RingRegions& regions) override { device.unlock(regions); }
    void playLooping() override { device.playLooping(); }
    void stop() override { device.stop(); }
    uint32_t playCursor() override { return device.playCursor(); }

    void close() {
        if (opened) device.closeDevice();
        opened = false;
        ringBytes = 0;
    }

private:
    SoundRing& device;
    bool opened = false;
    uint32_t ringBytes = 0;
};

}  // namespace kettle::tool
