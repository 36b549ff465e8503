#pragma once

namespace kettle {

// The thread services the audio stream needs: one worker thread that is
// created suspended, its wake event with a timed wait, and the progress
// message the worker sends to the player window after every pass.
class WorkerHost {
public:
    using Procedure = void (*)(void* argument);

    virtual ~WorkerHost() = default;

    // Creates the worker, suspended, at raised priority where the platform
    // allows it. It will run procedure(argument) once resumed. False when no
    // thread can be made.
    virtual bool createWorker(Procedure procedure, void* argument) = 0;
    // Creates the wake event the worker waits on. False when it cannot be made.
    virtual bool createWakeEvent() = 0;
    // Lets the suspended worker run.
    virtual void resumeWorker() = 0;
    // Waits until the worker has returned; no time-out.
    virtual void joinWorker() = 0;
    // Releases the worker's handle. A worker that was never resumed never runs.
    virtual void closeWorker() = 0;
    virtual void closeWakeEvent() = 0;

    // Called on the worker: waits for the wake event, at most 250 ms. The
    // event is never signalled, so this is the worker's clock.
    virtual void waitForWake() = 0;
    // Called on the worker: tells the player window that a pass is done.
    virtual void postProgress() = 0;
};

}  // namespace kettle
