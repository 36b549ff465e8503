/*
 * Hosts the LV2 plugin through lilv for tests. The constructor loads the lilv world and finds the
 * plugin. instantiate() gives it URID map and unmap, worker scheduling and a log. runOnce() forges
 * one atom sequence of an optional patch:Set, MIDI events and transport stops, runs the plugin,
 * then lets serveWorker() run queued jobs and deliver their responses, so worker results land
 * between blocks. malloc and its kin are replaced process-wide to count allocations only while the
 * plugin is inside run or work_response. instantiate() must precede any run, save or restore;
 * release() and the destructor undo it.
 */
#include "tests/lv2/PluginHost.h"

#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Counts the allocations the plugin makes while the host is inside run() or
// work_response(): malloc and its kin are taken over for the whole process,
// the plugin's shared object included, and passed on to glibc's own.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KETTLE_COUNT_ALLOCATIONS 1
namespace {
// counting is switched on only around the plugin's run and work_response calls; counted
// accumulates for the whole process and is never reset.
bool counting = false;
long counted = 0;
}  // namespace
extern "C" {
// glibc's internal entry points, called directly so that the replacements below do not recurse
// into themselves.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* malloc(size_t bytes) {
    if (counting) ++counted;
    return __libc_malloc(bytes);
}
void* calloc(size_t count, size_t bytes) {
    if (counting) ++counted;
    return __libc_calloc(count, bytes);
}
void* realloc(void* block, size_t bytes) {
    if (counting) ++counted;
    return __libc_realloc(block, bytes);
}
void* aligned_alloc(size_t alignment, size_t bytes) {
    if (counting) ++counted;
    return __libc_memalign(alignment, bytes);
}
}
#endif

namespace kettle::test {

namespace {
constexpr const char* pluginUri = "urn:kettle:lv2";
constexpr const char* songUri = "urn:kettle:lv2#song";
}  // namespace

// One MiB for the input atom sequence; the forge is given exactly this size, so one block's forged
// events must fit in it.
PluginHost::PluginHost() : atomBuffer(1 << 20) {
    world = lilv_world_new();
    lilv_world_load_all(world);  // LV2_PATH names the build's plugin folder
    LilvNode* uri = lilv_new_uri(world, pluginUri);
    found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
}

PluginHost::~PluginHost() {
    release();
    lilv_world_free(world);
}

// IDs count from 1 in first-seen order, so an ID is its name's index in names plus one, and 0 is
// never handed out. Example: "a" gives 1, then "b" gives 2, then "a" again gives 1.
LV2_URID PluginHost::map(const std::string& uri) {
    auto it = uris.find(uri);
    if (it != uris.end()) return it->second;
    names.push_back(uri);
    const auto id = static_cast<LV2_URID>(names.size());
    uris.emplace(uri, id);
    return id;
}

LV2_URID PluginHost::mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<PluginHost*>(handle)->map(uri);
}

// Any ID outside 1..names.size(), 0 included, gives null.
const char* PluginHost::unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    auto* host = static_cast<PluginHost*>(handle);
    return urid >= 1 && urid <= host->names.size() ? host->names[urid - 1].c_str() : nullptr;
}

// The bytes are copied because data is only valid during the call; the job runs later, in
// serveWorker.
LV2_Worker_Status PluginHost::scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
    // The host's own queue allocates; only the plugin's allocations count.
#ifdef KETTLE_COUNT_ALLOCATIONS
    const bool wasCounting = counting;
    counting = false;
#endif
    const auto* bytes = static_cast<const uint8_t*>(data);
    static_cast<PluginHost*>(handle)->jobs.emplace_back(bytes, bytes + size);
#ifdef KETTLE_COUNT_ALLOCATIONS
    counting = wasCounting;
#endif
    return LV2_WORKER_SUCCESS;
}

// Responses are queued, not delivered here, so that every work_response comes after all of the
// current jobs have run.
LV2_Worker_Status PluginHost::respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    static_cast<PluginHost*>(handle)->responses.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

// A longer message is cut to 8191 characters plus the terminator, but the full length vsnprintf
// would have written is returned.
int PluginHost::logVprintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
    char text[8192];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    static_cast<PluginHost*>(handle)->logText += text;
    return length;
}

int PluginHost::logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = logVprintf(handle, type, format, args);
    va_end(args);
    return length;
}

// Any previous instance is released first, so a second call gives a fresh one. The feature structs
// are members because the plugin may keep pointers to them; featureList is only needed during the
// call.
bool PluginHost::instantiate(double rate) {
    release();
    if (found == nullptr) return false;
    mapFeature = {this, mapUri};
    unmapFeature = {this, unmapUri};
    scheduleFeature = {this, scheduleWork};
    logFeature = {this, logPrintf, logVprintf};
    features[0] = {LV2_URID__map, &mapFeature};
    features[1] = {LV2_URID__unmap, &unmapFeature};
    features[2] = {LV2_WORKER__schedule, &scheduleFeature};
    features[3] = {LV2_LOG__log, &logFeature};
    const LV2_Feature* featureList[] = {&features[0], &features[1], &features[2], &features[3], nullptr};
    instance = lilv_plugin_instantiate(found, rate, featureList);
    if (instance == nullptr) return false;
    // Null when the plugin offers no worker interface.
    worker = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
    // Port 3 is bound to latencyValue, which latency() returns.
    lilv_instance_connect_port(instance, 3, &latencyValue);
    lilv_instance_activate(instance);
    active = true;
    return true;
}

// Deactivation comes before freeing; queued jobs and responses belong to the old instance, so they
// are dropped with it.
void PluginHost::release() {
    if (instance == nullptr) return;
    if (active) lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    instance = nullptr;
    active = false;
    jobs.clear();
    responses.clear();
}

void PluginHost::restart() {
    lilv_instance_deactivate(instance);
    lilv_instance_activate(instance);
}

void PluginHost::serveWorker() {
    // Jobs the responses schedule wait for the next run, as in a real host.
    std::deque<std::vector<uint8_t>> now;
    // Moving the queue out first keeps the deque being iterated unchanged while scheduleWork
    // appends to jobs.
    now.swap(jobs);
    for (const auto& job : now) {
        worker->work(lilv_instance_get_handle(instance), respond, this, static_cast<uint32_t>(job.size()), job.data());
    }
    // Counting is on only around work_response, so allocations made inside work() are not counted.
    while (!responses.empty()) {
        const std::vector<uint8_t> response = std::move(responses.front());
        responses.pop_front();
#ifdef KETTLE_COUNT_ALLOCATIONS
        counting = true;
#endif
        worker->work_response(lilv_instance_get_handle(instance), static_cast<uint32_t>(response.size()),
                              response.data());
#ifdef KETTLE_COUNT_ALLOCATIONS
        counting = false;
#endif
    }
}

// Event frames count from the last restart; subtracting firstFrame turns them into offsets within
// this block.
void PluginHost::runOnce(const std::vector<const MidiAt*>& events, int64_t firstFrame, uint32_t frames, float* left,
                         float* right, const std::string* songPath) {
    LV2_Atom_Forge forge;
    LV2_URID_Map mapFeature{this, mapUri};
    lv2_atom_forge_init(&forge, &mapFeature);
    lv2_atom_forge_set_buffer(&forge, atomBuffer.data(), atomBuffer.size());
    LV2_Atom_Forge_Frame sequenceFrame;
    // Unit 0 means event times are in frames.
    lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
    // The song path goes first, at time 0, as a patch:Set whose property is songUri and whose
    // value is an atom:Path.
    if (songPath != nullptr) {
        LV2_Atom_Forge_Frame objectFrame;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &objectFrame, 0, map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, map(songUri));
        lv2_atom_forge_key(&forge, map(LV2_PATCH__value));
        lv2_atom_forge_path(&forge, songPath->c_str(), static_cast<uint32_t>(songPath->size()));
        lv2_atom_forge_pop(&forge, &objectFrame);
    }
    for (const MidiAt* event : events) {
        lv2_atom_forge_frame_time(&forge, event->frame - firstFrame);
        // Empty bytes become a time:Position with speed 0, the transport-stop marker described for
        // MidiAt.
        if (event->bytes.empty()) {
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_object(&forge, &objectFrame, 0, map(LV2_TIME__Position));
            lv2_atom_forge_key(&forge, map(LV2_TIME__speed));
            lv2_atom_forge_float(&forge, 0.0f);
            lv2_atom_forge_pop(&forge, &objectFrame);
            continue;
        }
        // A MIDI event is an atom header of type midi:MidiEvent followed by the raw bytes.
        lv2_atom_forge_atom(&forge, static_cast<uint32_t>(event->bytes.size()), map(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge, event->bytes.data(), static_cast<uint32_t>(event->bytes.size()));
    }
    lv2_atom_forge_pop(&forge, &sequenceFrame);
    // Ports are rebound on every call because the caller's buffers may differ from call to call.
    lilv_instance_connect_port(instance, 0, atomBuffer.data());
    lilv_instance_connect_port(instance, 1, left);
    lilv_instance_connect_port(instance, 2, right);
#ifdef KETTLE_COUNT_ALLOCATIONS
    counting = true;
#endif
    lilv_instance_run(instance, frames);
#ifdef KETTLE_COUNT_ALLOCATIONS
    counting = false;
#endif
    serveWorker();
}

void PluginHost::loadSong(const std::string& path) {
    std::vector<float> left(256), right(256);
    runOnce({}, 0, 256, left.data(), right.data(), &path);
    // Compile, then the swap at a block boundary, then its answer.
    for (int i = 0; i < 8; ++i) runOnce({}, 0, 256, left.data(), right.data(), nullptr);
    // Restarting puts the engine back at frame 0, so that play() counts frames from the new song's
    // start.
    restart();
}

// Rounds up to whole 1024-frame blocks: 1500 frames runs two blocks (2048 frames), and zero or
// fewer runs none.
void PluginHost::idle(int64_t frames) {
    std::vector<float> left(1024), right(1024);
    for (int64_t done = 0; done < frames; done += 1024) runOnce({}, 0, 1024, left.data(), right.data(), nullptr);
}

// Example: with 1000 frames and blocks of 256, the plugin runs 256, 256, 256 and then 232 frames,
// and out holds 2000 floats with left at even indexes.
std::vector<float> PluginHost::play(const std::vector<MidiAt>& events, int64_t frames, uint32_t blockFrames) {
    std::vector<float> out(2 * static_cast<size_t>(frames));
    std::vector<float> left(blockFrames), right(blockFrames);
    size_t next = 0;
    for (int64_t start = 0; start < frames; start += blockFrames) {
        const auto count = static_cast<uint32_t>(std::min<int64_t>(blockFrames, frames - start));
        std::vector<const MidiAt*> inBlock;
        while (next < events.size() && events[next].frame < start + count) inBlock.push_back(&events[next++]);
        runOnce(inBlock, start, count, left.data(), right.data(), nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            out[2 * (start + i)] = left[i];
            out[2 * (start + i) + 1] = right[i];
        }
    }
    return out;
}

long PluginHost::allocationsInRun() {
#ifdef KETTLE_COUNT_ALLOCATIONS
    return counted;
#else
    return -1;
#endif
}

// Checks that the replaced malloc is really reached: a 64-byte malloc with counting on must add
// exactly one. volatile keeps the call from being optimised away.
bool PluginHost::countingSeesAnAllocation() {
#ifdef KETTLE_COUNT_ALLOCATIONS
    const long before = counted;
    counting = true;
    void* volatile block = std::malloc(64);
    counting = false;
    std::free(block);
    return counted == before + 1;
#else
    return false;
#endif
}

bool PluginHost::saveSession(const std::string& dir) {
    // As a session host does: a scratch folder, and the session's own folder
    // for copies and links.
    const std::string scratchDir = dir + "/scratch";
    // No port-value getter is passed, so only what the plugin stores through its state interface
    // is captured.
    LilvState* state = lilv_state_new_from_instance(found, instance, &mapFeature, scratchDir.c_str(), dir.c_str(),
                                                    dir.c_str(), dir.c_str(), nullptr, nullptr,
                                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    if (state == nullptr) return false;
    // lilv_state_save returns 0 on success.
    const int failed = lilv_state_save(world, &mapFeature, &unmapFeature, state, nullptr, dir.c_str(), "state.ttl");
    lilv_state_free(state);
    return failed == 0;
}

bool PluginHost::restoreSession(const std::string& dir) {
    LilvState* state = lilv_state_new_from_file(world, &mapFeature, nullptr, (dir + "/state.ttl").c_str());
    if (state == nullptr) return false;
    // No port setter is given; the restart afterwards starts the instance again at frame 0 with
    // the restored state.
    lilv_state_restore(state, instance, nullptr, nullptr, 0, nullptr);
    lilv_state_free(state);
    restart();
    return true;
}

namespace {

// The minimal store handed to restore(): the one key it answers for, the type it reports, and the
// path itself.
struct PathOnlyState {
    LV2_URID songKey;
    LV2_URID pathType;
    std::string path;
};

// Only the song key is answered and every other key gets null, as if absent. The size includes the
// terminating NUL, and the pointer stays valid while the PathOnlyState lives.
const void* retrievePathOnly(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    const auto* state = static_cast<const PathOnlyState*>(handle);
    if (key != state->songKey) return nullptr;
    *size = state->path.size() + 1;
    *type = state->pathType;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return state->path.c_str();
}

}  // namespace

// Calls the plugin's restore() directly rather than through lilv, so the plugin sees a state
// holding only the song path, with an empty feature list. Without a state interface it returns
// false and does not restart.
bool PluginHost::restoreSongPath(const std::string& path) {
    const auto* state =
        static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    if (state == nullptr) return false;
    // The key string is the same as songUri.
    PathOnlyState only{map("urn:kettle:lv2#song"), map(LV2_ATOM__Path), path};
    const LV2_Feature* none[] = {nullptr};
    const bool restored = state->restore(lilv_instance_get_handle(instance), retrievePathOnly, &only, 0, none) ==
                          LV2_STATE_SUCCESS;
    restart();
    return restored;
}

}  // namespace kettle::test
