#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "format/ByteReader.h"
#include "format/SongFormat.h"
#include "format/SongLayout.h"
#include "songlang/NoteNames.h"
#include "songlang/SongCompiler.h"

namespace kettle::test {

// Where a song tick lies in bars and beats through the song's own tempo map:
// "bar 2, beat 3/2" (both from 1; the beat to the nearest 1/1920, far below
// a tick).
inline std::string barAndBeatAt(const tool::CompiledSong& song, int64_t tick) {
    const tool::Rational beat = song.tempoMap.beatAtTicks(tool::Rational(tick));
    const tool::Rational rounded((beat * tool::Rational(1920)).roundHalfEven(), 1920);
    const int64_t bar = (rounded / tool::Rational(song.beatsPerBar)).floor();
    const tool::Rational inBar = rounded - tool::Rational(bar * song.beatsPerBar) + tool::Rational(1);
    return "bar " + std::to_string(bar + 1) + ", beat " + inBar.text();
}

inline std::string beatsBetween(const tool::CompiledSong& song, int64_t from, int64_t to) {
    const tool::Rational length = song.tempoMap.beatAtTicks(tool::Rational(to)) - song.tempoMap.beatAtTicks(tool::Rational(from));
    return tool::Rational((length * tool::Rational(1920)).roundHalfEven(), 1920).text();
}

// One channel's streams of a compiled song, as a musician reads them:
//   "bar 1, beat 2: E4 1/2 @80"   a note, its length in beats (until its
//                                  note-off or the next note-on of its pitch,
//                                  which restarts its voice)
//   "bar 2, beat 1: bend 4096"    a bend (4096 to a semitone)
//   "bar 1, beat 1: cc7 90"       a controller
inline std::vector<std::string> channelAtBars(const tool::CompiledSong& song, int channel) {
    std::vector<std::string> lines;
    SongLayout layout;
    if (!song.ok() || parseSongImage(song.songImage, "song", layout) ||
        static_cast<std::size_t>(channel) >= layout.tracks.size()) {
        return {"(no song)"};
    }
    const TrackLayout& track = layout.tracks[static_cast<std::size_t>(channel)];
    auto each = [&](const StreamLayout& stream, auto visit) {
        int64_t tick = 0;
        for (int e = 0; e < stream.eventCount; ++e) {
            const uint8_t* event = &song.songImage[stream.offset + static_cast<std::size_t>(e) * eventBytes];
            tick += loadI32(event);
            visit(tick, event);
        }
    };
    struct Sounding {
        int64_t tick;
        int velocity;
        std::size_t line;
    };
    std::map<int, Sounding> sounding;
    auto end = [&](int note, int64_t tick) {
        const auto found = sounding.find(note);
        if (found == sounding.end()) return;
        lines[found->second.line] += " " + beatsBetween(song, found->second.tick, tick) + " @" +
                                     std::to_string(found->second.velocity);
        sounding.erase(found);
    };
    each(track.notes, [&](int64_t tick, const uint8_t* event) {
        const int note = event[4];
        end(note, tick);
        if (event[5] == 0) return;
        sounding[note] = Sounding{tick, event[5], lines.size()};
        lines.push_back(barAndBeatAt(song, tick) + ": " + tool::noteName(note));
    });
    for (const auto& [note, open] : sounding) lines[open.line] += " (no note-off) @" + std::to_string(open.velocity);
    each(track.bends, [&](int64_t tick, const uint8_t* event) {
        lines.push_back(barAndBeatAt(song, tick) + ": bend " + std::to_string(loadI16(event + 4)));
    });
    each(track.controllers, [&](int64_t tick, const uint8_t* event) {
        lines.push_back(barAndBeatAt(song, tick) + ": cc" + std::to_string(event[4]) + " " + std::to_string(event[5]));
    });
    return lines;
}

}  // namespace kettle::test
