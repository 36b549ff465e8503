#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kettle::test {

// A MIDI message for the plugin at a frame counted from its activation; no
// bytes stand for the host's transport stopping (a time:Position of speed 0).
struct MidiAt {
    int64_t frame;
    std::vector<uint8_t> bytes;
};

// A small LV2 host on lilv: finds the plugin through LV2_PATH, gives it a URID
// map, a worker that runs each job right after the run() that asked for it (so
// what the plugin does is the same on every run), and a log it keeps.
class PluginHost {
public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    const LilvPlugin* plugin() const { return found; }
    LilvWorld* lilvWorld() const { return world; }
    LV2_URID map(const std::string& uri);
    const std::string& log() const { return logText; }

    // Makes the instance; false when the plugin refused.
    bool instantiate(double rate);
    void release();
    void restart();  // deactivate and activate: a fresh engine at frame 0

    // Sends the song file as a patch:Set and runs until the worker has built
    // its engine (or given up), then restarts.
    void loadSong(const std::string& path);
    // Plays events for `frames` frames in host blocks of `blockFrames`;
    // returns interleaved stereo. Frames are counted from the last restart.
    std::vector<float> play(const std::vector<MidiAt>& events, int64_t frames, uint32_t blockFrames);
    // Runs silent blocks for a while (lets the worker look at the file).
    void idle(int64_t frames);
    float latency() const { return latencyValue; }
    // Allocations made inside run() and work_response() so far; -1 when they
    // cannot be counted (under the sanitizers, which own malloc).
    static long allocationsInRun();
    static bool countingSeesAnAllocation();

    // Saves the instance's state as a host saves a session, through lilv:
    // Turtle files in dir (state.ttl), the song's bytes among them. Restoring
    // reads them back into the instance and restarts it.
    bool saveSession(const std::string& dir);
    bool restoreSession(const std::string& dir);
    // Restores a state that holds only the song file's path, as an older
    // session or another host may keep; true when restore() succeeded.
    bool restoreSongPath(const std::string& path);

private:
    void runOnce(const std::vector<const MidiAt*>& events, int64_t firstFrame, uint32_t frames, float* left,
                 float* right, const std::string* songPath);
    void serveWorker();

    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid);
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data);
    static int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
    static int logVprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args);

    LilvWorld* world = nullptr;
    const LilvPlugin* found = nullptr;
    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    std::map<std::string, LV2_URID> uris;
    std::vector<std::string> names;
    std::deque<std::vector<uint8_t>> jobs;
    std::deque<std::vector<uint8_t>> responses;
    std::string logText;
    std::vector<uint8_t> atomBuffer;
    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};
    LV2_Worker_Schedule scheduleFeature{};
    LV2_Log_Log logFeature{};
    LV2_Feature features[4] = {};
    float latencyValue = 0.0f;
    bool active = false;
};

}  // namespace kettle::test
