#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/FileProblem.h"
#include "midi/MidiFile.h"
#include "songlang/NotationItem.h"
#include "songlang/Rational.h"

namespace kettle::midi {

inline constexpr int midiChannelCount = 16;

struct MidiImportOptions {
    // The song channel each MIDI channel (the status byte's low nibble)
    // plays on; by default the same number.
    std::array<int, midiChannelCount> songChannel = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Note onsets and lengths snap to multiples of this part of a whole note
    // (1/16 for sixteenths); 0 keeps them as the file has them.
    tool::Rational grid = 0;
    // Without a grid: snap to 1/16 or 1/32 all the same when every note's
    // start and end lies within one MIDI tick of it (a score engraved or
    // typed in, whose notes a program shortened or shifted by a tick).
    bool detectGrid = false;
};

// The three streams of one song channel, in the song's beats.
struct ImportedTrack {
    int channel = 0;                // the song channel
    std::vector<int> midiChannels;  // those that play on it
    std::string name;               // of the MIDI track its first note is in, if named
    int notes = 0;                  // note-ons
    std::vector<tool::NotationItem> noteItems, bendItems, controllerItems;
};

// A MIDI file as a song's time and tracks.
struct ImportedSong {
    // A beat is the note value of the time signature's lower number
    // (beatNote 4: a quarter note, 8: an eighth), beatsPerBar of them a bar.
    int beatsPerBar = 4;
    int beatNote = 4;
    tool::Rational tempo = 120;  // beats per minute
    std::vector<std::pair<tool::Rational, tool::Rational>> tempoChanges;  // from beat, beats per minute
    std::vector<ImportedTrack> tracks;  // by song channel, those with events
    std::vector<std::string> warnings;
    // The grid found when MidiImportOptions::detectGrid found one (1/16 or
    // 1/32 of a whole note), else 0.
    tool::Rational detectedGrid = 0;
};

// The largest MIDI file read.
inline constexpr uint64_t maxMidiFileBytes = 64u << 20;

// Turns a MIDI file read by readMidiFile into tracks for a song source.
//   - Time: positions are exact fractions of the file's division, in beats.
//     A tempo event's whole microseconds become the simplest number of beats
//     per minute less than a microsecond away (500,000 µs a quarter note is
//     120, and 666,666 and 666,667 are 90). A frame-based division plays at 120 quarter notes a
//     minute, its ticks at their own rate in seconds.
//   - Notes: a note-on of velocity 0 is a note-off. The engine holds one
//     voice per note number, so a note-on of a sounding pitch restarts it and
//     the note-offs in between are left out: the last one ends it. A note-on
//     with its note-off is written as one played note where the order of the
//     events at each time allows it, otherwise as a lone note-on and
//     note-off, so the stream keeps the file's order exactly.
//   - Pitch bend: MIDI's value minus 8192 (the same ±2 semitones), its top
//     value 16383 the full +2 semitones (+8192, b=2); controllers
//     1 and 7 as they are. Other controllers, program changes and aftertouch
//     are counted in one warning.
// A fault that makes the file unusable (a tempo of 0 or a song past the
// longest a song image holds, ...) comes back with the byte where it lies.
std::optional<FileProblem> midiToSong(const MidiFile& file, const std::string& path, const MidiImportOptions& options,
                                      ImportedSong& out);

// The simplest fraction (smallest denominator, then numerator) in [low, high].
tool::Rational simplestBetween(const tool::Rational& low, const tool::Rational& high);

}  // namespace kettle::midi
