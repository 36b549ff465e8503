#include "songlang/SongCompiler.h"

#include <algorithm>

#include "format/InputFiles.h"
#include "songlang/SongParts.h"
#include "songlang/SongWarnings.h"
#include "songlang/SourceText.h"

namespace kettle::tool {

namespace {

// Lays out what the sections gave: every record, the master record, the
// tracks up to the track count (empty ones where none was given), then the
// trailing bytes of each image.
void assemble(SourceReader& source, const SongParts& parts, CompiledSong& out) {
    SongData song;
    for (const SongParts::Record& record : parts.records) song.records.push_back(RecordData{record.kind, record.body});
    song.master = parts.master;
    int count = std::max<int>(channelCount, static_cast<int>(parts.tracks.size()));
    if (parts.trackCount) {
        if (*parts.trackCount < static_cast<int>(parts.tracks.size())) {
            source.error(parts.trackCountAt, "trackCount " + std::to_string(*parts.trackCount) +
                                                 " leaves out the track at position " +
                                                 std::to_string(parts.tracks.size() - 1));
            return;
        }
        count = *parts.trackCount;
    }
    for (int t = 0; t < count; ++t) {
        const auto index = static_cast<std::size_t>(t);
        if (index < parts.tracks.size() && parts.tracks[index].given) {
            song.tracks.push_back(parts.tracks[index].data);
        } else {
            TrackData empty;
            empty.channelByte = static_cast<uint8_t>(t);  // positions past 255 always come with a given track
            song.tracks.push_back(empty);
        }
    }
    // The event limit keeps every stream far inside what an image can hold,
    // so this only guards the writer's own check.
    if (!writeSongImage(song, out.songImage)) {
        source.error(SourcePosition{1, 1}, "the song is too large for a song image");
        return;
    }
    out.songImage.insert(out.songImage.end(), parts.songTrailing.begin(), parts.songTrailing.end());
    out.sampleImage = writeSampleImage(parts.sampleEntries);
    out.sampleImage.insert(out.sampleImage.end(), parts.sampleTrailing.begin(), parts.sampleTrailing.end());
}

void compile(const std::string& text, const std::string& path, const SongCompileOptions& options, CompiledSong& out) {
    // Checked before anything is parsed: a source past the limit would cost
    // time and memory in proportion, whoever hands it over.
    if (text.size() > maxSourceBytes) {
        out.diagnostics.error(path, SourcePosition{}, "holds " + std::to_string(text.size()) +
                                                          " bytes; a song source holds at most " +
                                                          std::to_string(maxSourceBytes));
        return;
    }
    // An empty file is most often a failed copy or a cut-off download, not a
    // song of silence.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        out.diagnostics.error(path, SourcePosition{1, 1},
                              text.empty() ? "the file is empty: there is no song in it"
                                           : "the file holds only blank space: there is no song in it");
        return;
    }
    std::string parserText;
    if (auto problem = prepareSourceText(text, parserText)) {
        out.diagnostics.error(path, problem->at, problem->message);
        return;
    }
    // The lines the parser's positions refer to.
    SourceReader source(parserText, path, out.diagnostics);
    toml::table document;
    try {
        document = toml::parse(parserText, path);
    } catch (const toml::parse_error& e) {
        source.error(positionOf(e.source()), std::string(e.description()));
        return;
    }
    SongParts parts;
    TableReader top(source, document, "the file");
    readSongSettings(source, top.getTable("song"), parts);
    readPatterns(source, top.getTable("patterns"), parts);
    readInstruments(source, top.get("instrument"), InstrumentPresets(options.libraryFolders), parts);
    readMaster(source, top.getTable("master"), parts);
    readTracks(source, top.get("track"), parts);
    readSamples(source, top.getTable("samples"), options, parts);
    top.finish();
    out.inputFiles = parts.sampleFilesRead;
    out.tempoMap = parts.tempoMap;
    out.beatsPerBar = parts.beatsPerBar;
    out.instrumentChannels = parts.instrumentChannels;
    out.title = parts.title;
    out.caption = parts.caption;
    if (!out.ok()) return;
    warnAboutSong(source, parts);
    assemble(source, parts, out);
}

}  // namespace

CompiledSong compileSongText(const std::string& text, const std::string& path, const SongCompileOptions& options) {
    CompiledSong out;
    compile(text, path, options, out);
    if (!out.ok()) {
        out.songImage.clear();
        out.sampleImage.clear();
    }
    return out;
}

CompiledSong compileSongFile(const std::string& path, const SongCompileOptions& options) {
    std::vector<uint8_t> bytes;
    if (auto problem = readFileBytes(path, bytes, maxSourceBytes, "a song source")) {
        CompiledSong out;
        out.diagnostics.error(path, SourcePosition{}, problem->what);
        return out;
    }
    return compileSongText(std::string(bytes.begin(), bytes.end()), path, options);
}

}  // namespace kettle::tool
