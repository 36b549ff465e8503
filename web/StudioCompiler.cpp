// The song language for the studio page: the compiler of kettle-tool build,
// with its warnings and what each instrument setting means, behind a few C
// functions for JavaScript. The page writes the source (and its sample
// files) into the module's in-memory file system and builds it by path, so
// that sample files are found exactly as kettle-tool finds them beside a
// source; the instrument library is part of the module, at /library.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/InstrumentParams.h"
#include "format/SongFormat.h"
#include "format/SongLayout.h"
#include "format/InputFiles.h"
#include "midi/MidiImport.h"
#include "midi/MidiReader.h"
#include "midi/MidiWriter.h"
#include "midi/SongToMidi.h"
#include "musicunits/SettingMeanings.h"
#include "songlang/SongCompiler.h"
#include "songlang/SourceText.h"
#include "tools/export/PayloadPacker.h"
#include "tools/export/PlayerTargets.h"
#include "tools/export/ProgramCaption.h"
#include "tools/export/ProgramPayload.h"
#include "tools/export/SongSizes.h"

namespace {

using kettle::tool::CompiledSong;

struct LastBuild {
    CompiledSong song;
    std::string diagnostics;  // JSON
    std::string meanings;     // JSON, for studio_meanings
    std::vector<uint8_t> midi;  // studio_export_midi's file
    std::string midiProblem;
    std::string importText;      // studio_import_midi's source, or why it failed
    std::string importMessages;  // JSON
    std::vector<uint8_t> program;  // studio_export_player's program
    std::string programProblem;
    std::string text;  // the last string handed to JavaScript that has no other home
};

LastBuild& last() {
    static LastBuild build;
    return build;
}

// A JSON string: quotes, backslashes and control characters escaped.
std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string diagnosticsJson(const kettle::tool::Diagnostics& diagnostics) {
    std::string out = "[";
    for (const kettle::tool::Diagnostic& found : diagnostics.all()) {
        if (out.size() > 1) out += ",";
        out += "{\"file\":" + jsonText(found.path) + ",\"line\":" + std::to_string(found.at.line) +
               ",\"column\":" + std::to_string(found.at.column) + ",\"severity\":\"" +
               (found.isError ? "error" : "warning") + "\",\"message\":" + jsonText(found.message) +
               ",\"text\":" + jsonText(found.text()) + "}";
    }
    return out + "]";
}

}  // namespace

extern "C" {

// Builds the source file at path (in the module's file system), its sample
// files looked for beside it. Returns 1 when it built (warnings allowed), 0
// when it did not; studio_diagnostics says why either way.
EMSCRIPTEN_KEEPALIVE int studio_build(const char* path) {
    LastBuild& build = last();
    build.song = kettle::tool::compileSongFile(path, kettle::tool::SongCompileOptions{});
    build.diagnostics = diagnosticsJson(build.song.diagnostics);
    return build.song.ok() ? 1 : 0;
}

// The images of the last build that built (empty after one that did not).
EMSCRIPTEN_KEEPALIVE const uint8_t* studio_song() { return last().song.songImage.data(); }
EMSCRIPTEN_KEEPALIVE int studio_song_size() { return static_cast<int>(last().song.songImage.size()); }
EMSCRIPTEN_KEEPALIVE const uint8_t* studio_samples() { return last().song.sampleImage.data(); }
EMSCRIPTEN_KEEPALIVE int studio_samples_size() { return static_cast<int>(last().song.sampleImage.size()); }

// The last build's findings as JSON: [{file, line, column, severity,
// message, text}], text as kettle-tool prints it.
EMSCRIPTEN_KEEPALIVE const char* studio_diagnostics() { return last().diagnostics.c_str(); }

// What the last build says about time and names, as JSON: {beatsPerBar,
// title, caption, instruments: {name: channel}}.
EMSCRIPTEN_KEEPALIVE const char* studio_song_facts() {
    static std::string facts;
    const CompiledSong& song = last().song;
    facts = "{\"beatsPerBar\":" + std::to_string(song.beatsPerBar) + ",\"title\":" + jsonText(song.title) +
            ",\"caption\":" + jsonText(song.caption) + ",\"instruments\":{";
    bool first = true;
    for (const auto& [name, channel] : song.instrumentChannels) {
        facts += (first ? "" : ",") + jsonText(name) + ":" + std::to_string(channel);
        first = false;
    }
    facts += "},\"barTicks\":[";
    // Where each bar starts, through the song's tempo map, up to a bar past
    // its last event (the page counts bars and beats from these).
    kettle::SongLayout layout;
    int64_t lastTick = 0;
    if (!song.songImage.empty() && !kettle::parseSongImage(song.songImage, "song", layout)) {
        lastTick = std::max<int64_t>(0, layout.lastEventTick());
    }
    for (int64_t bar = 0;; ++bar) {
        const int64_t tick =
            song.tempoMap.ticksAtBeat(kettle::tool::Rational(bar * song.beatsPerBar)).roundHalfEven();
        facts += (bar == 0 ? "" : ",") + std::to_string(tick);
        if (tick > lastTick || bar >= 100000) break;
    }
    facts += "]}";
    return facts.c_str();
}

// What each setting of the last build's instrument on a channel means in Hz,
// ms and dB, as kettle-tool info --instrument prints it: a JSON object from
// the setting's name ("filter1.cutoff") to its meaning, or null when the
// channel has no instrument.
EMSCRIPTEN_KEEPALIVE const char* studio_meanings(int channel) {
    LastBuild& build = last();
    build.meanings = "null";
    kettle::SongLayout layout;
    if (channel < 0 || channel >= kettle::instrumentRecordCount || build.song.songImage.empty() ||
        kettle::parseSongImage(build.song.songImage, "song", layout)) {
        return build.meanings.c_str();
    }
    const kettle::RecordLayout& record = layout.records[static_cast<std::size_t>(channel)];
    if (record.kind != 1 || record.length < kettle::instrumentParamsBytes) return build.meanings.c_str();
    const kettle::InstrumentParams params{build.song.songImage.data() + record.offset + kettle::recordHeaderBytes};
    build.meanings = "{";
    bool first = true;
    for (const auto& [setting, meaning] : kettle::music::settingMeanings(params)) {
        build.meanings += (first ? "" : ",") + jsonText(setting) + ":" + jsonText(meaning);
        first = false;
    }
    build.meanings += "}";
    return build.meanings.c_str();
}

// The heard tracks of the last build, for the piano roll, as JSON: one
// {channel, notes: [[startTick, endTick, note, velocity]], bends: [[tick,
// value]], controllers: [[tick, number, value]]} per track with events (a
// note that never ends runs to the track's last tick).
EMSCRIPTEN_KEEPALIVE const char* studio_tracks() {
    static std::string out;
    out = "[";
    kettle::SongLayout layout;
    const std::vector<uint8_t>& image = last().song.songImage;
    if (image.empty() || kettle::parseSongImage(image, "song", layout)) return (out += "]").c_str();
    for (const kettle::TrackLayout& track : layout.tracks) {
        if (track.channelByte >= kettle::channelCount) continue;
        const int64_t trackEnd = track.lastTick();
        if (trackEnd < 0) continue;
        struct Event {
            int64_t tick;
            int first;
            int second;
        };
        const auto events = [&](const kettle::StreamLayout& stream) {
            std::vector<Event> list;
            int64_t tick = 0;
            const uint8_t* at = image.data() + stream.offset;
            for (int i = 0; i < stream.eventCount; ++i, at += kettle::eventBytes) {
                int32_t delta = 0;
                std::memcpy(&delta, at, sizeof delta);
                tick += delta;
                list.push_back(Event{tick, at[kettle::eventFirstOffset], at[kettle::eventSecondOffset]});
            }
            return list;
        };
        std::string notes;
        int64_t started[128];
        int velocities[128] = {};
        std::fill(std::begin(started), std::end(started), -1);
        const auto endNote = [&](int note, int64_t tick) {
            if (started[note] < 0) return;
            notes += (notes.empty() ? "[" : ",[") + std::to_string(started[note]) + "," + std::to_string(tick) + "," +
                     std::to_string(note) + "," + std::to_string(velocities[note]) + "]";
            started[note] = -1;
        };
        for (const Event& event : events(track.notes)) {
            const int note = event.first & 0x7F;
            endNote(note, event.tick);  // a note-on of a sounding note restarts it
            if (event.second != 0) {
                started[note] = event.tick;
                velocities[note] = event.second;
            }
        }
        for (int note = 0; note < 128; ++note) endNote(note, trackEnd);
        std::string bends;
        for (const Event& event : events(track.bends)) {
            const int16_t value = static_cast<int16_t>(static_cast<uint16_t>(event.first | event.second << 8));
            bends += (bends.empty() ? "[" : ",[") + std::to_string(event.tick) + "," + std::to_string(value) + "]";
        }
        std::string controllers;
        for (const Event& event : events(track.controllers)) {
            controllers += (controllers.empty() ? "[" : ",[") + std::to_string(event.tick) + "," +
                           std::to_string(event.first) + "," + std::to_string(event.second) + "]";
        }
        if (out.size() > 1) out += ",";
        out += "{\"channel\":" + std::to_string(track.channelByte) + ",\"notes\":[" + notes + "],\"bends\":[" + bends +
               "],\"controllers\":[" + controllers + "]}";
    }
    return (out += "]").c_str();
}

// The last build as a Standard MIDI File, as kettle-tool export-midi writes
// it (exact: one MIDI tick per song tick, as --exact). Returns its size, or
// -1 with the reason in studio_midi_problem.
EMSCRIPTEN_KEEPALIVE int studio_export_midi(int exact) {
    LastBuild& build = last();
    build.midi.clear();
    build.midiProblem.clear();
    kettle::SongLayout layout;
    if (build.song.songImage.empty() || kettle::parseSongImage(build.song.songImage, "song", layout)) {
        build.midiProblem = "no song has been built";
        return -1;
    }
    kettle::midi::SongToMidiOptions conversion;
    if (exact != 0) {
        conversion.timing = kettle::midi::MidiTiming::songTicks();
    } else {
        try {
            conversion.timing = kettle::midi::MidiTiming::fromTempos(build.song.tempoMap.tempos());
        } catch (const std::overflow_error&) {
            build.midiProblem = "its tempo map cannot be written as MIDI tempos";
            return -1;
        }
    }
    conversion.beatsPerBar = build.song.beatsPerBar;
    conversion.instrumentChannels = build.song.instrumentChannels;
    const kettle::midi::SongToMidiResult result =
        kettle::midi::songToMidi(build.song.songImage, layout, conversion);
    if (const auto problem = kettle::midi::writeMidiFile(result.file, build.midi)) {
        build.midiProblem = "cannot be written as MIDI: " + *problem;
        build.midi.clear();
        return -1;
    }
    return static_cast<int>(build.midi.size());
}

// A MIDI file brought into a song source, as kettle-tool import-midi FILE
// --into SOURCE does: every track replaced, or with only ("1:bass 2",
// MIDICH[:CHANNEL] each) the tracks of those channels alone from bar at.
// grid is "" (found by itself), "none" or "1/N". Returns 1 with the text in
// studio_import_text, 0 with the reason; studio_import_messages has the
// lines kettle-tool would print (JSON array) either way.
EMSCRIPTEN_KEEPALIVE int studio_import_midi(const char* midiPath, const char* sourcePath, const char* only, int at,
                                            const char* grid) {
    LastBuild& build = last();
    build.importText.clear();
    build.importMessages = "[]";
    const auto fail = [&](const std::string& problem) {
        build.importText = problem;
        return 0;
    };
    std::vector<uint8_t> midiBytes;
    if (auto problem = kettle::readFileBytes(midiPath, midiBytes, kettle::midi::maxMidiFileBytes, "a MIDI file")) {
        return fail(problem->text());
    }
    kettle::midi::MidiFile file;
    if (auto problem = kettle::midi::readMidiFile(midiBytes, midiPath, file, 2 * kettle::maxSourceEvents)) {
        return fail(problem->text());
    }
    std::vector<uint8_t> sourceBytes;
    if (auto problem = kettle::readFileBytes(sourcePath, sourceBytes, kettle::tool::maxSourceBytes, "a song source")) {
        return fail(problem->text());
    }
    const std::string text(sourceBytes.begin(), sourceBytes.end());
    const CompiledSong built = kettle::tool::compileSongText(text, sourcePath, kettle::tool::SongCompileOptions{});
    if (!built.ok()) return fail(std::string(sourcePath) + " does not build: mend it first");
    std::string parserText;
    if (kettle::tool::prepareSourceText(text, parserText)) return fail(std::string(sourcePath) + " cannot be read");
    std::string problem;
    const auto into = kettle::midi::intoSong(sourcePath, parserText, built, problem);
    if (!into) return fail(problem);

    kettle::midi::MidiImportOptions options;
    const std::string gridText = grid;
    if (const auto gridProblem = kettle::midi::parseGrid(gridText, options)) return fail("grid " + gridText + ": " + *gridProblem);
    kettle::midi::MidiImportResult result;
    const std::string onlyText = only;
    if (onlyText.find_first_not_of(" ,") == std::string::npos) {
        result = kettle::midi::importTracks(file, midiPath, options, &*into);
    } else {
        kettle::midi::PartPlacement placement;
        placement.bar = at < 1 ? 1 : at;
        std::size_t start = 0;
        while (start < onlyText.size()) {
            const std::size_t end = std::min(onlyText.find_first_of(" ,", start), onlyText.size());
            const std::string spec = onlyText.substr(start, end - start);
            start = end + 1;
            if (spec.empty()) continue;
            int from = 0;
            int to = 0;
            if (const auto pairProblem = kettle::midi::parseChannelPair(spec, true, &*into, from, to)) {
                return fail(spec + ": " + *pairProblem);
            }
            if (into->trackCount && to >= *into->trackCount) return fail(spec + ": the song has no track " + std::to_string(to));
            placement.songChannel[static_cast<std::size_t>(from)] = static_cast<int>(to);
        }
        result = kettle::midi::importPart(file, midiPath, options, *into, placement);
    }
    std::string messages = "[";
    for (const std::string& message : result.messages) messages += (messages.size() > 1 ? "," : "") + jsonText(message);
    build.importMessages = messages + "]";
    if (result.problem) return fail(*result.problem);
    build.importText = result.text;
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* studio_import_text() { return last().importText.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* studio_import_messages() { return last().importMessages.c_str(); }

EMSCRIPTEN_KEEPALIVE const uint8_t* studio_midi() { return last().midi.data(); }
EMSCRIPTEN_KEEPALIVE const char* studio_midi_problem() { return last().midiProblem.c_str(); }

// The targets export-player makes programs for, as JSON: [{name, fileName}].
EMSCRIPTEN_KEEPALIVE const char* studio_player_targets() {
    std::string& out = last().text;
    out = "[";
    for (const kettle::tool::PlayerTarget& target : kettle::tool::playerTargets()) {
        out += std::string(out.size() > 1 ? "," : "") + "{\"name\":" + jsonText(target.name) +
               ",\"fileName\":" + jsonText(target.fileName) + "}";
    }
    out += "]";
    return out.c_str();
}

// The window title a program of the last build gets unless one is given, as
// export-player --song songPath chooses it.
EMSCRIPTEN_KEEPALIVE const char* studio_default_caption(const char* songPath) {
    const CompiledSong& song = last().song;
    last().text = kettle::tool::defaultCaption(song.caption, song.title, songPath);
    return last().text.c_str();
}

// Why a caption cannot be a program's window title ("" when it can).
EMSCRIPTEN_KEEPALIVE const char* studio_caption_problem(const char* caption) {
    last().text = kettle::tool::captionProblem(caption).value_or("");
    return last().text.c_str();
}

// "in an exported program: N bytes, compressed (...)" for the last build.
EMSCRIPTEN_KEEPALIVE const char* studio_exported_size() {
    const CompiledSong& song = last().song;
    last().text = song.songImage.empty() ? "" : kettle::tool::exportedSizeLine(song.songImage, song.sampleImage);
    return last().text.c_str();
}

// The last build made into a program of its own, as kettle-tool
// export-player writes it: the exportable player at playerPath (in the
// module's file system) with the song, its samples and the caption packed
// into it. Returns the program's size, or -1 with the reason in
// studio_program_problem.
EMSCRIPTEN_KEEPALIVE int studio_export_player(const char* playerPath, const char* caption) {
    LastBuild& build = last();
    build.program.clear();
    build.programProblem.clear();
    const auto fail = [&](const std::string& problem) {
        build.programProblem = problem;
        build.program.clear();
        return -1;
    };
    if (build.song.songImage.empty()) return fail("no song has been built");
    if (const auto problem = kettle::tool::captionProblem(caption)) return fail(*problem);
    if (auto problem = kettle::readFileBytes(playerPath, build.program, 64u << 20, "player")) return fail(problem->text());
    const std::vector<uint8_t> payload =
        kettle::tool::packSongPayload(caption, build.song.songImage, build.song.sampleImage);
    if (payload.empty()) return fail("the song could not be compressed (out of memory)");
    if (const auto problem = kettle::tool::putPayload(build.program, payload)) return fail(std::string(playerPath) + ": " + *problem);
    return static_cast<int>(build.program.size());
}

EMSCRIPTEN_KEEPALIVE const uint8_t* studio_program() { return last().program.data(); }
EMSCRIPTEN_KEEPALIVE const char* studio_program_problem() { return last().programProblem.c_str(); }

}  // extern "C"
