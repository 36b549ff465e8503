#pragma once

#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "lv2/FileStamp.h"
#include "lv2/LiveEvents.h"
#include "lv2/OutputFifo.h"
#include "lv2/PluginSong.h"

namespace kettle {
class Synth;
}

namespace kettle::lv2 {

inline constexpr const char* pluginUri = "urn:kettle:lv2";
inline constexpr const char* songParameterUri = "urn:kettle:lv2#song";
inline constexpr const char* songImageKeyUri = "urn:kettle:lv2#songImage";
inline constexpr const char* sampleImageKeyUri = "urn:kettle:lv2#sampleImage";

// One instance of the plugin: the host's MIDI played on the engine.
//
// Threads. run() (and work_response, which the host calls in the same
// context) owns the synth, the event queue, the output queue and the request
// flags; it never allocates, locks, or calls the system. The worker owns the
// file watch and the current song; save() reads that song under songMutex,
// which only the worker, save() and restore() take. One job is in flight at a
// time, so the worker and run() never touch the same data at once.
//
// Song changes. When a new song has compiled, run() stops rendering at a
// block boundary and hands its synth to the worker, which destroys it and
// builds the new one; the blocks in between are silent and their events
// dropped. Every synth has an engine context of its own (its sample bank and
// noise generators), so any number of instances play in one process, on any
// threads the host runs them on.
struct PluginUris;

class KettlePlugin {
public:
    enum Port : uint32_t { controlPort = 0, leftPort = 1, rightPort = 2, latencyPort = 3 };

    static KettlePlugin* create(double rate, const char* bundlePath, const LV2_Feature* const* features);
    ~KettlePlugin();

    void connect(uint32_t port, void* data);
    void activate();
    void run(uint32_t frames);

    LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                           const void* data);
    LV2_Worker_Status workResponse(uint32_t size, const void* data);

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle,
                          const LV2_Feature* const* features);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                             const LV2_Feature* const* features);

private:
    enum class Job : uint32_t { load, check, swap, discard };
    enum class Reply : uint32_t { compiled, failed, unchanged, swapped, done };
    struct Request {
        Job job;
        Synth* oldSynth;
        PluginSong* song;
    };
    struct Response {
        Reply reply;
        PluginSong* song;
        Synth* synth;
    };
    static constexpr uint32_t maxPathBytes = 4096;

    KettlePlugin(double rate, const std::string& bundle, const LV2_URID_Map* map, const LV2_Worker_Schedule* schedule,
                 const LV2_Log_Log* log);

    // run() context
    void advance(uint32_t to);
    void renderBlock();
    void handleEvent(const void* atom);
    void schedule(Job job, Synth* oldSynth, PluginSong* song);
    void scheduleIdleWork();

    // worker context (or instantiation, while the worker is idle)
    void compileAndRespond(const std::string& path, LV2_Worker_Respond_Function respond,
                           LV2_Worker_Respond_Handle handle);
    Synth* buildSynth(const PluginSong& song);
    void installNow(std::unique_ptr<PluginSong> song);

    std::unique_ptr<PluginUris> uris;
    const LV2_Worker_Schedule* scheduler;
    LV2_Log_Logger logger{};
    std::string bundleDirectory;
    double sampleRate;

    // Ports.
    const void* control = nullptr;
    float* left = nullptr;
    float* right = nullptr;
    float* latency = nullptr;

    // run() context.
    Synth* synth = nullptr;
    bool synthUntouched = true;  // built and nothing rendered yet
    PluginSong* pendingSong = nullptr;  // compiled, waiting to take over
    bool workInFlight = false;
    bool loadRequested = false;
    bool watching = false;
    char incomingPath[maxPathBytes] = {};
    char workPath[maxPathBytes] = {};  // read by the worker during a load job
    int64_t framesSinceCheck = 0;
    uint32_t position = 0;  // frames of this run() already processed
    int64_t block = 0;      // engine blocks rendered since activation
    int64_t hostFrame = 0;  // host frames since activation
    LiveEvents events;
    std::unique_ptr<OutputFifo> fifo;
    float masterBlock[256] = {};
    int16_t pcmBlock[256] = {};

    // Worker context.
    std::string watchedPath;
    FileStamp watchedStamp;
    std::mutex songMutex;
    std::unique_ptr<PluginSong> current;
};

}  // namespace kettle::lv2
