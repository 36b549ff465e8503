#pragma once

#include <SDL.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "player/WorkerHost.h"

namespace kettle {

// The worker as a standard thread that waits at a gate until it is resumed,
// a wake event of its own (a flag under a condition variable, never set, so
// every wait runs its full 250 ms) and the progress message as an SDL user
// event.
class SdlWorkerHost final : public WorkerHost {
public:
    explicit SdlWorkerHost(Uint32 progressEventType);
    ~SdlWorkerHost() override;
    SdlWorkerHost(const SdlWorkerHost&) = delete;
    SdlWorkerHost& operator=(const SdlWorkerHost&) = delete;

    bool createWorker(Procedure procedure, void* argument) override;
    bool createWakeEvent() override;
    void resumeWorker() override;
    void joinWorker() override;
    void closeWorker() override;
    void closeWakeEvent() override;
    void waitForWake() override;
    void postProgress() override;

private:
    Uint32 progressEventType;
    std::thread worker;
    std::mutex gateMutex;
    std::condition_variable gate;
    bool resumed = false;
    bool cancelled = false;
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool wakeSignalled = false;
};

}  // namespace kettle
