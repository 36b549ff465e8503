/*
 * Converts song ticks to MIDI ticks under a list of tempo changes. The constructor works out where
 * each change starts in one integer time unit; midiTick finds the change in force by binary search
 * and rounds to the nearest tick within it. All three factories go through that constructor with
 * changes in order and the first at tick 0.
 */
#include "midi/MidiTiming.h"

#include <algorithm>

#include "midi/MidiFile.h"

namespace kettle::midi {

namespace {

// A song tick lasts 128 / 5733 ms: 130 ticks to 128 frames at 44,100 Hz.
constexpr int64_t songTickMicrosecondsNumerator = 128'000;
constexpr int64_t songTickMicrosecondsDenominator = 5'733;
constexpr int defaultResolution = 960;
constexpr uint32_t microsecondsAt120 = 500'000;

}  // namespace

MidiTiming::MidiTiming(int resolution, std::vector<Tempo> tempos) : resolution(resolution), changes(std::move(tempos)) {
    __int128 time = 0;
    for (std::size_t k = 0; k < changes.size(); ++k) {
        if (k > 0) {
            // A MIDI tick lasts tempo / resolution µs, which is tempo × 5733 units; at 500,000 µs,
            // 960 ticks add 960 × 500,000 × 5733.
            time += static_cast<__int128>(changes[k].tick - changes[k - 1].tick) * changes[k - 1].microsecondsPerQuarter *
                    songTickMicrosecondsDenominator;
        }
        startTimes.push_back(time);
    }
}

MidiTiming MidiTiming::fixedTempo() { return MidiTiming(defaultResolution, {{0, microsecondsAt120}}); }

MidiTiming MidiTiming::songTicks() {
    return MidiTiming(static_cast<int>(songTickMicrosecondsDenominator),
                      {{0, static_cast<uint32_t>(songTickMicrosecondsNumerator)}});
}

MidiTiming MidiTiming::fromTempos(const std::vector<std::pair<tool::Rational, tool::Rational>>& tempos) {
    std::vector<Tempo> changes;
    for (const auto& [beat, beatsPerMinute] : tempos) {
        // At 960 ticks a quarter, beat 1.5 lands on tick 1440.
        const int64_t tick = (beat * tool::Rational(defaultResolution)).roundHalfEven();
        const int64_t micros = (tool::Rational(60'000'000) / beatsPerMinute).roundHalfEven();
        // 120 beats per minute gives 500,000; 3 would give 20,000,000 and is clamped to 0xFFFFFF.
        const auto clamped = static_cast<uint32_t>(std::clamp<int64_t>(micros, 1, int64_t{maxTempoMicroseconds}));
        // Two changes rounded onto one tick: the later one holds from there.
        if (!changes.empty() && static_cast<uint64_t>(std::max<int64_t>(tick, 0)) <= changes.back().tick) {
            changes.back().microsecondsPerQuarter = clamped;
            continue;
        }
        changes.push_back({static_cast<uint64_t>(std::max<int64_t>(tick, 0)), clamped});
    }
    if (changes.empty()) changes.push_back({0, microsecondsAt120});
    // Forced to 0 so that every song time finds a tempo in force.
    changes.front().tick = 0;
    return MidiTiming(defaultResolution, std::move(changes));
}

uint64_t MidiTiming::midiTick(int64_t songTick) const {
    // A song tick is 128,000 / 5733 µs, that is 128,000 × resolution units.
    const __int128 time = static_cast<__int128>(songTick) * songTickMicrosecondsNumerator * resolution;
    const auto after = std::upper_bound(startTimes.begin(), startTimes.end(), time);
    const std::size_t k = static_cast<std::size_t>(after - startTimes.begin()) - 1;
    // One MIDI tick of tempo k in the common unit; the nearest tick, a tie
    // going to the later one.
    const __int128 tickLength = static_cast<__int128>(changes[k].microsecondsPerQuarter) * songTickMicrosecondsDenominator;
    // (2d + L) / (2L) rounds d / L to the nearest whole: d = 1.5L gives 4L / 2L = 2.
    const __int128 offset = (2 * (time - startTimes[k]) + tickLength) / (2 * tickLength);
    return changes[k].tick + static_cast<uint64_t>(offset);
}

}  // namespace kettle::midi
