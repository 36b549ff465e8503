/*
 * Converts a song image into a format 1 MIDI file: one tempo track from options.timing, then one
 * channel track for each song track that has events, with the track's index used as its MIDI
 * channel. Converter reads the image's fixed-size event records through forEachEvent and turns
 * song ticks into MIDI ticks with options.timing. It counts in its public result what MIDI cannot
 * carry. songToMidi returns that result, and SongToMidiResult::warnings turns its counts into
 * lines.
 */
#include "midi/SongToMidi.h"

#include <algorithm>
#include <utility>

#include "format/ByteReader.h"
#include "format/MidiBend.h"
#include "format/SongFormat.h"

namespace kettle::midi {

namespace {


// The tick is left at 0 for channelTrack to set after sorting; channel is ORed into the low nibble
// of the status byte.
MidiEvent channelEvent(uint8_t kind, int channel, uint8_t first, uint8_t second) {
    return MidiEvent{0, MidiEvent::Kind::channel, static_cast<uint8_t>(kind | channel), {first, second}};
}

MidiEvent metaEvent(uint64_t tick, uint8_t type, std::vector<uint8_t> body) {
    return MidiEvent{tick, MidiEvent::Kind::meta, type, std::move(body)};
}

// The name's bytes are copied unchanged into a track-name meta event at tick 0.
MidiEvent nameEvent(const std::string& name) { return metaEvent(0, metaTrackName, {name.begin(), name.end()}); }

// Calls visit(songTick, first, second) for each event of a stream.
template <typename Visit>
void forEachEvent(const std::vector<uint8_t>& image, const StreamLayout& stream, Visit visit) {
    // The value loadI32 reads at each record's start is a delta, added to the running tick to give
    // each event an absolute song tick.
    int64_t tick = 0;
    for (int e = 0; e < stream.eventCount; ++e) {
        const uint8_t* event = &image[stream.offset + static_cast<std::size_t>(e) * eventBytes];
        tick += loadI32(event);
        visit(tick, event[eventFirstOffset], event[eventSecondOffset]);
    }
}

class Converter {
public:
    Converter(const std::vector<uint8_t>& image, const SongToMidiOptions& options) : image(image), options(options) {}

    MidiTrack tempoTrack() const {
        MidiTrack track;
        track.events.push_back(nameEvent("tempo"));
        // The time signature is written only when beatsPerBar is positive and fits its single
        // byte; the exponent 2 makes the beat a quarter note.
        if (options.beatsPerBar > 0 && options.beatsPerBar <= 255) {
            // Quarter-note beats; 24 clocks to a click, 8 thirty-seconds to a quarter.
            track.events.push_back(
                metaEvent(0, metaTimeSignature, {static_cast<uint8_t>(options.beatsPerBar), 2, 24, 8}));
        }
        // Each tempo becomes three bytes, most significant first; the casts drop any bits above
        // the 24th.
        for (const MidiTiming::Tempo& tempo : options.timing.tempos()) {
            const uint32_t u = tempo.microsecondsPerQuarter;
            track.events.push_back(metaEvent(tempo.tick, metaTempo,
                                             {static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                                              static_cast<uint8_t>(u)}));
        }
        // endTick is the last event's tick, so the end-of-track event follows it directly.
        track.endTick = track.events.back().tick;
        return track;
    }

    MidiTrack channelTrack(const TrackLayout& layout, int channel, const std::string& name) {
        // The streams are merged by song time, before the ticks are rounded:
        // two events a few song ticks apart may share a MIDI tick and must
        // keep their order. At one song tick notes come before bends and
        // bends before controllers, as the engine serves them.
        std::vector<std::pair<int64_t, MidiEvent>> events;
        forEachEvent(image, layout.notes, [&](int64_t tick, uint8_t note, uint8_t velocity) {
            // Notes above 127 cannot be a MIDI note number, so they are counted and dropped;
            // velocities above 127 are counted and written as 127.
            if (note > 127) {
                ++result.skippedNotes;
                return;
            }
            if (velocity > 127) ++result.clampedVelocities;
            events.emplace_back(tick, velocity == 0 ? channelEvent(noteOff, channel, note, 0)
                                                    : channelEvent(noteOn, channel, note, std::min<uint8_t>(velocity, 127)));
        });
        forEachEvent(image, layout.bends, [&](int64_t tick, uint8_t low, uint8_t high) {
            // The two bytes form a signed 16-bit bend, low byte first.
            const int bend = static_cast<int16_t>(low | (high << 8));
            // +8192 (b=2) goes to MIDI's top value and comes back from it.
            if (bend < -midiBendCentre || bend > midiBendCentre) ++result.clampedBends;
            // midiBendFromSong gives a 14-bit value, split into its low seven bits and its high
            // seven bits as MIDI's two data bytes.
            const int midi = midiBendFromSong(bend);
            events.emplace_back(tick, channelEvent(pitchBend, channel, static_cast<uint8_t>(midi & 0x7F),
                                                   static_cast<uint8_t>(midi >> 7)));
        });
        forEachEvent(image, layout.controllers, [&](int64_t tick, uint8_t controller, uint8_t value) {
            // A controller number or value above 127 cannot be sent, so the event is counted and
            // dropped.
            if (controller > 127 || value > 127) {
                ++result.skippedControllers;
                return;
            }
            events.emplace_back(tick, channelEvent(controlChange, channel, controller, value));
        });
        // Events were pushed as notes, then bends, then controllers, so the stable sort by song
        // tick keeps that order at any one tick.
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        MidiTrack track;
        track.events.push_back(nameEvent(name));
        for (auto& [songTick, event] : events) {
            event.tick = options.timing.midiTick(songTick);
            track.events.push_back(std::move(event));
        }
        track.endTick = track.events.back().tick;
        return track;
    }

    // Public so songToMidi can fill its file and return it; channelTrack adds its counts here
    // across all tracks.
    SongToMidiResult result;

private:
    const std::vector<uint8_t>& image;
    const SongToMidiOptions& options;
};

// The first instrument in the map's name order that sits on this channel names the track;
// otherwise a generic name is used.
std::string channelName(const std::map<std::string, int>& instrumentChannels, int channel) {
    for (const auto& [name, at] : instrumentChannels) {
        if (at == channel) return name;
    }
    return "channel " + std::to_string(channel);
}

std::string plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

SongToMidiResult songToMidi(const std::vector<uint8_t>& image, const SongLayout& layout, const SongToMidiOptions& options) {
    Converter converter(image, options);
    MidiFile& file = converter.result.file;
    file.format = 1;
    // ticksPerQuarter from the timing is cast to the header's 16-bit field.
    file.division = static_cast<uint16_t>(options.timing.ticksPerQuarter());
    file.tracks.push_back(converter.tempoTrack());
    for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
        const TrackLayout& track = layout.tracks[t];
        // Tracks whose lastTick is negative are left out without a warning.
        if (track.lastTick() < 0) continue;
        // Song tracks past the MIDI channel count are counted and left out; this comes after the
        // empty check, so only tracks with events are counted.
        if (t >= static_cast<std::size_t>(channelCount)) {
            ++converter.result.silentTracks;
            continue;
        }
        const int channel = static_cast<int>(t);
        file.tracks.push_back(converter.channelTrack(track, channel, channelName(options.instrumentChannels, channel)));
    }
    return converter.result;
}

// One line for each non-zero count, in a fixed order.
std::vector<std::string> SongToMidiResult::warnings() const {
    std::vector<std::string> lines;
    if (skippedControllers > 0) {
        lines.push_back(plural(skippedControllers, "controller event", "controller events") +
                        " with a number or value above 127 left out: MIDI cannot carry them");
    }
    if (skippedNotes > 0) {
        lines.push_back(plural(skippedNotes, "note event", "note events") + " above note 127 left out");
    }
    if (clampedVelocities > 0) {
        lines.push_back(plural(clampedVelocities, "velocity", "velocities") + " above 127 written as 127");
    }
    if (clampedBends > 0) {
        lines.push_back(plural(clampedBends, "bend", "bends") + " beyond two semitones clamped to MIDI's range");
    }
    if (silentTracks > 0) {
        lines.push_back(plural(silentTracks, "track", "tracks") + " after the sixteenth, never played, left out");
    }
    return lines;
}

}  // namespace kettle::midi
