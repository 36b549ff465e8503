#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "player/WorkerHost.h"

namespace kettle {

// The worker as a Win32 thread created suspended at above-normal priority,
// waiting on the named auto-reset event "KOLDARAUDIOEVENT", and posting
// WM_USER to the player window after every pass.
class Win32WorkerHost final : public WorkerHost {
public:
    explicit Win32WorkerHost(HWND window);
    Win32WorkerHost(const Win32WorkerHost&) = delete;
    Win32WorkerHost& operator=(const Win32WorkerHost&) = delete;

    bool createWorker(Procedure procedure, void* argument) override;
    bool createWakeEvent() override;
    void resumeWorker() override;
    void joinWorker() override;
    void closeWorker() override;
    void closeWakeEvent() override;
    void waitForWake() override;
    void postProgress() override;

private:
    static DWORD WINAPI threadEntry(LPVOID host);

    HWND window;
    HANDLE worker = nullptr;
    HANDLE wakeEvent = nullptr;
    Procedure procedure = nullptr;
    void* argument = nullptr;
};

}  // namespace kettle
