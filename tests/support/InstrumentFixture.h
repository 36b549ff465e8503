#pragma once

#include <array>

#include "dsp/Constants.h"
#include "engine/Memory.h"
#include "instrument/ChannelInstrument.h"
#include "tests/support/InstrumentRecordFixture.h"

namespace kettle::test {

// A ChannelInstrument built on a test record, with helpers for events and
// blocks. The record must outlive it, so it keeps its own copy.
class InstrumentUnderTest {
public:
    explicit InstrumentUnderTest(const InstrumentRecord& source)
        : record(source), instrument(createObject<ChannelInstrument>(record.data())) {}
    ~InstrumentUnderTest() { destroyObject(instrument); }
    InstrumentUnderTest(const InstrumentUnderTest&) = delete;
    InstrumentUnderTest& operator=(const InstrumentUnderTest&) = delete;

    ChannelInstrument* operator->() const { return instrument; }
    Voice& voice(int index) const { return instrument->voices[index]; }

    void noteOn(uint8_t note, uint8_t velocity = 100) { instrument->noteEvent(NoteEvent{note, velocity}); }
    void noteOff(uint8_t note) { instrument->noteEvent(NoteEvent{note, 0}); }
    void controller(uint8_t number, uint16_t value) { instrument->controllerEvent(ControllerEvent{number, 0, value}); }

    std::array<float, blockFloats> render() {
        std::array<float, blockFloats> block;
        block.fill(123.0f);  // render must overwrite whatever is there
        instrument->render(block.data());
        return block;
    }

    InstrumentRecord record;
    ChannelInstrument* instrument;
};

}  // namespace kettle::test
