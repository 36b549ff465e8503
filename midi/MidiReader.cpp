/*
 * Parses the bytes of a Standard MIDI File into a MidiFile. Reader holds the bytes, the path, the
 * event limit and a count of events read over all tracks; read calls readHeader, then walks the
 * chunks and hands each MTrk body to readTrack, which uses readVariableLength, readMeta and
 * readChannelMessage. Each step records a FileProblem through fail, with the offset of the fault,
 * and returns false or the problem, which every caller passes up unchanged. Reader keeps
 * references to the bytes and the path, and readMidiFile builds it and calls read in one
 * expression.
 */
#include "midi/MidiReader.h"

#include <algorithm>
#include <cstdio>

namespace kettle::midi {

namespace {

std::string hexByte(uint8_t value) {
    char text[8];
    // "0x%02X" writes four characters such as 0xF4, which with the terminator fit in eight.
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

uint32_t loadBigEndian(const uint8_t* at, int count) {
    uint32_t value = 0;
    // Most significant byte first: 00 00 01 E0 gives 480.
    for (int i = 0; i < count; ++i) value = (value << 8) | at[i];
    return value;
}

// Walks the bytes of one file; every read checks its bounds and every
// failure keeps the offset where the fault lies.
class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, const std::string& path, uint64_t maxEvents)
        : bytes(bytes), path(path), maxEvents(maxEvents) {}

    std::optional<FileProblem> read(MidiFile& file) {
        std::size_t trackCount = 0;
        if (!readHeader(file, trackCount)) return problem;
        file.tracks.clear();
        std::size_t at = headerEnd;
        while (at < bytes.size()) {
            // at < bytes.size() here, so the subtraction cannot wrap.
            if (bytes.size() - at < 8) return fail(at, "a chunk header cut short: " + std::to_string(bytes.size() - at) +
                                                           " bytes left, 8 needed");
            const uint32_t length = loadBigEndian(&bytes[at + 4], 4);
            const std::size_t body = at + 8;
            // Compared with what is left rather than by adding to body, so a length near
            // 0xFFFFFFFF cannot wrap the sum.
            if (length > bytes.size() - body) {
                return fail(at + 4, "the chunk's length " + std::to_string(length) + " runs past the end of the file (" +
                                        std::to_string(bytes.size() - body) + " bytes left)");
            }
            // Chunks of any other kind fall through to the jump below and are skipped whole.
            if (std::equal(&bytes[at], &bytes[at] + 4, "MTrk")) {
                // A track beyond the announced count is refused as it appears, before it is read.
                if (file.tracks.size() == trackCount) {
                    return fail(at, "a track chunk beyond the " + std::to_string(trackCount) + " the header announces");
                }
                file.tracks.emplace_back();
                if (!readTrack(body, body + length, file.tracks.back())) return problem;
            }
            at = body + length;
        }
        // Fewer tracks than announced are refused at the end, at the offset of the file's end.
        if (file.tracks.size() != trackCount) {
            return fail(bytes.size(), "the header announces " + std::to_string(trackCount) + " tracks, the file holds " +
                                          std::to_string(file.tracks.size()));
        }
        return std::nullopt;
    }

private:
    bool readHeader(MidiFile& file, std::size_t& trackCount) {
        if (bytes.size() < 14) {
            fail(0, "too short for a MIDI file header (" + std::to_string(bytes.size()) + " bytes, 14 needed)");
            return false;
        }
        if (!std::equal(bytes.begin(), bytes.begin() + 4, "MThd")) {
            fail(0, "not a MIDI file: it does not start with MThd");
            return false;
        }
        const uint32_t length = loadBigEndian(&bytes[4], 4);
        // The comma operator records the problem and then yields false.
        if (length < 6) return fail(4, "the header's length " + std::to_string(length) + " is below 6"), false;
        // bytes.size() is at least 14 here, so the subtraction cannot wrap.
        if (length > bytes.size() - 8) {
            fail(4, "the header's length " + std::to_string(length) + " runs past the end of the file");
            return false;
        }
        // Taken from the declared length, so header bytes beyond the first six are skipped.
        headerEnd = 8 + static_cast<std::size_t>(length);
        file.format = static_cast<int>(loadBigEndian(&bytes[8], 2));
        trackCount = loadBigEndian(&bytes[10], 2);
        file.division = static_cast<uint16_t>(loadBigEndian(&bytes[12], 2));
        // The header fields are stored in file before they are checked, so a refused file still
        // holds them.
        if (file.format > 1) return fail(8, "format " + std::to_string(file.format) + " is not read (0 and 1 are)"), false;
        if (file.format == 0 && trackCount != 1) {
            return fail(10, "a format 0 file has one track, this one announces " + std::to_string(trackCount)), false;
        }
        if (file.division == 0) return fail(12, "zero ticks per quarter note"), false;
        return true;
    }

    // A variable-length number: seven bits a byte, at most four bytes.
    bool readVariableLength(std::size_t& at, std::size_t end, uint32_t& value) {
        const std::size_t start = at;
        value = 0;
        for (int count = 0; count < 4; ++count) {
            if (at >= end) return fail(start, "a variable-length number cut short by the end of the track"), false;
            const uint8_t byte = bytes[at++];
            value = (value << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0) return true;
        }
        fail(start, "a variable-length number of more than four bytes");
        return false;
    }

    bool readTrack(std::size_t at, std::size_t end, MidiTrack& track) {
        uint64_t tick = 0;
        uint8_t runningStatus = 0;
        while (true) {
            // Reaching the chunk's end before an end-of-track event is a fault.
            if (at >= end) return fail(end, "the track ends without an end-of-track event"), false;
            uint32_t delta = 0;
            if (!readVariableLength(at, end, delta)) return false;
            tick += delta;
            if (at >= end) return fail(at, "an event cut short by the end of the track"), false;
            const std::size_t eventAt = at;
            // Counted as they are read, so that a file far past the limit
            // costs no more than reading up to it.
            if (++events > maxEvents) {
                return fail(eventAt, "more than " + std::to_string(maxEvents) +
                                         " events, the most a song may be made of"),
                       false;
            }
            uint8_t status = bytes[at];
            // A data byte where a status would be reuses the last channel status, and at is not
            // advanced, so that byte is read as data.
            if (status < 0x80) {
                if (runningStatus == 0) return fail(at, "running status with no status before it"), false;
                status = runningStatus;
            } else {
                ++at;
            }
            if (status == 0xFF) {
                runningStatus = 0;  // meta events and system-exclusive messages cancel running status
                bool ended = false;
                if (!readMeta(at, end, tick, track, ended)) return false;
                // An end of track adds no event, so the offset is set only on the event readMeta
                // just pushed.
                if (!ended) track.events.back().offset = eventAt;
                if (ended) {
                    // The end-of-track event must be the chunk's last byte.
                    if (at != end) return fail(at, "bytes after the end-of-track event"), false;
                    track.endTick = tick;
                    return true;
                }
            } else if (status == 0xF0 || status == 0xF7) {
                runningStatus = 0;
                uint32_t length = 0;
                if (!readVariableLength(at, end, length)) return false;
                if (length > end - at) return fail(eventAt, "a system-exclusive message runs past the end of the track"), false;
                at += length;
            } else if (status >= 0xF0) {
                return fail(eventAt, "status " + hexByte(status) + " does not belong in a MIDI file"), false;
            } else {
                runningStatus = status;
                if (!readChannelMessage(at, end, tick, status, track)) return false;
                track.events.back().offset = eventAt;
            }
        }
    }

    bool readMeta(std::size_t& at, std::size_t end, uint64_t tick, MidiTrack& track, bool& ended) {
        // start is the 0xFF byte, which readTrack has already stepped past.
        const std::size_t start = at - 1;
        if (at >= end) return fail(start, "a meta event cut short by the end of the track"), false;
        const uint8_t type = bytes[at++];
        uint32_t length = 0;
        if (!readVariableLength(at, end, length)) return false;
        if (length > end - at) return fail(start, "a meta event of " + std::to_string(length) + " bytes runs past the end of the track"), false;
        if (type == metaEndOfTrack) {
            // An end-of-track event must have an empty body.
            if (length != 0) return fail(start, "an end-of-track event with a body"), false;
            ended = true;
            return true;
        }
        // offset stays 0 here; readTrack sets it to where the event started.
        track.events.push_back(MidiEvent{tick, MidiEvent::Kind::meta, type,
                                         std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                              bytes.begin() + static_cast<std::ptrdiff_t>(at + length))});
        at += length;
        return true;
    }

    bool readChannelMessage(std::size_t& at, std::size_t end, uint64_t tick, uint8_t status, MidiTrack& track) {
        // 0xC0 and 0xD0 messages carry one data byte, every other channel status two.
        const int count = channelDataBytes(status);
        MidiEvent event{tick, MidiEvent::Kind::channel, status, {}};
        for (int i = 0; i < count; ++i) {
            if (at >= end) return fail(at, "a channel message cut short by the end of the track"), false;
            if (bytes[at] >= 0x80) return fail(at, "data byte " + hexByte(bytes[at]) + " has its top bit set"), false;
            event.data.push_back(bytes[at++]);
        }
        track.events.push_back(std::move(event));
        return true;
    }

    // Stores the problem so that a bool step can fail and read can still return it.
    std::optional<FileProblem> fail(std::size_t offset, std::string what) {
        problem = FileProblem{path, offset, std::move(what)};
        return problem;
    }

    const std::vector<uint8_t>& bytes;
    const std::string& path;
    uint64_t maxEvents;
    uint64_t events = 0;  // read so far, in every track
    // Replaced by readHeader with 8 plus the header's declared length.
    std::size_t headerEnd = 14;
    std::optional<FileProblem> problem;
};

}  // namespace

std::optional<FileProblem> readMidiFile(const std::vector<uint8_t>& bytes, const std::string& path, MidiFile& file,
                                        uint64_t maxEvents) {
    return Reader(bytes, path, maxEvents).read(file);
}

}  // namespace kettle::midi
