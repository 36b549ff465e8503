// The plugin's session state: the song file's path and the compiled song
// and sample images, so a session sounds the same after the file has moved.
#include "lv2/KettlePlugin.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/Synth.h"
#include "lv2/PluginUris.h"

namespace kettle::lv2 {

// Copies the current song under songMutex and then stores the copies with the lock released. It
// fails when no song has been installed.
LV2_State_Status KettlePlugin::save(LV2_State_Store_Function store, LV2_State_Handle handle,
                                    const LV2_Feature* const* features) {
    std::string path;
    std::vector<uint8_t> songImage, sampleImage;
    {
        const std::lock_guard<std::mutex> lock(songMutex);
        if (!current) return LV2_STATE_ERR_UNKNOWN;
        path = current->path;
        songImage = current->songImage;
        sampleImage = current->sampleImage;
    }
    const LV2_State_Map_Path* mapPath = nullptr;
    const LV2_State_Free_Path* freePath = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_STATE__mapPath) == 0) {
            mapPath = static_cast<const LV2_State_Map_Path*>(features[i]->data);
        }
        if (std::strcmp(features[i]->URI, LV2_STATE__freePath) == 0) {
            freePath = static_cast<const LV2_State_Free_Path*>(features[i]->data);
        }
    }
    // Every value is plain bytes that can be moved between machines.
    constexpr uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    // A song without a path stores no path. The host's mapPath makes the path relative to the
    // session, and the stored string includes its terminating NUL.
    if (!path.empty()) {
        if (mapPath != nullptr) {
            char* abstract = mapPath->abstract_path(mapPath->handle, path.c_str());
            if (abstract != nullptr) {
                store(handle, uris->song, abstract, std::strlen(abstract) + 1, uris->atomPath, flags);
                // The abstract path is released with the host's free function when one is offered,
                // and with std::free otherwise.
                if (freePath != nullptr) {
                    freePath->free_path(freePath->handle, abstract);
                } else {
                    std::free(abstract);
                }
            }
        } else {
            store(handle, uris->song, path.c_str(), path.size() + 1, uris->atomPath, flags);
        }
    }
    // The song image is always stored. The sample image is stored only when present, and restore
    // then reads it back as empty.
    store(handle, uris->songImage, songImage.data(), songImage.size(), uris->atomChunk, flags);
    if (!sampleImage.empty()) {
        store(handle, uris->sampleImage, sampleImage.data(), sampleImage.size(), uris->atomChunk, flags);
    }
    return LV2_STATE_SUCCESS;
}

LV2_State_Status KettlePlugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                       const LV2_Feature* const* features) {
    const LV2_State_Map_Path* mapPath = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_STATE__mapPath) == 0) {
            mapPath = static_cast<const LV2_State_Map_Path*>(features[i]->data);
        }
    }
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    std::string path;
    // Only a non-empty value of path type is taken as the song's path.
    if (const void* value = retrieve(handle, uris->song, &size, &type, &flags);
        value != nullptr && type == uris->atomPath && size > 0) {
        // strnlen keeps the read within size even when the value lacks a terminating NUL.
        const std::string stored(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
        // If the host cannot map the path back, the stored string is used as it is.
        char* absolute = mapPath != nullptr ? mapPath->absolute_path(mapPath->handle, stored.c_str()) : nullptr;
        path = absolute != nullptr ? absolute : stored;
        std::free(absolute);
    }
    std::vector<uint8_t> songImage, sampleImage;
    if (const void* value = retrieve(handle, uris->songImage, &size, &type, &flags);
        value != nullptr && type == uris->atomChunk) {
        songImage.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    }
    if (const void* value = retrieve(handle, uris->sampleImage, &size, &type, &flags);
        value != nullptr && type == uris->atomChunk) {
        sampleImage.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    }

    std::string error;
    std::unique_ptr<PluginSong> song;
    // Saved images take precedence over the path, which is kept with the song so the file can
    // still be watched.
    if (!songImage.empty()) {
        song = songFromImages(path, std::move(songImage), std::move(sampleImage), error);
    } else if (!path.empty()) {
        // A session that kept only the path: the file is read and compiled
        // on the worker, as a newly chosen one is, so that restore() returns
        // at once however large the source; the last song plays until then.
        if (path.size() >= sizeof incomingPath) {
            lv2_log_error(&logger, "kettle: the saved song's path is too long: %s\n", path.c_str());
            return LV2_STATE_ERR_UNKNOWN;
        }
        // run() picks this up through scheduleIdleWork, which starts a load job when no job is in
        // flight.
        std::memcpy(incomingPath, path.c_str(), path.size() + 1);
        loadRequested = true;
        return LV2_STATE_SUCCESS;
    } else {
        return LV2_STATE_SUCCESS;  // nothing of ours in this state
    }
    // error holds the reason given by songFromImages.
    if (!song) {
        lv2_log_error(&logger, "kettle: the saved song cannot be played: %s\n", error.c_str());
        return LV2_STATE_ERR_UNKNOWN;
    }
    installNow(std::move(song));
    return LV2_STATE_SUCCESS;
}

void KettlePlugin::installNow(std::unique_ptr<PluginSong> song) {
    // restore() is never called during run(); while a job is in flight the
    // worker may be busy, so the song then waits its turn like a compiled one.
    watching = !song->path.empty();
    // A song already waiting is deleted and replaced, so only the newest restored song takes over.
    if (workInFlight) {
        delete pendingSong;
        pendingSong = song.release();
        return;
    }
    // The stamp is taken now, so the next check job compares against this version of the file.
    watchedPath = song->path;
    watchedStamp = stampOf(watchedPath);
    Synth* fresh = nullptr;
    destroySynth(synth);
    synth = nullptr;
    fresh = buildSynth(*song);
    // If the new song's synth cannot be built, the current song is built again and stays current.
    if (fresh == nullptr) {
        lv2_log_error(&logger, "kettle: no memory for the engine of %s\n", song->path.c_str());
        fresh = buildSynth(*current);
    } else {
        lv2_log_note(&logger, "kettle: playing %s\n", song->path.c_str());
        // save() reads current under the same lock.
        const std::lock_guard<std::mutex> lock(songMutex);
        current = std::move(song);
    }
    synth = fresh;
    // The synth counts as untouched so that activate does not build it a second time.
    synthUntouched = true;
    events.reset();
}

}  // namespace kettle::lv2
