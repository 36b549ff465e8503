// The plugin's worker side: loading, watching and compiling song files, and
// replacing the synth while run() is not rendering.
#include "lv2/KettlePlugin.h"

#include <cstring>
#include <exception>

#include "engine/Synth.h"
#include "lv2/PluginUris.h"

namespace kettle::lv2 {

// Accepts only a message exactly the size of a Request and refuses anything else without
// responding. A load, or a check that finds the file changed, responds inside compileAndRespond;
// every other job responds once, at the end.
LV2_Worker_Status KettlePlugin::work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                                     uint32_t size, const void* data) {
    if (size != sizeof(Request)) return LV2_WORKER_ERR_UNKNOWN;
    Request request;
    std::memcpy(&request, data, sizeof request);
    Response response{Reply::done, nullptr, nullptr};
    switch (request.job) {
        case Job::load: {
            // The path comes from workPath, not the request. Its stamp is taken before compiling,
            // so an edit made during the compile shows up at the next check.
            const std::string path(workPath);
            watchedPath = path;
            watchedStamp = stampOf(path);
            compileAndRespond(path, respond, handle);
            return LV2_WORKER_SUCCESS;
        }
        case Job::check: {
            // The new stamp is stored before compiling, so a file that fails to compile is not
            // tried again until it changes again.
            const FileStamp stamp = stampOf(watchedPath);
            if (stamp == watchedStamp) {
                response.reply = Reply::unchanged;
                break;
            }
            watchedStamp = stamp;
            compileAndRespond(watchedPath, respond, handle);
            return LV2_WORKER_SUCCESS;
        }
        case Job::swap: {
            destroySynth(request.oldSynth);
            // The unique_ptr frees the song on the failure path; only the success path moves it
            // into current.
            std::unique_ptr<PluginSong> song(request.song);
            Synth* fresh = buildSynth(*song);
            if (fresh == nullptr) {
                lv2_log_error(&logger, "kettle: no memory for the engine of %s; the last song plays on\n",
                              song->path.c_str());
                // If the new song cannot be built, the engine is rebuilt from the song already
                // playing. fresh stays null when there is none or that build fails too, and
                // swapped is still answered.
                if (current) fresh = buildSynth(*current);
            } else {
                // A song with an empty path (the built-in one) leaves the watched file as it was.
                if (!song->path.empty() && song->path != watchedPath) {
                    watchedPath = song->path;
                    watchedStamp = stampOf(watchedPath);
                }
                lv2_log_note(&logger, "kettle: playing %s\n", song->path.c_str());
                // current changes only under songMutex, so code that takes the same lock sees
                // either the old song or the new one whole.
                const std::lock_guard<std::mutex> lock(songMutex);
                current = std::move(song);
            }
            response = Response{Reply::swapped, nullptr, fresh};
            break;
        }
        case Job::discard:
            // discard takes back a song handed out in a response and frees it.
            delete request.song;
            break;
    }
    respond(handle, sizeof response, &response);
    return LV2_WORKER_SUCCESS;
}

// Responds exactly once: compiled with the song, or failed after logging the error.
void KettlePlugin::compileAndRespond(const std::string& path, LV2_Worker_Respond_Function respond,
                                     LV2_Worker_Respond_Handle handle) {
    std::string error;
    std::unique_ptr<PluginSong> song;
    try {
        song = loadSongFile(path, bundleDirectory, error);
    } catch (const std::exception& problem) {
        // Run() waits for an answer to every job, so one is always given.
        error = path + ": " + problem.what();
    }
    Response response{Reply::failed, nullptr, nullptr};
    if (song) {
        // The song leaves here as a raw pointer inside the response; swap and discard are the jobs
        // that take ownership back.
        response = Response{Reply::compiled, song.release(), nullptr};
    } else {
        lv2_log_error(&logger, "%s\nkettle: the last good song plays on\n", error.c_str());
    }
    respond(handle, sizeof response, &response);
}

}  // namespace kettle::lv2
