/*
 * Sorts timed events by exact tick and turns them into a stream where each entry holds the tick
 * gap since the entry before it. It also names each stream kind for messages.
 */
#include <algorithm>
#include <string>

#include "songlang/EventNotation.h"

namespace kettle::tool {

const char* streamKindName(StreamKind kind) {
    switch (kind) {
        case StreamKind::notes: return "notes";
        case StreamKind::bends: return "bends";
        case StreamKind::controllers: return "controllers";
    }
    // This is reached only for a value outside the three listed kinds.
    return "?";
}

bool eventsToStream(std::vector<TimedEvent> events, std::vector<StreamEvent>& stream, const std::string& path,
                    Diagnostics& diagnostics) {
    // The sort is stable, so events at the same exact tick keep the order they were read in.
    // Sorting on the exact fraction before rounding keeps the rounded ticks in non-decreasing
    // order, so no gap comes out negative.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.ticks < b.ticks; });
    stream.clear();
    int64_t previous = 0;
    for (const TimedEvent& event : events) {
        // This is the one rounding to whole ticks. Events at 2.4, 3.6 and 10 become ticks 2, 4 and
        // 10, which are stored as gaps 2, 2 and 6 (the first gap counts from tick 0).
        const int64_t tick = event.ticks.roundHalfEven();
        if (tick > lastStreamTick) {
            diagnostics.error(path, event.at,
                              "an event falls at tick " + std::to_string(tick) + ", past the last tick a stream can hold (" +
                                  std::to_string(lastStreamTick) + ", about 13 hours)");
            // Stops at the first event past the limit, after the error is reported. The events
            // before it stay in the stream.
            return false;
        }
        stream.push_back(StreamEvent{static_cast<int32_t>(tick - previous), event.first, event.second});
        previous = tick;
    }
    return true;
}

}  // namespace kettle::tool
