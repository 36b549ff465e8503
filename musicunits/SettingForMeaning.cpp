/*
 * Finds the setting for a wish in Hz, ms or dB by handing nearestSetting a lambda that turns a
 * candidate setting into its meaning, through the same MusicUnits and EnvelopeTiming functions
 * that describe settings, over a fixed range of settings. Envelope times come from running the
 * engine's envelope, with the other stages at quickSpeed so that measuring one stage does not wait
 * on the rest.
 */
#include "musicunits/SettingForMeaning.h"

#include <limits>
#include <optional>

#include "format/InstrumentChecks.h"
#include "musicunits/EnvelopeTiming.h"
#include "musicunits/MusicUnits.h"

namespace kettle::music {

namespace {

// Speeds from 1 (a stage within a block or two) down to -0.25, where a full
// sweep takes 8 × 4096 blocks (95 s): slower than anything a song holds.
constexpr float slowestSpeed = -0.25f;

// The other stages at their quickest, so that measuring one stage does not
// wait for the rest.
constexpr float quickSpeed = usefulRange::speedHighest;

// A stage still running at the block limit counts as endless, so it sorts after every finite time
// in the search.
double milliseconds(const std::optional<double>& ms) {
    return ms ? *ms : std::numeric_limits<double>::infinity();
}

}  // namespace

NearestSetting cutoffForHz(double hz) {
    return nearestSetting([](float cutoff) { return cutoffHz(cutoff); }, usefulRange::cutoffLowest,
                          usefulRange::cutoffHighest, hz);
}

NearestSetting lfoRateForHz(double hz) {
    return nearestSetting([](float rate) { return lfoHz(rate); }, usefulRange::lfoRateLowest,
                          usefulRange::lfoRateHighest, hz);
}

NearestSetting attackForMs(double ms) {
    return nearestSetting(
        [](float speed) { return milliseconds(envelopeTimes(speed, quickSpeed, 1.0f, quickSpeed).attackMs); },
        slowestSpeed, usefulRange::speedHighest, ms);
}

// The sustain is passed in because the decay ends on it; at a sustain of 1 or more every speed
// gives one block.
NearestSetting decayForMs(double ms, float sustain) {
    return nearestSetting(
        [sustain](float speed) { return milliseconds(envelopeTimes(quickSpeed, speed, sustain, quickSpeed).decayMs); },
        slowestSpeed, usefulRange::speedHighest, ms);
}

NearestSetting releaseForMs(double ms) {
    return nearestSetting(
        [](float speed) { return milliseconds(envelopeTimes(quickSpeed, quickSpeed, 1.0f, speed).releaseMs); },
        slowestSpeed, usefulRange::speedHighest, ms);
}

NearestSetting holdForMs(double ms) {
    return nearestSetting(
        [](float speed) { return milliseconds(envelopeTimes(speed, quickSpeed, 1.0f, quickSpeed).holdMs); },
        slowestSpeed, usefulRange::speedHighest, ms);
}

NearestSetting sustainForDb(double db) {
    return nearestSetting([](float sustain) { return envelopeLevelDb(sustain); }, usefulRange::sustainLowest,
                          usefulRange::sustainHighest, db);
}

NearestSetting mixLevelForDb(double db) {
    // From −1, 6^(5 × (−2)) is about −155.6 dB.
    return nearestSetting([](float level) { return mixLevelDb(level); }, -1.0f, usefulRange::mixLevelHighest, db);
}

NearestSetting gainForDb(double db) {
    // 0 is −inf dB and 16 is +24.1 dB.
    return nearestSetting([](float gain) { return decibels(gain); }, 0.0f, 16.0f, db);
}

}  // namespace kettle::music
