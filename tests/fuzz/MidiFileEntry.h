#pragma once

// What the MIDI file fuzz target does with one input (see FuzzEntries.h for
// the shape of an entry): the reader must refuse it with an offset inside the
// file, or accept it; a file it accepts must write and read back to the same
// tracks, which holds the reader and the writer to one another. A file it
// accepts is also imported as import-midi does it, plainly and on a grid:
// the importer refuses it with an offset inside the file, or the source it
// writes must build.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/SongFormat.h"
#include "midi/ImportedSource.h"
#include "midi/MidiReader.h"
#include "midi/MidiToSong.h"
#include "midi/MidiWriter.h"
#include "songlang/SongCompiler.h"

namespace kettle::fuzz {

inline std::string importedMidiFile(const midi::MidiFile& file, std::size_t size, const tool::Rational& grid) {
    midi::MidiImportOptions options;
    options.grid = grid;
    midi::ImportedSong song;
    if (const auto problem = midi::midiToSong(file, "fuzz", options, song)) {
        if (problem->offset > size) return "an import problem past the end of the file: " + problem->text();
        return {};
    }
    int64_t events = 0;
    for (const midi::ImportedTrack& track : song.tracks) {
        events += static_cast<int64_t>(2 * track.noteItems.size() + track.bendItems.size() + track.controllerItems.size());
    }
    if (events > maxSourceEvents) return {};  // refused by the command before it writes anything
    const std::string source = midi::importedSourceText(song, midi::ImportedSourceOptions{});
    const tool::CompiledSong compiled = tool::compileSongText(source, "imported.toml", {});
    for (const tool::Diagnostic& diagnostic : compiled.diagnostics.all()) {
        if (diagnostic.isError) return "the imported source does not build: " + diagnostic.text() + "\n" + source;
    }
    return {};
}

inline std::string midiFile(const uint8_t* data, std::size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    midi::MidiFile file;
    if (const auto problem = midi::readMidiFile(bytes, "fuzz", file)) {
        if (problem->offset > size) return "a problem past the end of the file: " + problem->text();
        return {};
    }
    for (const tool::Rational& grid : {tool::Rational(0), tool::Rational(1, 16)}) {
        if (std::string problem = importedMidiFile(file, size, grid); !problem.empty()) return problem;
    }
    std::vector<uint8_t> written;
    // A file read may hold gaps no single delta can: the sum of a delta and
    // the system-exclusive messages passed over. Such a file cannot be
    // written again as it is read, and that is all.
    if (midi::writeMidiFile(file, written)) return {};
    midi::MidiFile again;
    if (const auto problem = midi::readMidiFile(written, "written", again)) {
        return "a file read and written again is refused: " + problem->text();
    }
    if (again.format != file.format || again.division != file.division || again.tracks.size() != file.tracks.size()) {
        return "the header changed through a write";
    }
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
        if (again.tracks[t].events != file.tracks[t].events || again.tracks[t].endTick != file.tracks[t].endTick) {
            return "track " + std::to_string(t) + " changed through a write";
        }
    }
    return {};
}

}  // namespace kettle::fuzz
