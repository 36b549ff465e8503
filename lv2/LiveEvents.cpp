/*
 * Queues note, bend and controller events per channel in fixed arrays, and keeps a 128-bit mask
 * per channel of which notes are held. Events are pushed during a block. deliver then sorts them
 * by channel and kind, applies each to its channel's instrument, and empties the queue.
 * releaseChannel and releaseAll turn the held mask into note-offs. reset clears both the queue and
 * the mask without sending anything.
 */
#include "lv2/LiveEvents.h"

#include "engine/SongEvent.h"

namespace kettle::lv2 {

// Channels outside 0..channelCount-1 are ignored without counting as dropped; only a full queue
// adds to droppedCount. The key packs channel and kind, so channel 2's bend gets key 2 * 3 + 1 =
// 7.
void LiveEvents::push(int channel, Kind kind, uint8_t first, uint8_t second) {
    if (channel < 0 || channel >= channelCount) return;
    if (count == capacity) {
        ++droppedCount;
        return;
    }
    events[count++] = Event{static_cast<uint8_t>(channel * kindCount + kind), first, second};
}

void LiveEvents::note(int channel, uint8_t note, uint8_t velocity) {
    if (channel < 0 || channel >= channelCount || note > 127) return;
    // Note n lives in word n >> 6, bit n & 63, so note 70 is bit 6 of word 1; the note > 127 test
    // above keeps the index inside the two words.
    uint64_t& word = held[channel][note >> 6];
    const uint64_t bit = uint64_t{1} << (note & 63);
    // Any nonzero velocity counts as held and zero as released, matching the note-off that
    // releaseChannel sends.
    if (velocity > 0) {
        word |= bit;
    } else {
        word &= ~bit;
    }
    push(channel, noteKind, note, velocity);
}

void LiveEvents::bend(int channel, int16_t value) {
    // The 16-bit pattern is split low byte first, so -2 (0xFFFE) travels as first 0xFE, second
    // 0xFF.
    const auto bits = static_cast<uint16_t>(value);
    push(channel, bendKind, static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8));
}

void LiveEvents::controller(int channel, uint8_t controller, uint8_t value) {
    push(channel, controllerKind, controller, value);
}

void LiveEvents::releaseChannel(int channel) {
    if (channel < 0 || channel >= channelCount) return;
    for (int note = 0; note < 128; ++note) {
        // Each release goes through note(), which clears the bit even when push then drops the
        // event on a full queue.
        if ((held[channel][note >> 6] >> (note & 63)) & 1) this->note(channel, static_cast<uint8_t>(note), 0);
    }
}

void LiveEvents::releaseAll() {
    for (int channel = 0; channel < channelCount; ++channel) releaseChannel(channel);
}

void LiveEvents::deliver(Instrument* const instruments[channelCount]) {
    // A stable counting sort on the key keeps arrival order within a kind.
    constexpr int keys = channelCount * kindCount;
    // start[k + 1] first counts the events with key k; the prefix sums below turn start[k] into
    // the first sorted index for key k.
    int start[keys + 1] = {};
    for (int i = 0; i < count; ++i) ++start[events[i].key + 1];
    for (int k = 0; k < keys; ++k) start[k + 1] += start[k];
    for (int i = 0; i < count; ++i) sorted[start[events[i].key]++] = events[i];

    for (int i = 0; i < count; ++i) {
        const Event& event = sorted[i];
        Instrument* instrument = instruments[event.key / kindCount];
        // Events for a null slot are skipped but still leave the queue, because count is zeroed
        // for the whole batch.
        if (instrument == nullptr) continue;
        const uint8_t payload[2] = {event.first, event.second};
        const int kind = event.key % kindCount;
        applyEvent(*instrument, kind == noteKind   ? EventKind::note
                                : kind == bendKind ? EventKind::bend
                                                   : EventKind::controller,
                   payload);
    }
    count = 0;
}

void LiveEvents::reset() {
    count = 0;
    for (auto& channel : held) channel[0] = channel[1] = 0;
}

}  // namespace kettle::lv2
