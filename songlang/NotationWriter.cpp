/*
 * Turns a stream's NotationItems into one notation text per bar. Gaps become rests, and played
 * notes that share a place, length and velocity become chords. Note-ons, note-offs, bends and
 * controllers become tokens that take no time. A single index k runs through every bar, so each
 * item is written once, in the bar its place falls in.
 */
#include "songlang/NotationWriter.h"

#include "songlang/NoteNames.h"
#include "songlang/SongDecompiler.h"

namespace kettle::tool {

namespace {

// Texts are built by appending: GCC 12 at -O3 misreports the
// literal-plus-temporary form.
std::string lengthSuffix(const Rational& length) {
    // One beat is the default length, so it is left out.
    return length == Rational(1) ? std::string() : std::string(":").append(length.text());
}

std::string velocitySuffix(int velocity, int lineVelocity) {
    return velocity == lineVelocity ? std::string() : std::string("@").append(std::to_string(velocity));
}

// The token of an item that takes no time.
std::string instantToken(const NotationItem& item, int lineVelocity) {
    switch (item.kind) {
        case NotationItem::Kind::noteOn:
            return std::string("+").append(noteName(item.first)).append(velocitySuffix(item.second, lineVelocity));
        case NotationItem::Kind::noteOff: return std::string("-").append(noteName(item.first));
        case NotationItem::Kind::bend: return "b=" + bendSemitonesText(static_cast<int16_t>(item.first));
        case NotationItem::Kind::controller: return "cc" + std::to_string(item.first) + "=" + std::to_string(item.second);
        case NotationItem::Kind::played: break;
    }
    return {};
}

bool sameChord(const NotationItem& a, const NotationItem& b) {
    return b.kind == NotationItem::Kind::played && b.at == a.at && b.length == a.length && b.second == a.second;
}

}  // namespace

std::string restToken(const Rational& length) { return std::string("r").append(lengthSuffix(length)); }

std::vector<std::string> notationBars(const std::vector<NotationItem>& items, int beatsPerBar, int lineVelocity) {
    std::vector<std::string> bars;
    if (items.empty()) return bars;
    const Rational barLength(beatsPerBar);
    // The bar count comes from the last item's place: with 4 beats to a bar and the last item at
    // beat 9, floor(9/4) + 1 gives 3 bars.
    const int64_t barCount = (items.back().at / barLength).floor() + 1;
    std::size_t k = 0;
    for (int64_t bar = 0; bar < barCount; ++bar) {
        const Rational start = barLength * Rational(bar);
        const Rational end = start + barLength;
        Rational cursor = start;
        std::string text;
        auto add = [&](const std::string& token) { text += (text.empty() ? "" : " ") + token; };
        while (k < items.size() && items[k].at < end) {
            const NotationItem& item = items[k];
            if (item.at > cursor) {
                add(restToken(item.at - cursor));
                cursor = item.at;
            }
            // Tokens that take no time leave the cursor where it is.
            if (item.kind != NotationItem::Kind::played) {
                add(instantToken(item, lineVelocity));
                ++k;
                continue;
            }
            std::string names = noteName(item.first);
            std::size_t next = k + 1;
            while (next < items.size() && sameChord(item, items[next])) (names += ",") += noteName(items[next++].first);
            // The place the note is measured against: the next item's place when it falls in this
            // bar, otherwise the bar's end.
            const Rational nextAt = next < items.size() && items[next].at < end ? items[next].at : end;
            // Example: C4 at 0 with length 1 and the next item at 1 moves on, and the cursor goes
            // to 1. With length 2 and the next item at 1, it is written "C4:2&"; the cursor stays
            // at 0, so a rest r fills the gap before the next item.
            const bool movesOn = nextAt > item.at && !(item.at + item.length > nextAt);
            add(names + lengthSuffix(item.length) + velocitySuffix(item.second, lineVelocity) + (movesOn ? "" : "&"));
            if (movesOn) cursor = item.at + item.length;
            k = next;
        }
        // The closing rest leaves the cursor on the next bar's first beat.
        if (cursor < end) add(restToken(end - cursor));
        bars.push_back(text);
    }
    return bars;
}

}  // namespace kettle::tool
