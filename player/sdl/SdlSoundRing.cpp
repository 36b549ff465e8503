#include "player/sdl/SdlSoundRing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kettle {
namespace {

// True on the thread that is inside SDL_OpenAudioDevice for a ring.
thread_local bool openingDevice = false;
thread_local bool unpausing = false;

// SDL opens a device paused, starts the device's audio thread and returns,
// and the thread of a paused device sends the device a buffer of silence. An
// unpause after the open races with that thread, which under load won 3 to 6
// starts in 150. SDL allocates the thread's record after it has registered
// the device and before the thread exists, so the allocator unpauses the
// paused device it finds while this thread opens one (the player opens no
// other), and the first buffer comes from the ring. Should SDL allocate in
// another order, it finds none and the unpause after the open is all there
// is.
void unpauseTheOpeningDevice() {
    if (!openingDevice || unpausing) return;
    unpausing = true;  // SDL may allocate for the error message of an unused id
    for (SDL_AudioDeviceID id = 1; id <= 16; ++id) {
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PAUSED) SDL_PauseAudioDevice(id, 0);
    }
    unpausing = false;
}

void* SDLCALL allocate(size_t size) {
    unpauseTheOpeningDevice();
    return std::malloc(size);
}

void* SDLCALL allocateZeroed(size_t count, size_t size) {
    unpauseTheOpeningDevice();
    return std::calloc(count, size);
}

void* SDLCALL reallocate(void* memory, size_t size) {
    unpauseTheOpeningDevice();
    return std::realloc(memory, size);
}

void SDLCALL release(void* memory) { std::free(memory); }

}  // namespace

void SdlSoundRing::prepareSdl() { SDL_SetMemoryFunctions(&allocate, &allocateZeroed, &reallocate, &release); }

SdlSoundRing::~SdlSoundRing() { closeDevice(); }

void SdlSoundRing::reportFailure(const char* what) {
    if (reportsFailure) {
        std::fprintf(stderr, "kettle: %s (%s); the window stays silent\n", what, SDL_GetError());
    } else {
        std::snprintf(failureText, sizeof failureText, "%s (%s)", what, SDL_GetError());
    }
    failed.store(true, std::memory_order_release);
}

std::string SdlSoundRing::failure() {
    std::lock_guard<std::mutex> guard(control);
    return failureText;
}

bool SdlSoundRing::openDevice() {
    std::lock_guard<std::mutex> guard(control);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        reportFailure("cannot open a sound device");
        return false;
    }
    audioStarted = true;
    return true;
}

bool SdlSoundRing::openOutput() {
    SDL_AudioSpec wanted{};
    wanted.freq = 44100;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = deviceFrames;
    wanted.callback = &SdlSoundRing::audioCallback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // SDL converts if the hardware's rate, format or channels differ. The
    // callback copies whatever length it is asked for, so the backend may
    // pick its own buffer size.
    openingDevice = true;
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    openingDevice = false;
    if (device == 0) {
        reportFailure("cannot open the sound device");
        return false;
    }
    return true;
}

bool SdlSoundRing::createRing(uint32_t bytes) {
    ring = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (ring == nullptr) return false;
    ringSize = bytes;
    cursor.store(0);
    playing.store(false);
    return true;
}

void SdlSoundRing::closeDevice() {
    std::lock_guard<std::mutex> guard(control);
    if (device != 0) {
        // Returns after the callback has finished for good.
        SDL_CloseAudioDevice(device);
        device = 0;
    }
    std::free(ring);
    ring = nullptr;
    ringSize = 0;
    if (audioStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioStarted = false;
    }
}

bool SdlSoundRing::lock(uint32_t offset, uint32_t bytes, RingRegions& regions) {
    if (ring == nullptr) return false;
    regions = splitRingSpan(ring, ringSize, offset, bytes);
    return true;
}

void SdlSoundRing::unlock(const RingRegions&) { unlocks.fetch_add(1, std::memory_order_release); }

void SdlSoundRing::playLooping() {
    std::lock_guard<std::mutex> guard(control);
    cursor.store(0, std::memory_order_relaxed);
    playing.store(true, std::memory_order_release);
    // Without the audio subsystem (as in the tests) there is only the ring.
    if (!audioStarted) return;
    if (device == 0 && !openOutput()) return;
    // The first open has unpaused the device already where it could.
    SDL_PauseAudioDevice(device, 0);
}

void SdlSoundRing::stop() {
    std::lock_guard<std::mutex> guard(control);
    playing.store(false, std::memory_order_release);
    // Returns once the callback is no longer running.
    if (device != 0) SDL_PauseAudioDevice(device, 1);
    // A stopped ring has played nothing of what comes next: a stream started
    // on it again (kettle-tool play keeps the device open) counts from 0
    // from the start, not from where the last one stopped until its first
    // block plays.
    cursor.store(0, std::memory_order_release);
}

uint32_t SdlSoundRing::playCursor() { return cursor.load(std::memory_order_acquire); }

void SdlSoundRing::readInto(uint8_t* out, uint32_t length) {
    if (!playing.load(std::memory_order_acquire) || ring == nullptr) {
        std::memset(out, 0, length);
        return;
    }
    unlocks.load(std::memory_order_acquire);
    uint32_t position = cursor.load(std::memory_order_relaxed);
    while (length > 0) {
        const uint32_t toEnd = ringSize - position;
        const uint32_t count = length < toEnd ? length : toEnd;
        std::memcpy(out, ring + position, count);
        out += count;
        length -= count;
        position += count;
        if (position == ringSize) position = 0;
    }
    // Published after the copy: the worker may rewrite what lies behind it.
    cursor.store(position, std::memory_order_release);
}

void SDLCALL SdlSoundRing::audioCallback(void* ring, Uint8* stream, int length) {
    static_cast<SdlSoundRing*>(ring)->readInto(stream, length > 0 ? static_cast<uint32_t>(length) : 0);
}

}  // namespace kettle
