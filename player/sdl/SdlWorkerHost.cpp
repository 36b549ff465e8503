#include "player/sdl/SdlWorkerHost.h"

#include <chrono>
#include <system_error>

namespace kettle {

SdlWorkerHost::SdlWorkerHost(Uint32 progressEventType) : progressEventType(progressEventType) {}

SdlWorkerHost::~SdlWorkerHost() { closeWorker(); }

bool SdlWorkerHost::createWorker(Procedure procedure, void* argument) {
    // The exportable player is built without exceptions: there a thread that
    // cannot start ends the program, as any failure to allocate does.
#if __cpp_exceptions
    try {
#endif
        worker = std::thread([this, procedure, argument] {
            // Ahead of other programs' threads where the system lets an
            // ordinary process do so (through rtkit where it runs); where it
            // does not, the thread runs at normal priority and the ring's two
            // seconds of lead cover its scheduling delays.
            SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
            {
                std::unique_lock<std::mutex> lock(gateMutex);
                gate.wait(lock, [this] { return resumed || cancelled; });
                if (cancelled) return;
            }
            procedure(argument);
        });
#if __cpp_exceptions
    } catch (const std::system_error&) {
        return false;
    }
#endif
    return true;
}

bool SdlWorkerHost::createWakeEvent() {
    wakeSignalled = false;
    return true;
}

void SdlWorkerHost::resumeWorker() {
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        resumed = true;
    }
    gate.notify_one();
}

void SdlWorkerHost::joinWorker() {
    if (worker.joinable()) worker.join();
}

void SdlWorkerHost::closeWorker() {
    if (!worker.joinable()) return;
    // A worker that was never resumed leaves without running its procedure.
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        if (!resumed) cancelled = true;
    }
    gate.notify_one();
    worker.join();
}

void SdlWorkerHost::closeWakeEvent() {}

void SdlWorkerHost::waitForWake() {
    std::unique_lock<std::mutex> lock(wakeMutex);
    wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return wakeSignalled; });
    wakeSignalled = false;
}

void SdlWorkerHost::postProgress() {
    if (progressEventType == static_cast<Uint32>(-1)) return;
    SDL_Event event{};
    event.type = progressEventType;
    SDL_PushEvent(&event);
}

}  // namespace kettle
