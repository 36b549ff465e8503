// The player on SDL: a small window with the song's caption, the audio stream
// playing the built-in song, and an event loop that runs until the window is
// closed (or the process is asked to quit by SIGINT or SIGTERM).
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "player/AudioStream.h"
#include "player/PlayerSong.h"
#include "player/PlayerWindow.h"
#include "player/SynthEngine.h"
#include "player/sdl/SdlLibrary.h"
#include "player/sdl/SdlSoundRing.h"
#include "player/sdl/SdlWorkerHost.h"
#include "player/sdl/StopSignals.h"

namespace kettle {
namespace {

// Video drivers that draw into memory only. Taking one of them by default
// would play music from a window nobody can see or close.
bool isHeadlessDriver(const char* driver) {
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// How long the main loop waits for an event before it looks at the stop flag
// again: a signal's handler cannot post an SDL event.
constexpr int stopPollMilliseconds = 100;

// Shows nothing but the window colour.
void paint(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 255, 255));
    SDL_UpdateWindowSurface(window);
}

int runPlayer(const PlayerSong& song) {
    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "kettle: cannot open a window (%s)\n", SDL_GetError());
        return 0;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && isHeadlessDriver(driver)) {
        std::fprintf(stderr, "kettle: cannot open a window (no display, only the '%s' video driver)\n", driver);
        SDL_Quit();
        return 0;
    }
    // Asked to stop while SDL started: there is nothing to close yet.
    if (stopSignals::requested()) {
        SDL_Quit();
        return 0;
    }
    SDL_Window* window = SDL_CreateWindow(song.caption, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          windowWidth, windowHeight, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        std::fprintf(stderr, "kettle: cannot open a window (%s)\n", SDL_GetError());
        SDL_Quit();
        return 0;
    }
    paint(window);

    const Uint32 progressEvent = SDL_RegisterEvents(1);
    SynthEngine engine(song.songImage, song.sampleImage);
    SdlSoundRing ring;
    SdlWorkerHost host(progressEvent);
    auto stream = std::make_unique<AudioStream>(engine, ring, host);
    // A failed start leaves a silent player; the window runs all the same.
    stream->startAudio();
    stream->resumeAudio();

    SDL_Event event;
    while (!stopSignals::requested()) {
        if (SDL_WaitEventTimeout(&event, stopPollMilliseconds) == 0) continue;
        if (event.type == SDL_QUIT) break;
        if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                              event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
            paint(window);
        }
        // The worker's progress event needs no answer.
    }

    stream->stopAudio();
    stream->shutdownAudio();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

}  // namespace
}  // namespace kettle

// The player takes no command-line arguments; any that are given are ignored.
int main(int, char**) {
    // Before anything else, so that a stop request in the first milliseconds
    // ends the player as cleanly as a later one.
    kettle::stopSignals::install();
    kettle::PlayerSong song;
    if (!kettle::findPlayerSong(song)) {
        std::fprintf(stderr, "kettle: this program carries no song (kettle-tool export-player makes a copy that does)\n");
        return 1;
    }
    if (!kettle::sdlLibrary::load()) {
        std::fprintf(stderr, "kettle: cannot load SDL (%s)\n", kettle::sdlLibrary::error());
        return 1;
    }
    kettle::SdlSoundRing::prepareSdl();
    return kettle::runPlayer(song);
}
