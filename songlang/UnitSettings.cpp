/*
 * Turns a setting written with a unit ("800 Hz", "-6 dB") into the plain number the setting
 * stores. The setting's dotted name fixes what its number means, and that meaning decides which
 * units are accepted and how the value converts. Pitch-like meanings are scaled by fixed ratios.
 * Times, frequencies and levels go to the music library's nearest-setting functions, with a
 * warning when the nearest reachable value misses the wish by more than a tolerance. Some settings
 * depend on siblings in the same table: a decay on the sustain level, an attack on the timed-gate
 * flag, and a modulation amount on its destination.
 */
#include "songlang/UnitSettings.h"

#include <algorithm>
#include <cmath>

#include "musicunits/MusicUnits.h"
#include "musicunits/SettingForMeaning.h"
#include "musicunits/SettingMeanings.h"
#include "songlang/FloatText.h"
#include "songlang/SongFields.h"
#include "songlang/UnitValue.h"

namespace kettle::tool {

namespace {

// What a setting's number means, as far as a unit can stand for it.
enum class Meaning {
    none,
    cutoff,        // Hz
    lfoRate,       // Hz
    attack,        // ms (the hold, with a timed gate)
    decay,         // ms, from full level to the sustain level
    release,       // ms, from full level to the end
    sustain,       // dB (the amplitude envelope's only)
    mixLevel,      // dB
    gain,          // dB
    detune,        // semitones
    transpose,     // 128 semitones per unit
    envAmount,     // 8 octaves per unit
    modAmount,     // by its destination: 128 semitones or 8 octaves per unit
};

struct SettingName {
    std::string group;  // "filter1", "ampEnvelope", "mod", "fx0"; empty at the top
    std::string key;
};

// Splits at the first dot only. "fx0.return" gives group "fx0" and key "return", while
// "outputGain" gives an empty group. "a.b.c" would give group "a" and key "b.c".
SettingName split(const std::string& what) {
    const std::size_t dot = what.find('.');
    if (dot == std::string::npos) return SettingName{"", what};
    return SettingName{what.substr(0, dot), what.substr(dot + 1)};
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The tests run in order and the first match wins. filterEnvelope is excluded from the filter
// branch so its attack, decay and release reach the envelope branch. Its sustain falls through to
// none and stays a plain number.
Meaning meaningOf(const std::string& what) {
    const auto [group, key] = split(what);
    if (startsWith(group, "filter") && group != "filterEnvelope") {
        if (key == "cutoff") return Meaning::cutoff;
        if (key == "envAmount") return Meaning::envAmount;
    }
    if (startsWith(group, "lfo") && key == "rate") return Meaning::lfoRate;
    if (group == "ampEnvelope" || group == "filterEnvelope") {
        if (key == "attack") return Meaning::attack;
        if (key == "decay") return Meaning::decay;
        if (key == "release") return Meaning::release;
        if (key == "sustain" && group == "ampEnvelope") return Meaning::sustain;
    }
    if (startsWith(group, "osc")) {
        if (key == "level") return Meaning::gain;
        if (key == "detune") return Meaning::detune;
        if (key == "transpose") return Meaning::transpose;
    }
    if (group.empty()) {
        if (key == "outputGain") return Meaning::gain;
        if (key == "dryLevel" || key == "fxSend" || key == "reverbSend") return Meaning::mixLevel;
    }
    if (startsWith(group, "fx") && (key == "return" || key == "toReverb")) return Meaning::mixLevel;
    if (group == "mod" && key == "amount") return Meaning::modAmount;
    return Meaning::none;
}

// These quoted examples are used in the error messages built by unitsText.
std::string example(Unit unit) {
    switch (unit) {
        case Unit::hertz: return "\"800 Hz\"";
        case Unit::milliseconds: return "\"20 ms\"";
        case Unit::decibels: return "\"-6 dB\"";
        case Unit::semitones: return "\"-12 st\"";
        case Unit::cents: return "\"7 cents\"";
        case Unit::octaves: return "\"2 oct\"";
    }
    return {};
}

// Times accept only milliseconds, because parseUnitValue already turns seconds into milliseconds.
// The four pitch-like meanings accept semitones, cents or octaves.
bool takes(Meaning meaning, Unit unit) {
    switch (meaning) {
        case Meaning::cutoff:
        case Meaning::lfoRate: return unit == Unit::hertz;
        case Meaning::attack:
        case Meaning::decay:
        case Meaning::release: return unit == Unit::milliseconds;
        case Meaning::sustain:
        case Meaning::mixLevel:
        case Meaning::gain: return unit == Unit::decibels;
        case Meaning::detune:
        case Meaning::transpose:
        case Meaning::envAmount:
        case Meaning::modAmount: return unit == Unit::semitones || unit == Unit::cents || unit == Unit::octaves;
        case Meaning::none: return false;
    }
    return false;
}

std::string unitsText(Meaning meaning) {
    switch (meaning) {
        case Meaning::cutoff:
        case Meaning::lfoRate: return "Hz (" + example(Unit::hertz) + ")";
        case Meaning::attack:
        case Meaning::decay:
        case Meaning::release: return "ms or s (" + example(Unit::milliseconds) + ")";
        case Meaning::sustain:
        case Meaning::mixLevel:
        case Meaning::gain: return "dB (" + example(Unit::decibels) + ")";
        case Meaning::detune:
        case Meaning::transpose:
        case Meaning::envAmount:
            return "semitones, cents or octaves (" + example(Unit::semitones) + ", " + example(Unit::cents) + ", " +
                   example(Unit::octaves) + ")";
        // This message gives no cents example, though takes still accepts cents here.
        case Meaning::modAmount:
            return "semitones, cents or octaves for a pitch or cutoff destination (" + example(Unit::semitones) + ", " +
                   example(Unit::octaves) + ")";
        case Meaning::none: return {};
    }
    return {};
}

// A plain number of a sibling setting, or its value written with a unit
// (only a sustain in dB is asked for); the sibling's own reading reports
// anything wrong with it, so a fault here falls back to the default.
float siblingSustain(const toml::table& siblings, bool amplitude) {
    const toml::node* node = siblings.get("sustain");
    if (node == nullptr) return 1.0f;
    if (node->is_floating_point()) return static_cast<float>(node->as_floating_point()->get());
    if (node->is_integer()) return static_cast<float>(node->as_integer()->get());
    if (amplitude && node->is_string()) {
        const auto value = parseUnitValue(node->as_string()->get());
        if (value && value->unit == Unit::decibels) return music::sustainForDb(value->number).setting;
    }
    return 1.0f;
}

// True only for a true boolean or a nonzero integer. A missing key or any other type counts as
// off.
bool siblingFlag(const toml::table& siblings, const char* key) {
    const toml::node* node = siblings.get(key);
    if (node == nullptr) return false;
    if (node->is_boolean()) return node->as_boolean()->get();
    if (node->is_integer()) return node->as_integer()->get() != 0;
    return false;
}

enum class Destination { pitch, cutoff, other };

// The destination may be a name or an index. Either way it is mapped to its name, and only the
// name's "pitch" or "cutoff" prefix matters. An unknown value counts as other.
Destination siblingDestination(const toml::table& siblings) {
    const toml::node* node = siblings.get("destination");
    if (node == nullptr) return Destination::other;
    std::optional<int32_t> value;
    if (node->is_string()) value = modDestinations().valueOf(node->as_string()->get());
    if (node->is_integer()) value = static_cast<int32_t>(node->as_integer()->get());
    if (!value) return Destination::other;
    const std::string name = modDestinations().nameOf(*value);
    if (startsWith(name, "pitch")) return Destination::pitch;
    if (startsWith(name, "cutoff")) return Destination::cutoff;
    return Destination::other;
}

// Settings whose meaning is a whole number of steps or a curve: the nearest
// setting, and a warning when it misses by more than the unit's tolerance.
struct Reached {
    music::NearestSetting nearest;
    // The tolerance is measured in the meaning's own units (Hz, ms or dB).
    double tolerance;
    // Formats a meaning for the warning text.
    std::string (*text)(double);
    std::string (*amount)(double);  // the size of a miss
    const char* more;  // the meaning is higher than wished
    const char* less;
};

void warnIfMissed(SourceReader& source, const toml::node& node, const std::string& what, const std::string& text,
                  double wanted, const Reached& reached) {
    const double got = reached.nearest.meaning;
    // A positive miss means the played meaning is above the wish. For 800 Hz with a 1% tolerance
    // of 8 Hz, a nearest meaning of 812 Hz warns that it is 12 Hz higher.
    const double miss = got - wanted;
    if (std::fabs(miss) <= reached.tolerance) return;
    std::string by;
    // When the miss is not finite, the warning leaves out its size.
    if (std::isfinite(miss)) by = ", " + reached.amount(std::fabs(miss)) + " " + (miss > 0 ? reached.more : reached.less);
    source.warning(positionOf(node.source()), what + " \"" + text + "\" is out of reach: the nearest is " +
                                                  floatSourceText(reached.nearest.setting) + ", which plays " +
                                                  reached.text(got) + by);
}

// A difference in dB, without the sign decibelText gives a level.
std::string decibelAmount(double db) {
    const std::string text = music::decibelText(db);
    return text.empty() || text[0] != '+' ? text : text.substr(1);
}

}  // namespace

bool isUnitText(const toml::node& node) {
    return node.is_string() && parseUnitValue(node.as_string()->get()).has_value();
}

std::string unitsOf(const std::string& what) { return unitsText(meaningOf(what)); }

// The caller must pass a node for which isUnitText holds. The string access and the dereference of
// parseUnitValue's result rely on it.
std::optional<float> settingFromUnits(SourceReader& source, const toml::node& node, const std::string& what,
                                      const toml::table& siblings) {
    const std::string text = node.as_string()->get();
    const UnitValue value = *parseUnitValue(text);
    const SourcePosition at = positionOf(node.source());
    const Meaning meaning = meaningOf(what);
    if (meaning == Meaning::none) {
        source.error(at, what + " is a plain number: only settings with a meaning in Hz, ms, dB, semitones or "
                                "octaves take a unit (\"" + text + "\")");
        return std::nullopt;
    }
    if (!takes(meaning, value.unit)) {
        source.error(at, what + " takes " + unitsText(meaning) + ", not " + unitName(value.unit));
        return std::nullopt;
    }
    const double number = value.number;
    // Everything pitch-like is brought to semitones first: "700 cents" gives 7, and "2 oct" gives
    // 24.
    const double semitones = value.unit == Unit::cents ? number / 100.0
                             : value.unit == Unit::octaves ? number * 12.0
                                                           : number;
    const bool amplitude = split(what).group == "ampEnvelope";
    const double halfBlock = music::blockMilliseconds() / 2.0;
    const auto times = [&](music::NearestSetting nearest) {
        // For times, the tolerance is the larger of half a block and 2% of the wish. A 1000 ms
        // wish tolerates 20 ms; short times are held to half a block.
        return Reached{nearest, std::max(halfBlock, number * 0.02), music::millisecondsText, music::millisecondsText,
                       "longer", "shorter"};
    };
    const auto hertz = [&](music::NearestSetting nearest) {
        // For frequencies the tolerance is 1% (800 Hz allows 8 Hz). Levels use a fixed 0.1 dB.
        return Reached{nearest, number * 0.01, music::hertzText, music::hertzText, "higher", "lower"};
    };
    const auto decibels = [&](music::NearestSetting nearest) {
        return Reached{nearest, 0.1, music::decibelText, decibelAmount, "louder", "quieter"};
    };
    std::optional<Reached> reached;
    switch (meaning) {
        case Meaning::cutoff: reached = hertz(music::cutoffForHz(number)); break;
        case Meaning::lfoRate: reached = hertz(music::lfoRateForHz(number)); break;
        case Meaning::attack:
            // With a timed gate the attack number is read as a hold time.
            reached = times(siblingFlag(siblings, "timedGate") ? music::holdForMs(number) : music::attackForMs(number));
            break;
        // The time to fall from full level depends on the level it falls to, so the sibling
        // sustain is passed along.
        case Meaning::decay: reached = times(music::decayForMs(number, siblingSustain(siblings, amplitude))); break;
        case Meaning::release: reached = times(music::releaseForMs(number)); break;
        case Meaning::sustain: reached = decibels(music::sustainForDb(number)); break;
        case Meaning::mixLevel: reached = decibels(music::mixLevelForDb(number)); break;
        case Meaning::gain: reached = decibels(music::gainForDb(number)); break;
        case Meaning::detune: return static_cast<float>(semitones);
        // At 128 semitones per unit, "12 st" gives 0.09375.
        case Meaning::transpose: return static_cast<float>(semitones / 128.0);
        // At 96 semitones (8 octaves) per unit, "2 oct" gives 24 / 96 = 0.25.
        case Meaning::envAmount: return static_cast<float>(semitones / 96.0);
        case Meaning::modAmount:
            // A modulation amount scales like a transpose for pitch and like an envelope amount
            // for cutoff. Any other destination cannot take a unit.
            switch (siblingDestination(siblings)) {
                case Destination::pitch: return static_cast<float>(semitones / 128.0);
                case Destination::cutoff: return static_cast<float>(semitones / 96.0);
                case Destination::other: break;
            }
            source.error(at, what + " \"" + text + "\": only an amount for a pitch or cutoff destination takes a "
                                    "unit; for a shape or the pan it is a plain number");
            return std::nullopt;
        // Unreachable here, since none already returned near the top.
        case Meaning::none: break;
    }
    if (!reached) return std::nullopt;
    warnIfMissed(source, node, what, text, number, *reached);
    // The nearest setting is returned even when the warning above was given.
    return reached->nearest.setting;
}

}  // namespace kettle::tool
