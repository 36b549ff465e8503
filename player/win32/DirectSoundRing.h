#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include "player/SoundRing.h"

namespace kettle {

// The ring as a looping DirectSound 8 secondary buffer on the default device,
// with the primary buffer set to the output format. DirectSound's buffer
// operations may be called from any thread.
class DirectSoundRing final : public SoundRing {
public:
    // The window owns the device's cooperative level.
    explicit DirectSoundRing(HWND window);
    ~DirectSoundRing() override;
    DirectSoundRing(const DirectSoundRing&) = delete;
    DirectSoundRing& operator=(const DirectSoundRing&) = delete;

    bool openDevice() override;
    bool createRing(uint32_t bytes) override;
    void closeDevice() override;
    bool lock(uint32_t offset, uint32_t bytes, RingRegions& regions) override;
    void unlock(const RingRegions& regions) override;
    void playLooping() override;
    void stop() override;
    uint32_t playCursor() override;

private:
    HWND window;
    IDirectSound8* device = nullptr;
    IDirectSoundBuffer* ring = nullptr;
};

}  // namespace kettle
