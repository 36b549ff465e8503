#include "lv2/KettlePlugin.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "dsp/Constants.h"
#include "engine/Synth.h"
#include "format/MidiBend.h"
#include "format/SongFormat.h"
#include "dsp/FloatModeScope.h"
#include "lv2/PluginUris.h"

namespace kettle::lv2 {

KettlePlugin* KettlePlugin::create(double rate, const char* bundlePath, const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    const LV2_Worker_Schedule* schedule = nullptr;
    const LV2_Log_Log* log = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>(features[i]->data);
        if (std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0) {
            schedule = static_cast<const LV2_Worker_Schedule*>(features[i]->data);
        }
        if (std::strcmp(features[i]->URI, LV2_LOG__log) == 0) log = static_cast<const LV2_Log_Log*>(features[i]->data);
    }
    LV2_Log_Logger logger{};
    lv2_log_logger_init(&logger, nullptr, const_cast<LV2_Log_Log*>(log));
    if (map == nullptr || schedule == nullptr) {
        lv2_log_error(&logger, "kettle: the host gives no URID map or worker; cannot run\n");
        return nullptr;
    }
    KettlePlugin* plugin = nullptr;
    try {
        plugin = new KettlePlugin(rate, bundlePath != nullptr ? bundlePath : "", map, schedule, log);
    } catch (const std::exception&) {
        plugin = nullptr;
    }
    if (plugin == nullptr || plugin->synth == nullptr || !plugin->fifo->ready()) {
        lv2_log_error(&logger, "kettle: the engine could not be built at %.0f Hz\n", rate);
        delete plugin;  // releases the engine
        return nullptr;
    }
    return plugin;
}

KettlePlugin::KettlePlugin(double rate, const std::string& bundle, const LV2_URID_Map* map,
                           const LV2_Worker_Schedule* schedule, const LV2_Log_Log* log)
    : uris(std::make_unique<PluginUris>(map)),
      scheduler(schedule),
      bundleDirectory(bundle),
      sampleRate(rate),
      fifo(std::make_unique<OutputFifo>(rate)) {
    lv2_log_logger_init(&logger, const_cast<LV2_URID_Map*>(map), const_cast<LV2_Log_Log*>(log));
    current = builtInSong();
    if (current) synth = buildSynth(*current);
}

KettlePlugin::~KettlePlugin() {
    destroySynth(synth);
    delete pendingSong;
}

void KettlePlugin::connect(uint32_t port, void* data) {
    switch (port) {
        case controlPort: control = data; break;
        case leftPort: left = static_cast<float*>(data); break;
        case rightPort: right = static_cast<float*>(data); break;
        case latencyPort: latency = static_cast<float*>(data); break;
        default: break;
    }
}

Synth* KettlePlugin::buildSynth(const PluginSong& song) {
    // A synth of its own context sounds as the song does from its start, in
    // any instance and on any thread.
    return Synth::create(song.playImage.data(), song.samples());
}

void KettlePlugin::activate() {
    // The worker is idle unless a job is in flight, so the synth can be
    // rebuilt here; otherwise the job's answer brings its own.
    if (!workInFlight && !synthUntouched && current) {
        destroySynth(synth);
        synth = buildSynth(*current);
        synthUntouched = true;
    }
    events.reset();
    fifo->reset();
    block = 0;
    hostFrame = 0;
}

// ---- run() context ---------------------------------------------------------

void KettlePlugin::run(uint32_t frames) {
    const FloatModeScope floatMode;
    position = 0;
    const auto* sequence = static_cast<const LV2_Atom_Sequence*>(control);
    if (sequence != nullptr) {
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
            int64_t at = event->time.frames;
            if (at < position) at = position;
            if (at > frames) at = frames;
            advance(static_cast<uint32_t>(at));
            handleEvent(&event->body);
        }
    }
    advance(frames);
    if (latency != nullptr) *latency = static_cast<float>(fifo->latency());
    framesSinceCheck += frames;
    scheduleIdleWork();
}

// Host frames map to engine blocks by time: frame h of the host (since
// activation) falls in block floor(h * 44100 / rate / 128). At 44,100 Hz that
// is floor(h / 128), and a song event at tick t, which the sequencer delivers
// before block floor(t / 130), sounds at frame t * 128 / 130, inside that same
// block; the frame a recorded event lands on maps back to the same block
// through the nearest tick. Events are queued for the block their frame falls
// in and handed to the instruments just before it renders, once the host has
// passed its last frame; the output runs one block behind.
void KettlePlugin::advance(uint32_t to) {
    while (position < to) {
        const int64_t end = fifo->blockEnd(block);
        const auto step = static_cast<uint32_t>(std::min<int64_t>(to - position, end - hostFrame));
        fifo->pull(left + position, right + position, step);
        position += step;
        hostFrame += step;
        if (hostFrame == end) renderBlock();
    }
}

void KettlePlugin::renderBlock() {
    if (pendingSong != nullptr && !workInFlight && synth != nullptr) {
        // The new song takes over here: this synth stops and the worker
        // replaces it while the engine is silent.
        schedule(Job::swap, synth, pendingSong);
        synth = nullptr;
        pendingSong = nullptr;
    }
    if (synth != nullptr) {
        // The events a voice starts with draw from the engine's generators
        // and read its samples, as the sequencer's do inside renderBlocks.
        const EngineScope engine(*synth->context());
        events.deliver(synth->instruments);
        synth->renderBlocks(pcmBlock, 1, masterBlock);
        synthUntouched = false;
    } else {
        events.reset();
        std::memset(masterBlock, 0, sizeof masterBlock);
    }
    fifo->push(masterBlock);
    ++block;
}

void KettlePlugin::handleEvent(const void* body) {
    const auto* atom = static_cast<const LV2_Atom*>(body);
    if (atom->type == uris->midiEvent) {
        const auto* message = reinterpret_cast<const uint8_t*>(atom + 1);
        if (atom->size < 2) return;
        const int channel = message[0] & 0x0F;
        const uint8_t first = message[1] & 0x7F;
        const uint8_t second = atom->size >= 3 ? message[2] & 0x7F : 0;
        switch (message[0] & 0xF0) {
            case LV2_MIDI_MSG_NOTE_OFF: events.note(channel, first, 0); break;
            case LV2_MIDI_MSG_NOTE_ON: events.note(channel, first, second); break;
            case LV2_MIDI_MSG_BENDER:
                events.bend(channel, songBendFromMidi(first, second));
                break;
            case LV2_MIDI_MSG_CONTROLLER:
                if (isHeardController(first)) {
                    events.controller(channel, first, second);
                } else if (first == LV2_MIDI_CTL_ALL_NOTES_OFF) {
                    events.releaseChannel(channel);
                }
                break;
            default: break;
        }
        return;
    }
    if (atom->type != uris->atomObject && atom->type != uris->atomBlank) return;
    const auto* object = static_cast<const LV2_Atom_Object*>(body);
    if (object->body.otype == uris->patchSet) {
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, uris->patchProperty, &property, uris->patchValue, &value, 0);
        if (property == nullptr || property->type != uris->atomURID || value == nullptr) return;
        if (reinterpret_cast<const LV2_Atom_URID*>(property)->body != uris->song) return;
        if (value->type != uris->atomPath || value->size == 0 || value->size > maxPathBytes) return;
        std::memcpy(incomingPath, value + 1, value->size);
        incomingPath[value->size - 1] = '\0';
        loadRequested = true;
    } else if (object->body.otype == uris->timePosition) {
        const LV2_Atom* speed = nullptr;
        lv2_atom_object_get(object, uris->timeSpeed, &speed, 0);
        if (speed != nullptr && speed->type == uris->atomFloat &&
            reinterpret_cast<const LV2_Atom_Float*>(speed)->body == 0.0f) {
            events.releaseAll();
        }
    }
}

void KettlePlugin::schedule(Job job, Synth* oldSynth, PluginSong* song) {
    const Request request{job, oldSynth, song};
    if (scheduler->schedule_work(scheduler->handle, sizeof request, &request) == LV2_WORKER_SUCCESS) {
        workInFlight = true;
    } else if (job == Job::swap) {
        // The host could not take the job: play on with the old synth and
        // try again at the next block.
        synth = oldSynth;
        pendingSong = song;
    }
}

void KettlePlugin::scheduleIdleWork() {
    if (workInFlight) return;
    if (loadRequested) {
        std::memcpy(workPath, incomingPath, sizeof workPath);
        loadRequested = false;
        watching = true;
        framesSinceCheck = 0;
        schedule(Job::load, nullptr, nullptr);
    } else if (watching && pendingSong == nullptr && framesSinceCheck >= static_cast<int64_t>(sampleRate / 5)) {
        // About five looks a second at the file, as `kettle-tool play --watch`.
        framesSinceCheck = 0;
        schedule(Job::check, nullptr, nullptr);
    }
}

LV2_Worker_Status KettlePlugin::workResponse(uint32_t size, const void* data) {
    if (size != sizeof(Response)) return LV2_WORKER_ERR_UNKNOWN;
    Response response;
    std::memcpy(&response, data, sizeof response);
    workInFlight = false;
    switch (response.reply) {
        case Reply::compiled:
            if (pendingSong != nullptr) schedule(Job::discard, nullptr, pendingSong);
            pendingSong = response.song;
            break;
        case Reply::swapped:
            synth = response.synth;
            synthUntouched = false;
            events.reset();
            break;
        default: break;
    }
    return LV2_WORKER_SUCCESS;
}

}  // namespace kettle::lv2
