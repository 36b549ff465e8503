/*
 * Replaces a loaded song with an audition of one instrument. The phrase is read as note notation
 * against the song's tempo map and becomes a note stream. Every record and the master section are
 * then copied from the current image. Tracks are added with channel bytes 0 up to the chosen
 * channel, and the phrase goes on that channel's track. The new image is written and parsed back
 * before it replaces the loaded bytes and layout.
 */
#include "tools/Audition.h"

#include <iostream>

#include "format/SongImageWriter.h"
#include "format/SongLayout.h"
#include "songlang/EventNotation.h"
#include "songlang/TempoMap.h"
#include "tools/ChannelSelection.h"
#include "tools/cli/CommandLine.h"

namespace kettle::tool {

bool auditionInstrument(const std::string& instrument, const std::string& notes, LoadedSong& loaded) {
    // Only a song loaded from source has a tempo map; for an image, source stays null.
    const SourceInfo* source = loaded.source ? &*loaded.source : nullptr;
    const auto channel = chosenInstrument(instrument, loaded.song, source);
    if (!channel) return false;

    // The phrase, through the song's tempo map (120 beats a minute for an
    // image, which carries none).
    TempoMap defaultTempo;
    defaultTempo.start(Rational(120));
    const TempoMap* tempoMap = source != nullptr ? &source->tempoMap : &defaultTempo;
    Diagnostics diagnostics;
    NotationContext context;
    context.kind = StreamKind::notes;
    context.toTicks = [tempoMap](const Rational& beat) { return tempoMap->ticksAtBeat(beat); };
    context.path = "--notes";
    context.diagnostics = &diagnostics;
    std::vector<TimedEvent> events;
    TrackData track;
    track.channelByte = static_cast<uint8_t>(*channel);
    // The && skips eventsToStream when the notation could not be read.
    const bool read = readNotation(NotationText{notes, SourcePosition{1, 1}}, context, events) &&
                      eventsToStream(std::move(events), track.notes, "--notes", diagnostics);
    // Diagnostics are printed before either failure returns.
    if (!printDiagnostics(diagnostics) || !read) return false;

    // The song's records and master section as they are, and the one track
    // at its channel's place in the table.
    const std::vector<uint8_t>& image = loaded.song.bytes;
    const SongLayout& layout = loaded.song.layout;
    SongData audition;
    for (const RecordLayout& record : layout.records) {
        // The record body starts after its header, and the record's kind is carried over from the
        // layout.
        const auto body = image.begin() + static_cast<std::ptrdiff_t>(record.offset + recordHeaderBytes);
        audition.records.push_back({static_cast<uint8_t>(record.kind), {body, body + record.length}});
    }
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(layout.masterOffset), audition.master.size(),
                audition.master.begin());
    // For channel 3 this gives four tracks: 0 to 2 stay empty with channel bytes 0, 1 and 2, and
    // track 3 gets the phrase.
    audition.tracks.resize(static_cast<std::size_t>(*channel) + 1);
    for (std::size_t t = 0; t < audition.tracks.size(); ++t) audition.tracks[t].channelByte = static_cast<uint8_t>(t);
    audition.tracks[static_cast<std::size_t>(*channel)] = track;
    std::vector<uint8_t> written;
    SongLayout writtenLayout;
    // parseSongImage reports failure as true; the new image must both write and parse back.
    if (!writeSongImage(audition, written) || parseSongImage(written, loaded.song.path, writtenLayout)) {
        std::cerr << "kettle-tool: --notes: the phrase does not fit a song image\n";
        return false;
    }
    // The loaded song changes only here, after every check has passed, so a failure leaves it as
    // it was.
    loaded.song.bytes = std::move(written);
    loaded.song.layout = std::move(writtenLayout);
    return true;
}

}  // namespace kettle::tool
