/*
 * Validates song and sample images by walking them front to back with a byte cursor. It records
 * where each record, the master block, each track and each event stream lies, or returns a
 * FileProblem naming the first offending byte. parseSongImage calls parseStream three times per
 * track. The warning functions take the image together with a SongLayout from a successful parse
 * and read the image directly through those offsets. Warnings never reject an image: they report
 * instruments, tracks and sample notes that the engine plays but nobody hears.
 */
#include "format/SongLayout.h"

#include <algorithm>

#include "format/ByteReader.h"
#include "format/InstrumentChecks.h"
#include "format/OscillatorKind.h"
#include "format/SongFormat.h"

namespace kettle {

namespace {

// Largest delta accepted. The sequencer adds a delta to a counter that is
// below one block, so any delta up to this bound keeps it inside int32.
constexpr int64_t maxDelta = lastStreamTick;

// A stream's total time must also fit one int32, since its counter carries the
// sum of its deltas relative to the current block.
constexpr int64_t maxStreamTime = lastStreamTick;

// The messages below spell these sizes out.
static_assert(instrumentParamsBytes == 400 && masterParamsBytes == 88 && maxTracks == 4096);

// Reads one stream at the cursor: an int32 byte length, then events whose deltas must each lie in
// 0..maxDelta and sum to at most maxStreamTime. On success at moves past the stream. On failure at
// stays at the length field, though stream may already hold offset and eventCount.
std::optional<FileProblem> parseStream(const std::vector<uint8_t>& image, const std::string& path, std::size_t& at,
                                       const char* name, StreamLayout& stream) {
    const std::size_t size = image.size();
    // Callers keep at <= size, so size - at cannot wrap, and comparing the remainder avoids
    // computing at + n.
    if (size - at < streamLengthBytes) {
        return FileProblem{path, at, std::string("the ") + name + " stream's length field runs past the end of the file"};
    }
    const int32_t length = loadI32(&image[at]);
    // A negative length, or one that is not whole events (such as 10 with 6-byte events), is
    // rejected before it is used as a size.
    if (length < 0 || length % eventBytes != 0) {
        return FileProblem{path, at,
                           std::string("the ") + name + " stream's length " + std::to_string(length) +
                               " is not a non-negative multiple of 6"};
    }
    const std::size_t start = at + streamLengthBytes;
    if (static_cast<std::size_t>(length) > size - start) {
        return FileProblem{path, at,
                           std::string("the ") + name + " stream's " + std::to_string(length) +
                               " bytes run past the end of the file"};
    }
    stream.offset = start;
    stream.eventCount = length / eventBytes;
    // Summed in int64 and checked after every addition. Because each delta is at most maxDelta,
    // the running total never exceeds maxStreamTime + maxDelta before the check fails.
    int64_t time = 0;
    for (int e = 0; e < stream.eventCount; ++e) {
        const std::size_t eventAt = start + static_cast<std::size_t>(e) * eventBytes;
        const int32_t delta = loadI32(&image[eventAt]);
        if (delta < 0 || delta > maxDelta) {
            return FileProblem{path, eventAt,
                               std::string("a ") + name + " event's delta " + std::to_string(delta) +
                                   " is outside 0.." + std::to_string(maxDelta)};
        }
        time += delta;
        if (time > maxStreamTime) {
            return FileProblem{path, eventAt,
                               std::string("the ") + name + " stream runs past " + std::to_string(maxStreamTime) +
                                   " ticks"};
        }
    }
    // Deltas 5, 0, 10 give lastTick 15. A stream with no events gives -1, so it never wins a max.
    stream.lastTick = stream.eventCount > 0 ? time : -1;
    at = start + static_cast<std::size_t>(length);
    return std::nullopt;
}

}  // namespace

int64_t TrackLayout::lastTick() const { return std::max({notes.lastTick, bends.lastTick, controllers.lastTick}); }

int64_t SongLayout::lastEventTick() const {
    int64_t last = -1;
    // Only tracks 0..channelCount-1 count, the same tracks songWarnings treats as played.
    for (std::size_t t = 0; t < tracks.size() && t < static_cast<std::size_t>(channelCount); ++t) {
        last = std::max(last, tracks[t].lastTick());
    }
    return last;
}

std::optional<FileProblem> parseSongImage(const std::vector<uint8_t>& image, const std::string& path,
                                          SongLayout& layout) {
    // Reset first, so on failure layout holds only what was read before the problem.
    layout = SongLayout{};
    const std::size_t size = image.size();
    std::size_t at = 0;
    for (int r = 0; r < instrumentRecordCount; ++r) {
        if (size - at < recordHeaderBytes) {
            return FileProblem{path, at,
                               "instrument record " + std::to_string(r) + "'s header runs past the end of the file"};
        }
        RecordLayout record{at, image[at], loadU16(&image[at + recordLengthOffset])};
        // The header check above guarantees at + recordHeaderBytes <= size, so this subtraction
        // cannot wrap.
        if (static_cast<std::size_t>(record.length) > size - at - recordHeaderBytes) {
            return FileProblem{path, at,
                               "instrument record " + std::to_string(r) + "'s body of " +
                                   std::to_string(record.length) + " bytes runs past the end of the file"};
        }
        // A kind-1 body must hold the whole instrument parameter block, since the warning
        // functions read it through InstrumentParams straight from the image.
        if (record.kind == instrumentKind && record.length < instrumentParamsBytes) {
            return FileProblem{path, at,
                               "instrument record " + std::to_string(r) + " is of kind 1 but its body has only " +
                                   std::to_string(record.length) + " bytes, fewer than the 400 it needs"};
        }
        layout.records.push_back(record);
        at += recordHeaderBytes + static_cast<std::size_t>(record.length);
    }
    layout.masterOffset = at;
    if (size - at < static_cast<std::size_t>(masterParamsBytes)) {
        return FileProblem{path, at, "the 88-byte master record runs past the end of the file"};
    }
    at += masterParamsBytes;
    layout.trackTableOffset = at;
    while (true) {
        // Running off the end before the end byte fails, so a valid table always ends with
        // trackTableEnd inside the image.
        if (at >= size) {
            return FileProblem{path, at, "the track table has no end marker (a zero byte) before the end of the file"};
        }
        if (image[at] == trackTableEnd) break;
        // Checked before another track is read, so exactly maxTracks tracks followed by the end
        // marker still pass.
        if (layout.tracks.size() == static_cast<std::size_t>(maxTracks)) {
            return FileProblem{path, at, "the track table holds more than 4096 tracks"};
        }
        TrackLayout track;
        track.offset = at;
        if (size - at < trackHeaderBytes) return FileProblem{path, at, "a track header runs past the end of the file"};
        // Byte 0 of the header is the marker, already known to differ from trackTableEnd; byte 1
        // is the channel byte.
        track.channelByte = image[at + 1];
        at += trackHeaderBytes;
        if (auto problem = parseStream(image, path, at, "note", track.notes)) return problem;
        if (auto problem = parseStream(image, path, at, "bend", track.bends)) return problem;
        if (auto problem = parseStream(image, path, at, "controller", track.controllers)) return problem;
        layout.tracks.push_back(track);
    }
    // Bytes after the end marker are not examined.
    layout.endMarkerOffset = at;
    return std::nullopt;
}

std::optional<FileProblem> parseSampleImage(const std::vector<uint8_t>& image, const std::string& path,
                                            SampleLayout& layout) {
    layout = SampleLayout{};
    const std::size_t size = image.size();
    std::size_t at = 0;
    // At most sampleSlotCount entries are read. A zero count ends the list early, and a full list
    // needs no terminator.
    for (int s = 0; s < sampleSlotCount; ++s) {
        // A length field is required until the list ends, so an image that stops after fewer than
        // sampleSlotCount entries, with no zero count, fails here.
        if (size - at < sampleCountBytes) {
            return FileProblem{path, at,
                               std::string("sample entry ") + std::to_string(s) +
                                   "'s length field runs past the end of the file (a zero length must end the data)"};
        }
        const int count = loadU16(&image[at]);
        if (count == 0) break;
        if (static_cast<std::size_t>(count) > size - at - sampleCountBytes) {
            return FileProblem{path, at,
                               std::string("sample entry ") + std::to_string(s) + "'s " + std::to_string(count) +
                                   " values run past the end of the file"};
        }
        // Only smoothedSlot's decodedLength is scaled, by smoothingExpansion; every other entry
        // decodes to count values.
        layout.entries.push_back(SampleEntryLayout{at, count, s == smoothedSlot ? count * smoothingExpansion : count});
        at += sampleCountBytes + static_cast<std::size_t>(count);
    }
    return std::nullopt;
}

// Expects a layout from a successful parseSongImage on this same image; every read below uses its
// offsets without further checks.
std::vector<std::string> songWarnings(const std::vector<uint8_t>& image, const SongLayout& layout) {
    std::vector<std::string> warnings;
    for (std::size_t r = 0; r < layout.records.size(); ++r) {
        const RecordLayout& record = layout.records[r];
        if (record.kind != instrumentKind) continue;
        const std::size_t bodyAt = record.offset + recordHeaderBytes;
        for (const InstrumentFinding& finding : instrumentFindings(InstrumentParams{&image[bodyAt]})) {
            // A finding with a negative offset is reported at the record's header. Other findings
            // are made absolute from the body start.
            const std::size_t at = finding.offset < 0 ? record.offset : bodyAt + static_cast<std::size_t>(finding.offset);
            warnings.push_back("byte " + std::to_string(at) + ": instrument record " + std::to_string(r) + ": " +
                               finding.message);
        }
        const std::size_t fieldAt = bodyAt + InstrumentParams::fxBusOffset;
        const int32_t fxBus = loadI32(&image[fieldAt]);
        // Only values at or above MasterParams::slotCount are reported.
        if (fxBus >= MasterParams::slotCount) {
            warnings.push_back("byte " + std::to_string(fieldAt) + ": instrument record " + std::to_string(r) +
                               " has fxBus " + std::to_string(fxBus) +
                               "; buses are 0..3, and 4 or more sends into the effect outputs");
        }
    }
    // Track t plays on channel t by position, whatever its channel byte. Only the first
    // channelCount tracks are checked.
    for (std::size_t t = 0; t < layout.tracks.size() && t < static_cast<std::size_t>(channelCount); ++t) {
        const TrackLayout& track = layout.tracks[t];
        const bool hasEvents = track.notes.eventCount + track.bends.eventCount + track.controllers.eventCount > 0;
        // A track whose position has no record counts as having no instrument.
        const bool hasInstrument = t < layout.records.size() && layout.records[t].kind == instrumentKind;
        if (hasEvents && !hasInstrument) {
            warnings.push_back("byte " + std::to_string(track.offset) + ": track " + std::to_string(t) +
                               " plays on channel " + std::to_string(t) +
                               ", which has no instrument: its events are never heard");
        }
    }
    if (layout.tracks.size() > static_cast<std::size_t>(channelCount)) {
        // The warning points at the first track that is not played, index channelCount.
        warnings.push_back("byte " + std::to_string(layout.tracks[channelCount].offset) + ": the track table holds " +
                           std::to_string(layout.tracks.size()) + " tracks; only the first 16 are ever played");
    }
    return warnings;
}

namespace {

constexpr int32_t sampleKind = static_cast<int32_t>(OscillatorKind::sample);

bool hasSampleOscillator(InstrumentParams params) {
    for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) {
        if (params.oscillator(k).kind() == sampleKind) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> sampleNoteWarnings(const std::vector<uint8_t>& image, const SongLayout& layout,
                                            int sampleSlots) {
    std::vector<std::string> warnings;
    // Record t is the instrument of track t, so tracks beyond the record list are not checked.
    for (std::size_t t = 0; t < layout.tracks.size() && t < layout.records.size(); ++t) {
        const RecordLayout& record = layout.records[t];
        if (record.kind != instrumentKind) continue;
        if (!hasSampleOscillator(InstrumentParams{&image[record.offset + recordHeaderBytes]})) continue;
        const StreamLayout& notes = layout.tracks[t].notes;
        std::string ignored;
        // Indexed by the note byte (0..255), so each ignored note is listed once, in order of
        // first appearance.
        bool seen[256] = {};
        for (int e = 0; e < notes.eventCount; ++e) {
            const uint8_t* event = &image[notes.offset + static_cast<std::size_t>(e) * eventBytes];
            const int note = event[eventFirstOffset];
            const bool answered = note >= firstSampleNote && note < firstSampleNote + sampleSlots;
            // Velocity 0 is a note-off, and in-range notes are answered by a sample, so neither is
            // listed.
            if (event[eventSecondOffset] == 0 || answered || seen[note]) continue;
            seen[note] = true;
            // Notes 60, 47, 60 outside the answered range produce "60, 47".
            ignored += (ignored.empty() ? "" : ", ") + std::to_string(note);
        }
        if (ignored.empty()) continue;
        // With sampleSlots 0 every note-on is ignored, and the message says no samples are given
        // instead of printing an empty range.
        const std::string answered = sampleSlots == 0 ? "no samples are given"
                                                      : "the samples answer notes " + std::to_string(firstSampleNote) +
                                                            ".." + std::to_string(firstSampleNote + sampleSlots - 1);
        warnings.push_back("byte " + std::to_string(layout.tracks[t].offset) + ": track " + std::to_string(t) +
                           " plays notes " + ignored + " on a sample oscillator, which ignores them: " + answered);
    }
    return warnings;
}

}  // namespace kettle
