/*
 * Converts a parsed MIDI file into a song's time signature, tempo list and per-channel note, bend
 * and controller streams, with warnings for what a song cannot hold. Importer::run makes one pass
 * in a fixed order: the division gives ticks per quarter, the first time signature fixes the beat
 * and ticks per beat, and tempos go into a TempoMap counted in beats. The last channel event is
 * then checked against the song length, and channel messages are gathered by song channel. Every
 * step writes into the one ImportedSong passed in, and a returned problem stops the pass early.
 * simplestBetween turns tempo event values into exact tempos.
 */
#include "midi/MidiToSong.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "format/MidiBend.h"
#include "format/SongFormat.h"
#include "midi/ImportedNotes.h"
#include "songlang/TempoMap.h"

namespace kettle::midi {

using tool::NotationItem;
using tool::Rational;

namespace {

// Used when no tempo event sets one; it also seeds the tempo list at tick 0, so a tempo event at
// tick 0 replaces it.
constexpr uint32_t defaultMicroseconds = 500'000;  // 120 quarter notes a minute
// Compared after tempoOf's conversion to the song's beats, so with beatNote 8 the limit is reached
// at half as many quarter notes a minute.
const Rational fastestTempo(100000);                // beats per minute a song may have

// plural(1, "time", "times") gives "1 time", and a count of 2 gives "2 times".
std::string plural(int64_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A channel message of one song channel, in file order.
struct ChannelEvent {
    // The absolute MIDI tick, used for sorting and for the beat position.
    uint64_t tick;
    // Points into the file's tracks, so the file must outlive the list.
    const MidiEvent* event;
    // Index of the MIDI track, used to find the track name for a channel's first note.
    std::size_t track;
};

// Holds references to its inputs and to out, so it lives only for one midiToSong call;
// ticksPerBeat, frameBased and tempoMap are filled by early steps of run and read by later ones.
class Importer {
public:
    Importer(const MidiFile& file, const std::string& path, const MidiImportOptions& options, ImportedSong& out)
        : file(file), path(path), options(options), out(out) {}

    // The order matters: readTimeSignature needs ticksPerQuarter from readDivision, tempoOf and
    // beats need beatNote and ticksPerBeat from readTimeSignature, and checkLength needs the
    // tempoMap that readTempos fills.
    std::optional<FileProblem> run() {
        if (auto problem = readDivision()) return problem;
        const std::vector<ChannelEvent> events = channelEvents();
        readTimeSignature();
        if (auto problem = readTempos()) return problem;
        if (auto problem = checkLength(events)) return problem;
        readChannels(events);
        return std::nullopt;
    }

private:
    // With 480 ticks a quarter in 4/4, tick 720 is 3/2 beats; in 6/8 (240 ticks a beat) it is 3
    // beats.
    Rational beats(uint64_t tick) const { return Rational(static_cast<int64_t>(tick)) / ticksPerBeat; }

    // A set top bit in the division means SMPTE frame time; otherwise the division is a plain
    // count of ticks per quarter note.
    std::optional<FileProblem> readDivision() {
        if (file.division & 0x8000) {
            // Frames a second (the high byte, negative) times ticks a frame.
            const int frames = -static_cast<int8_t>(file.division >> 8);
            const int ticksPerFrame = file.division & 0xFF;
            // Offset 12 is where the division sits in the header chunk.
            if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticksPerFrame == 0) {
                return FileProblem{path, 12, "a time division of " + std::to_string(frames) + " frames a second and " +
                                                 std::to_string(ticksPerFrame) +
                                                 " ticks a frame (24, 25, 29.97 or 30 frames, at least one tick)"};
            }
            // 29 stands for 30 frames slowed by 1000/1001.
            const Rational perSecond = frames == 29 ? Rational(30000 * ticksPerFrame, 1001) : Rational(frames * ticksPerFrame);
            // Frame time plays at 120 quarter notes a minute, half a second a quarter, so a
            // quarter holds half a second's ticks: 25 frames of 40 ticks is 1000 ticks a second
            // and 500 a quarter.
            ticksPerQuarter = perSecond / Rational(2);
            frameBased = true;
        } else {
            ticksPerQuarter = Rational(file.division);
        }
        return std::nullopt;
    }

    // Every channel message, in time order; of one time, in the order of
    // the tracks, and in each track as it stands.
    std::vector<ChannelEvent> channelEvents() const {
        std::vector<ChannelEvent> events;
        for (std::size_t t = 0; t < file.tracks.size(); ++t) {
            for (const MidiEvent& e : file.tracks[t].events) {
                if (e.kind == MidiEvent::Kind::channel) events.push_back({e.tick, &e, t});
            }
        }
        // stable_sort keeps events at equal ticks in the order they were pushed, track by track
        // and then in each track's own order.
        std::stable_sort(events.begin(), events.end(),
                         [](const ChannelEvent& a, const ChannelEvent& b) { return a.tick < b.tick; });
        return events;
    }

    // Meta events of one type, each with its track index, sorted the same stable way by tick, so
    // among events at one tick those of a later track come later.
    std::vector<std::pair<const MidiEvent*, std::size_t>> metaEvents(uint8_t type) const {
        std::vector<std::pair<const MidiEvent*, std::size_t>> found;
        for (std::size_t t = 0; t < file.tracks.size(); ++t) {
            for (const MidiEvent& e : file.tracks[t].events) {
                if (e.kind == MidiEvent::Kind::meta && e.status == type) found.emplace_back(&e, t);
            }
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first->tick < b.first->tick; });
        return found;
    }

    // The first time signature sets the beat and the bar for the whole song.
    void readTimeSignature() {
        const auto signatures = metaEvents(metaTimeSignature);
        int numerator = 4;
        int exponent = 2;
        bool usable = false;
        // Only the first signature with at least two data bytes decides the bar; each later one
        // that differs from the chosen bar, not from the one before it, counts as a change.
        for (std::size_t k = 0; k < signatures.size(); ++k) {
            const std::vector<uint8_t>& body = signatures[k].first->data;
            if (body.size() < 2) continue;
            if (!usable) {
                if (body[0] >= 1 && body[0] <= 64 && body[1] <= 6) {
                    numerator = body[0];
                    exponent = body[1];
                    usable = true;
                } else {
                    const std::string lower = body[1] <= 6 ? std::to_string(1 << body[1]) : "2^" + std::to_string(body[1]);
                    out.warnings.push_back("the time signature " + std::to_string(body[0]) + "/" + lower +
                                           " cannot be a song's bar (1 to 64 beats of a whole to a 64th note): bars "
                                           "of 4 quarter notes are used");
                    usable = true;
                }
            } else if (body[0] != numerator || body[1] != exponent) {
                ++signatureChanges;
            }
        }
        out.beatsPerBar = numerator;
        out.beatNote = 1 << exponent;
        // 480 ticks a quarter with beatNote 8 gives 480 * 4/8 = 240 ticks a beat.
        ticksPerBeat = ticksPerQuarter * Rational(4, out.beatNote);
        if (signatureChanges > 0) {
            out.warnings.push_back("the time signature changes " + plural(signatureChanges, "time", "times") +
                                   "; a song has one bar length, so its bars are all " + std::to_string(numerator) +
                                   "/" + std::to_string(out.beatNote));
        }
    }

    // Beats per minute from whole microseconds a quarter note: the simplest
    // tempo less than a microsecond away, as programs round the exact value
    // or cut it off (90 beats a minute is 666,666.67 µs; files say 666,667 or
    // 666,666).
    Rational tempoOf(uint32_t microseconds) const {
        // The true tempo lies between the tempos for one microsecond more and one less: 500,000
        // gives bounds of about 119.99976 and 120.00024, and 120 is the simplest number between
        // them.
        const Rational low = Rational(60'000'000) / (Rational(microseconds) + Rational(1));
        // With a value of 1 the lower bound below would divide by zero, so the upper bound is set
        // to twice 60,000,000 instead.
        const Rational high = microseconds == 1 ? Rational(60'000'000) * Rational(2)
                                                : Rational(60'000'000) / (Rational(microseconds) - Rational(1));
        // Quarter notes a minute times beatNote/4 gives beats a minute: 120 quarter notes in 6/8
        // is 240 eighth-note beats.
        return simplestBetween(low, high) * Rational(out.beatNote, 4);
    }

    std::optional<FileProblem> readTempos() {
        const auto tempos = metaEvents(metaTempo);
        // Frame-based ticks are fixed in seconds, so the tempo stays 120 quarter notes a minute,
        // which is 240 beats with beatNote 8.
        if (frameBased) {
            if (!tempos.empty()) {
                out.warnings.push_back("the file counts time in frames, so its " +
                                       plural(static_cast<int64_t>(tempos.size()), "tempo event", "tempo events") +
                                       " change nothing");
            }
            out.tempo = Rational(120) * Rational(out.beatNote, 4);
            // A false from the TempoMap means its exact arithmetic cannot hold the tempo; this is
            // reported as too large, at offset 0.
            return tempoMap.start(out.tempo) ? std::nullopt : tooLarge(0);
        }
        // Tempos arrive sorted by tick, so a tempo event at tick 0 overwrites this default seed
        // instead of adding a second entry.
        std::vector<std::pair<uint64_t, Rational>> changes{{0, tempoOf(defaultMicroseconds)}};
        for (const auto& [event, track] : tempos) {
            if (event->data.size() != 3) {
                return FileProblem{path, event->offset, "a tempo event of " + std::to_string(event->data.size()) +
                                                            " bytes (3 expected)"};
            }
            // Three big-endian bytes of microseconds per quarter note.
            const uint32_t microseconds = (event->data[0] << 16) | (event->data[1] << 8) | event->data[2];
            if (microseconds == 0) return FileProblem{path, event->offset, "a tempo of 0 microseconds a quarter note"};
            const Rational tempo = tempoOf(microseconds);
            if (tempo > fastestTempo) {
                return FileProblem{path, event->offset, "a tempo of " + std::to_string(microseconds) +
                                                            " microseconds a quarter note is faster than the 100000 "
                                                            "beats a minute a song may have"};
            }
            // Of several at one time the last holds.
            if (changes.back().first == event->tick) {
                changes.back().second = tempo;
            } else {
                changes.emplace_back(event->tick, tempo);
            }
        }
        // The first entry, either the default or a tick-0 tempo, becomes the song's starting
        // tempo.
        out.tempo = changes.front().second;
        if (!tempoMap.start(out.tempo)) return tooLarge(0);
        Rational last = out.tempo;
        for (std::size_t k = 1; k < changes.size(); ++k) {
            // Entries equal to the tempo already in force are dropped: tempos 120, 120 and 150 at
            // ticks 0, 960 and 1920, with 480 ticks a beat, give one change, to 150 at beat 4.
            if (changes[k].second == last) continue;
            last = changes[k].second;
            const Rational at = beats(changes[k].first);
            out.tempoChanges.emplace_back(at, last);
            if (!tempoMap.change(at, last)) return tooLarge(0);
        }
        return std::nullopt;
    }

    std::optional<FileProblem> tooLarge(std::size_t offset) const {
        return FileProblem{path, offset, "its times are too large to work with exactly"};
    }

    // The last event must lie inside the longest stream a song image holds.
    std::optional<FileProblem> checkLength(const std::vector<ChannelEvent>& events) const {
        // With no channel events there is nothing to place, so any length passes.
        if (events.empty()) return std::nullopt;
        // events is sorted by tick, so its last entry is the latest event.
        const ChannelEvent& last = events.back();
        try {
            // The event's beat is turned into song ticks through the tempo map and rounded; an
            // overflow there is caught and reported the same way as an event that comes too late.
            const int64_t tick = tempoMap.ticksAtBeat(beats(last.tick)).roundHalfEven();
            if (tick <= lastStreamTick) return std::nullopt;
        } catch (const std::overflow_error&) {
        }
        return FileProblem{path, last.event->offset,
                           "an event at MIDI tick " + std::to_string(last.tick) +
                               " lies past the longest a song can be (about 13 hours)"};
    }

    // 1/16 or 1/32 of a whole note when every note event lies within one
    // MIDI tick of a multiple of it (the coarser first), else 0. Only for
    // notes that never start again while they sound: snapping pairs each
    // note-on with its note-off, which would change a restarted note.
    template <class Channels>
    Rational gridOfNotes(const Channels& channels) const {
        // For each song channel, a note-on of a pitch that is already sounding rules out any grid.
        for (const auto& [channel, g] : channels) {
            std::set<int> sounding;
            for (const NoteEvent& note : g.notes) {
                if (note.velocity > 0 && !sounding.insert(note.note).second) return 0;
                if (note.velocity == 0) sounding.erase(note.note);
            }
        }
        // The tolerance: one MIDI tick expressed in beats.
        const Rational tick = beats(1);
        bool anyNote = false;
        for (const int parts : {16, 32}) {
            // A whole note is beatNote beats, so 1/16 is a quarter of a beat in 4/4 and half a
            // beat in 6/8.
            const Rational step = Rational(1, parts) * Rational(out.beatNote);
            bool onGrid = true;
            for (const auto& [channel, g] : channels) {
                for (const NoteEvent& note : g.notes) {
                    anyNote = true;
                    // With 480 ticks a beat and a step of 1/4, a note at tick 479 is 479/480
                    // beats, or 3.99 steps; the nearest grid point is 1 beat, off by exactly one
                    // tick, so the note is still on the grid.
                    const Rational steps = note.at / step;
                    const Rational nearest = Rational(steps.roundHalfEven()) * step;
                    const Rational off = note.at > nearest ? note.at - nearest : nearest - note.at;
                    if (off > tick) {
                        onGrid = false;
                        break;
                    }
                }
                if (!onGrid) break;
            }
            // Checked after the first pass, so a file with no note events reports no grid.
            if (!anyNote) return 0;
            // 1/16 is tried before 1/32, so the coarser grid wins when both fit.
            if (onGrid) return Rational(1, parts);
        }
        return 0;
    }

    void readChannels(const std::vector<ChannelEvent>& events) {
        // Collected per song channel; several MIDI channels can share one entry through
        // options.songChannel.
        struct Gathered {
            std::vector<NoteEvent> notes;
            std::vector<NotationItem> bends, controllers;
            std::vector<int> midiChannels;
            // Set by the first note-on with a positive velocity, in event time order.
            std::optional<std::size_t> firstNoteTrack;
            int noteOns = 0;
        };
        std::map<int, Gathered> channels;
        // Counts of left-out controller events by controller number; std::map keeps the warning's
        // list in ascending number order.
        std::map<int, int64_t> otherControllers;
        int64_t programChanges = 0;
        int64_t aftertouch = 0;
        for (const ChannelEvent& c : events) {
            const MidiEvent& e = *c.event;
            const int midiChannel = e.status & 0x0F;
            const int kind = e.status & 0xF0;
            // operator[] creates an entry even for an event that is left out, so empty entries are
            // skipped further down.
            Gathered& g = channels[options.songChannel[static_cast<std::size_t>(midiChannel)]];
            const Rational at = beats(c.tick);
            bool used = true;
            if (kind == noteOn || kind == noteOff) {
                // A note-off is stored with velocity 0, the same as a note-on of velocity 0.
                const int velocity = kind == noteOn ? e.data[1] : 0;
                g.notes.push_back(NoteEvent{at, e.data[0], velocity});
                if (velocity > 0) {
                    ++g.noteOns;
                    if (!g.firstNoteTrack) g.firstNoteTrack = c.track;
                }
            } else if (kind == pitchBend) {
                NotationItem item;
                item.kind = NotationItem::Kind::bend;
                item.at = at;
                // data[0] holds the low seven bits and data[1] the high seven.
                item.first = songBendFromMidi(e.data[0], e.data[1]);
                g.bends.push_back(item);
            } else if (kind == controlChange && isHeardController(e.data[0])) {
                NotationItem item;
                item.kind = NotationItem::Kind::controller;
                item.at = at;
                item.first = e.data[0];
                item.second = e.data[1];
                g.controllers.push_back(item);
            } else {
                used = false;
                if (kind == controlChange) ++otherControllers[e.data[0]];
                if (kind == 0xC0) ++programChanges;
                if (kind == 0xA0 || kind == 0xD0) ++aftertouch;
            }
            // Only MIDI channels whose events are kept are listed for the track.
            if (used && std::find(g.midiChannels.begin(), g.midiChannels.end(), midiChannel) == g.midiChannels.end()) {
                g.midiChannels.push_back(midiChannel);
            }
        }
        int64_t overlaps = 0, droppedOffs = 0;
        // A file written as a song's own stream keeps its notes as written: no grid is detected
        // and the overlap warning is not given.
        const bool asWritten = isSongStream();
        Rational grid = options.grid;
        // A grid set in the options wins; detection runs only when none is set and detectGrid is
        // on, and only then is detectedGrid written.
        if (grid == Rational(0) && options.detectGrid && !asWritten) {
            grid = gridOfNotes(channels);
            out.detectedGrid = grid;
        }
        for (auto& [channel, g] : channels) {
            // Channels whose events were all left out produce no track.
            if (g.notes.empty() && g.bends.empty() && g.controllers.empty()) continue;
            ImportedTrack track;
            track.channel = channel;
            track.midiChannels = g.midiChannels;
            std::sort(track.midiChannels.begin(), track.midiChannels.end());
            track.notes = g.noteOns;
            if (g.firstNoteTrack) track.name = trackName(*g.firstNoteTrack);
            // A whole note is beatNote beats.
            const Rational step = grid * Rational(out.beatNote);
            // Grid 1/16 with beatNote 4 gives a step of 1/4 beat, and grid 0 gives step 0;
            // overlaps and droppedOffs are passed by reference and add up over all tracks.
            track.noteItems = importedNotes(g.notes, step, asWritten, overlaps, droppedOffs);
            track.bendItems = std::move(g.bends);
            track.controllerItems = std::move(g.controllers);
            if (track.midiChannels.size() > 1) {
                std::string list;
                // Joins the channel numbers as "1, 2 and 3".
                for (std::size_t k = 0; k < track.midiChannels.size(); ++k) {
                    list += (k == 0 ? "" : k + 1 == track.midiChannels.size() ? " and " : ", ") +
                            std::to_string(track.midiChannels[k]);
                }
                out.warnings.push_back("MIDI channels " + list + " all play on channel " + std::to_string(channel) +
                                       ", in one track");
            }
            out.tracks.push_back(std::move(track));
        }
        if (overlaps > 0 && !asWritten) {
            out.warnings.push_back(
                plural(overlaps, "note starts", "notes start") +
                " while the same note still sounds on its channel: the engine holds one voice per note, so each "
                "restarts it" +
                (droppedOffs > 0 ? "; where such notes overlap, the run sounds to its last note-off (" +
                                       plural(droppedOffs, "earlier note-off", "earlier note-offs") + " left out)"
                                 : std::string()));
        }
        std::string leftOut;
        auto list = [&](int64_t count, const std::string& what) {
            // Each non-zero count is added to one comma-separated line.
            if (count > 0) leftOut += (leftOut.empty() ? "" : ", ") + std::to_string(count) + " " + what;
        };
        for (const auto& [number, count] : otherControllers) {
            list(count, std::string(count == 1 ? "event" : "events") + " of controller " + std::to_string(number));
        }
        list(programChanges, programChanges == 1 ? "program change" : "program changes");
        list(aftertouch, "aftertouch " + std::string(aftertouch == 1 ? "message" : "messages"));
        if (!leftOut.empty()) {
            out.warnings.push_back("left out (the instruments react to notes, bends and controllers 1 and 7 only): " +
                                   leftOut);
        }
    }

    // Whether the file is a song's own stream, as export-midi --exact writes
    // one: one MIDI tick per song tick (5,733 ticks a quarter note, every
    // tempo 128,000 µs). Its notes are the song's events exactly, restarts
    // and overlaps as the engine heard them, so they are kept as written.
    bool isSongStream() const {
        if (frameBased || file.division != 5733) return false;
        const auto tempos = metaEvents(metaTempo);
        // At least one tempo event is required, and every tempo event must hold exactly the bytes
        // below.
        if (tempos.empty()) return false;
        for (const auto& [event, track] : tempos) {
            if (event->data != std::vector<uint8_t>{0x01, 0xF4, 0x00}) return false;  // 128,000
        }
        return true;
    }

    // A MIDI track's name, when it has one and plays on one MIDI channel
    // only (a format 0 file's one track is often named after the song).
    std::string trackName(std::size_t track) const {
        int channel = -1;
        // A channel event on a second MIDI channel means the track is shared, so it gives no name.
        for (const MidiEvent& e : file.tracks[track].events) {
            if (e.kind != MidiEvent::Kind::channel) continue;
            if (channel >= 0 && (e.status & 0x0F) != channel) return {};
            channel = e.status & 0x0F;
        }
        // Only the first track-name event is read.
        for (const MidiEvent& e : file.tracks[track].events) {
            if (e.kind == MidiEvent::Kind::meta && e.status == metaTrackName) {
                std::string name;
                // Bytes outside printable ASCII become '?'.
                for (uint8_t byte : e.data) name += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
                const std::size_t first = name.find_first_not_of(' ');
                if (first == std::string::npos) return {};
                // Spaces are trimmed from both ends; a name made only of spaces gives no name.
                return name.substr(first, name.find_last_not_of(' ') - first + 1);
            }
        }
        return {};
    }

    const MidiFile& file;
    const std::string& path;
    const MidiImportOptions& options;
    ImportedSong& out;
    // Both starting values are replaced: readDivision sets ticksPerQuarter and readTimeSignature
    // sets ticksPerBeat before beats() is used.
    Rational ticksPerQuarter = 960;
    Rational ticksPerBeat = 960;
    bool frameBased = false;
    // Counts later signatures that differ from the chosen bar.
    int64_t signatureChanges = 0;
    // Filled by readTempos and read by checkLength to place the last event in song ticks.
    tool::TempoMap tempoMap;
};

}  // namespace

// Walks the continued fraction: low is returned when it is a whole number, whole + 1 when it does
// not exceed high, and otherwise the search repeats on the reciprocals of the two fractional
// parts, whose order swaps. For [0.3, 0.35] the whole part is 0 and 1 > 0.35, so it recurses on
// [2.857, 3.333], where 3 fits, giving 1/3.
Rational simplestBetween(const Rational& low, const Rational& high) {
    const int64_t whole = low.floor();
    if (Rational(whole) == low) return low;
    if (!(Rational(whole + 1) > high)) return Rational(whole + 1);
    // Both lie strictly between whole and whole + 1.
    const Rational fraction = simplestBetween(Rational(1) / (high - Rational(whole)), Rational(1) / (low - Rational(whole)));
    return Rational(whole) + Rational(1) / fraction;
}

// out is reset first, so nothing from an earlier import remains; when a problem is returned, out
// may already hold what was read before it. An overflow of the exact arithmetic anywhere in the
// pass comes back as a problem at offset 0.
std::optional<FileProblem> midiToSong(const MidiFile& file, const std::string& path, const MidiImportOptions& options,
                                      ImportedSong& out) {
    out = ImportedSong{};
    try {
        return Importer(file, path, options, out).run();
    } catch (const std::overflow_error&) {
        return FileProblem{path, 0, "its times are too large to work with exactly"};
    }
}

}  // namespace kettle::midi
