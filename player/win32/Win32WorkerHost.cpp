/*
 * Runs the worker as a Win32 thread. createWorker stores the procedure and argument in the host
 * before creating the thread suspended, so threadEntry reads them only after resumeWorker.
 * closeWorker only closes the handle, so joinWorker has to come first to wait for the worker.
 */
#include "player/win32/Win32WorkerHost.h"

#include "player/win32/StackAlignment.h"

namespace kettle {

Win32WorkerHost::Win32WorkerHost(HWND window) : window(window) {}

bool Win32WorkerHost::createWorker(Procedure procedure, void* argument) {
    this->procedure = procedure;
    this->argument = argument;
    worker = CreateThread(nullptr, 0, &Win32WorkerHost::threadEntry, this, CREATE_SUSPENDED, nullptr);
    if (worker == nullptr) return false;
    SetThreadPriority(worker, THREAD_PRIORITY_ABOVE_NORMAL);
    return true;
}

bool Win32WorkerHost::createWakeEvent() {
    // An auto-reset event that starts unsignalled.
    wakeEvent = CreateEventA(nullptr, FALSE, FALSE, "KOLDARAUDIOEVENT");
    return wakeEvent != nullptr;
}

void Win32WorkerHost::resumeWorker() { ResumeThread(worker); }

void Win32WorkerHost::joinWorker() { WaitForSingleObject(worker, INFINITE); }

void Win32WorkerHost::closeWorker() {
    if (worker != nullptr) CloseHandle(worker);
    worker = nullptr;
}

void Win32WorkerHost::closeWakeEvent() {
    if (wakeEvent != nullptr) CloseHandle(wakeEvent);
    wakeEvent = nullptr;
}

void Win32WorkerHost::waitForWake() {
    // The wait returns after at most 250 ms either way, so the caller loops on its own timer.
    if (WaitForSingleObject(wakeEvent, 250) == WAIT_OBJECT_0) ResetEvent(wakeEvent);
}

void Win32WorkerHost::postProgress() { PostMessageA(window, WM_USER, 0, 0); }

// Realigns the stack that Windows hands a thread, then runs the stored procedure.
KETTLE_ALIGN_STACK DWORD WINAPI Win32WorkerHost::threadEntry(LPVOID host) {
    auto* self = static_cast<Win32WorkerHost*>(host);
    self->procedure(self->argument);
    return 0;
}

}  // namespace kettle
