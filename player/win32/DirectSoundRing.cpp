/*
 * Opens a DirectSound device, sets the primary buffer's output format and creates a secondary
 * buffer that plays in a loop as the ring. openDevice must succeed before createRing, and every
 * other method after that, since they all dereference the device or the ring unchecked.
 * closeDevice releases the ring, then the device, and leaves both null.
 */
#include "player/win32/DirectSoundRing.h"

namespace kettle {

namespace {

// 44,100 Hz, 16-bit stereo PCM, left and right interleaved.
WAVEFORMATEX outputFormat() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    // Two channels of two bytes each make 4 bytes a frame, and 44,100 frames a second times 4
    // gives 176,400 bytes a second.
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 176400;
    format.cbSize = 0;
    return format;
}

// The precise play cursor, playing on while the window is not in front, and
// position notification (never used).
constexpr DWORD ringFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY;
static_assert(ringFlags == 0x18100);

}  // namespace

DirectSoundRing::DirectSoundRing(HWND window) : window(window) {}

DirectSoundRing::~DirectSoundRing() { closeDevice(); }

bool DirectSoundRing::openDevice() {
    // A failed create may leave the pointer set, so it is cleared before anyone could Release it.
    if (DirectSoundCreate8(nullptr, &device, nullptr) != DS_OK) {
        device = nullptr;
        return false;
    }
    // The ring is still null here, so closeDevice releases only the device.
    if (device->SetCooperativeLevel(window, DSSCL_PRIORITY) != DS_OK) {
        closeDevice();
        return false;
    }
    // The primary buffer only carries the output format.
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    if (FAILED(device->CreateSoundBuffer(&description, &primary, nullptr))) {
        closeDevice();
        return false;
    }
    WAVEFORMATEX format = outputFormat();
    const HRESULT formatResult = primary->SetFormat(&format);
    // Released before the result is checked, so that both paths release it.
    primary->Release();
    if (FAILED(formatResult)) {
        closeDevice();
        return false;
    }
    return true;
}

bool DirectSoundRing::createRing(uint32_t bytes) {
    WAVEFORMATEX format = outputFormat();
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = ringFlags;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = &format;
    if (FAILED(device->CreateSoundBuffer(&description, &ring, nullptr))) {
        ring = nullptr;
        return false;
    }
    return true;
}

void DirectSoundRing::closeDevice() {
    // The ring goes before the device that made it, and the null resets let the destructor call
    // this again after an earlier close.
    if (ring != nullptr) {
        ring->Release();
        ring = nullptr;
    }
    if (device != nullptr) {
        device->Release();
        device = nullptr;
    }
}

bool DirectSoundRing::lock(uint32_t offset, uint32_t bytes, RingRegions& regions) {
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    // A span that crosses the end of the buffer comes back in two parts: with a 1,000-byte ring,
    // offset 900 and 200 bytes give 100 bytes at 900 and 100 bytes at 0.
    if (ring->Lock(offset, bytes, &first, &firstBytes, &second, &secondBytes, 0) != DS_OK) return false;
    regions.first = static_cast<uint8_t*>(first);
    regions.firstBytes = firstBytes;
    regions.second = static_cast<uint8_t*>(second);
    // A span that does not wrap reports no second part, and its byte count is zero.
    regions.secondBytes = second != nullptr ? secondBytes : 0;
    return true;
}

void DirectSoundRing::unlock(const RingRegions& regions) {
    ring->Unlock(regions.first, regions.firstBytes, regions.second, regions.secondBytes);
}

void DirectSoundRing::playLooping() { ring->Play(0, 0, DSBPLAY_LOOPING); }

void DirectSoundRing::stop() { ring->Stop(); }

uint32_t DirectSoundRing::playCursor() {
    DWORD play = 0;
    DWORD write = 0;
    // The write cursor is read only because the call fills both, then dropped.
    ring->GetCurrentPosition(&play, &write);
    return play;
}

}  // namespace kettle
