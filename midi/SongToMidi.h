#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "format/SongLayout.h"
#include "midi/MidiFile.h"
#include "midi/MidiTiming.h"

namespace kettle::midi {

// What an image does not carry and a song source may add.
struct SongToMidiOptions {
    // How song ticks become MIDI ticks (MidiTiming::songTicks for a lossless copy).
    MidiTiming timing = MidiTiming::fixedTempo();
    // Beats in a bar, written as a time signature over quarter notes; 0 writes none.
    int beatsPerBar = 0;
    // Each instrument's name and channel; a channel with no name is called
    // "channel N".
    std::map<std::string, int> instrumentChannels;
};

// A format 1 file made from a song image, and what could not be carried over.
struct SongToMidiResult {
    MidiFile file;
    int skippedControllers = 0;  // controller number or value above 127
    int skippedNotes = 0;        // note number above 127
    int clampedVelocities = 0;   // velocity above 127, written as 127
    int clampedBends = 0;        // beyond ±2 semitones, the reach of a MIDI bend
    int silentTracks = 0;        // tracks after the sixteenth, which are never played

    // One line per kind of loss, for the musician.
    std::vector<std::string> warnings() const;
};

// Converts a validated song image: a tempo track (tempos, time signature),
// then one track per channel 0..15 that has events, on the MIDI channel of
// the same number. Notes become note-ons and, for velocity 0, note-offs
// (0x80, velocity 0); bends are re-centred on 8192 and clamped to 0..16383;
// controllers keep their numbers and values. Events at one tick keep the
// order in which the engine serves them: notes, bends, controllers.
SongToMidiResult songToMidi(const std::vector<uint8_t>& image, const SongLayout& layout,
                            const SongToMidiOptions& options = {});

}  // namespace kettle::midi
