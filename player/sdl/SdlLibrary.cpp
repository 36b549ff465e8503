/*
 * Loads libSDL2 at run time and defines the SDL functions the player calls, each forwarding to the
 * loaded library. One X-macro list drives three expansions: a struct of function pointers, a
 * lookup of every symbol by name inside load, and one forwarding definition per function. The
 * forwarders call through those pointers, so load must have returned true before any SDL function
 * is called. error gives the reason a load failed.
 */
#include "player/sdl/SdlLibrary.h"

#include <SDL.h>
#include <dlfcn.h>

// Every SDL function the player calls: return type, name, parameters and the
// arguments passed on.
#define KETTLE_SDL_FUNCTIONS(X)                                                                              \
    X(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))                                            \
    X(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),         \
      (title, x, y, w, h, flags))                                                                            \
    X(void, SDL_DestroyWindow, (SDL_Window * window), (window))                                              \
    X(int, SDL_FillRect, (SDL_Surface * dst, const SDL_Rect* rect, Uint32 color), (dst, rect, color))        \
    X(const char*, SDL_GetCurrentVideoDriver, (void), ())                                                    \
    X(const char*, SDL_GetError, (void), ())                                                                 \
    X(SDL_AudioStatus, SDL_GetAudioDeviceStatus, (SDL_AudioDeviceID dev), (dev))                             \
    X(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window))                                   \
    X(int, SDL_Init, (Uint32 flags), (flags))                                                                \
    X(int, SDL_InitSubSystem, (Uint32 flags), (flags))                                                       \
    X(Uint32, SDL_MapRGB, (const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b), (format, r, g, b))     \
    X(SDL_AudioDeviceID, SDL_OpenAudioDevice,                                                                \
      (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,             \
       int allowed_changes),                                                                                 \
      (device, iscapture, desired, obtained, allowed_changes))                                               \
    X(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))                    \
    X(int, SDL_PushEvent, (SDL_Event * event), (event))                                                      \
    X(void, SDL_Quit, (void), ())                                                                            \
    X(void, SDL_QuitSubSystem, (Uint32 flags), (flags))                                                      \
    X(Uint32, SDL_RegisterEvents, (int numevents), (numevents))                                              \
    X(void, SDL_SetMainReady, (void), ())                                                                    \
    X(int, SDL_SetMemoryFunctions,                                                                           \
      (SDL_malloc_func malloc_func, SDL_calloc_func calloc_func, SDL_realloc_func realloc_func,               \
       SDL_free_func free_func),                                                                             \
      (malloc_func, calloc_func, realloc_func, free_func))                                                   \
    X(int, SDL_SetThreadPriority, (SDL_ThreadPriority priority), (priority))                                 \
    X(int, SDL_UpdateWindowSurface, (SDL_Window * window), (window))                                         \
    X(int, SDL_WaitEventTimeout, (SDL_Event * event, int timeout), (event, timeout))                         \
    X(char*, SDL_getenv, (const char* name), (name))

namespace kettle::sdlLibrary {
namespace {

// One pointer per listed function, named after it and typed from the listed return type and
// parameters; each starts null until load sets it.
struct Functions {
#define KETTLE_SDL_POINTER(result, name, parameters, arguments) result(SDLCALL* name) parameters = nullptr;
    KETTLE_SDL_FUNCTIONS(KETTLE_SDL_POINTER)
#undef KETTLE_SDL_POINTER
};

// The single table that load fills and every forwarder reads.
Functions functions;
// What error() returns; replaced by dlerror's text on a failure and cleared on success.
const char* loadError = "not loaded";

// Resolves one symbol into its pointer; on failure it keeps dlerror's message and leaves the
// pointer as it was.
template <typename Pointer>
bool lookUp(void* library, const char* name, Pointer& pointer) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        loadError = dlerror();
        return false;
    }
    // POSIX lets the object pointer that dlsym returns be converted to a function pointer type.
    pointer = reinterpret_cast<Pointer>(symbol);
    return true;
}

}  // namespace

// Stops at the first missing symbol, so pointers already found stay set while later ones stay
// null; no SDL function may be called after a false return.
bool load() {
    // Stays loaded for the life of the process.
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    // With RTLD_NOW, references the library cannot resolve make dlopen fail here instead of at a
    // later call.
    if (library == nullptr) {
        loadError = dlerror();
        return false;
    }
// Each list entry becomes one lookup, using the stringized name as the symbol and returning false
// from load when it fails.
#define KETTLE_SDL_LOOK_UP(result, name, parameters, arguments) \
    if (!lookUp(library, #name, functions.name)) return false;
    KETTLE_SDL_FUNCTIONS(KETTLE_SDL_LOOK_UP)
#undef KETTLE_SDL_LOOK_UP
    loadError = "";
    return true;
}

const char* error() { return loadError; }

}  // namespace kettle::sdlLibrary

// The SDL functions themselves, as SDL.h declares them, each passing its call
// on to the loaded library.
#define KETTLE_SDL_FORWARD(result, name, parameters, arguments) \
    result SDLCALL name parameters { return kettle::sdlLibrary::functions.name arguments; }
// Defined with the exact signatures SDL.h declares, so calls elsewhere in the program bind to
// these and go through the table.
KETTLE_SDL_FUNCTIONS(KETTLE_SDL_FORWARD)
#undef KETTLE_SDL_FORWARD
