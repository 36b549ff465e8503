// Synth::moveToSong, apart from the rest of Synth: only live editing uses it
// (kettle_replace_song), and in a file of its own it leaves the compiler's
// choices for the render loop in Synth.cpp, and so the exported players, as
// they were.
#include <cstring>

#include "engine/Memory.h"
#include "engine/Synth.h"
#include "format/ByteReader.h"

namespace kettle {

bool Synth::moveToSong(const uint8_t* oldImage, const uint8_t* newImage, int64_t block) {
    EngineContext* engineContext = context();
    if (engineContext == nullptr) return false;
    const EngineScope scope(*engineContext);
    // Everything that can fail first, so that a failure leaves the engine
    // as it was.
    Instrument* built[channelCount] = {};
    bool rebuilt[channelCount] = {};
    const uint8_t* oldAt = oldImage;
    const uint8_t* newAt = newImage;
    bool failed = false;
    for (int record = 0; record < instrumentRecordCount; ++record) {
        const int oldLength = loadU16(oldAt + recordLengthOffset);
        const int newLength = loadU16(newAt + recordLengthOffset);
        rebuilt[record] = oldLength != newLength ||
                          std::memcmp(oldAt, newAt, static_cast<std::size_t>(recordHeaderBytes + newLength)) != 0;
        if (rebuilt[record] && newAt[0] == instrumentKind) {
            built[record] = createInstrument(newAt + recordHeaderBytes);
            failed = failed || built[record] == nullptr;
        }
        oldAt += recordHeaderBytes + oldLength;
        newAt += recordHeaderBytes + newLength;
    }
    Sequencer* moved = failed ? nullptr : createObject<Sequencer>(newAt + masterParamsBytes);
    if (moved == nullptr) {
        for (Instrument* instrument : built) destroyObject(instrument);
        return false;
    }
    moved->skipTo(block);
    destroyObject(sequencer);
    sequencer = moved;
    newAt = newImage;
    for (int record = 0; record < instrumentRecordCount; ++record) {
        if (rebuilt[record]) {
            // The bends and controllers that came before are the same in both
            // songs: the new instrument starts from where they left the old.
            if (instruments[record] != nullptr && built[record] != nullptr) {
                built[record]->pitchBend = instruments[record]->pitchBend;
                if (instruments[record]->isChannelInstrument() && built[record]->isChannelInstrument()) {
                    auto* from = static_cast<ChannelInstrument*>(instruments[record]);
                    auto* to = static_cast<ChannelInstrument*>(built[record]);
                    to->volume = from->volume;
                    to->modWheel = from->modWheel;
                }
            }
            destroyObject(instruments[record]);
            instruments[record] = built[record];
            lastChannelBlocks[record] = nullptr;
        } else if (instruments[record] != nullptr && instruments[record]->isChannelInstrument()) {
            static_cast<ChannelInstrument*>(instruments[record])->moveRecord(newAt + recordHeaderBytes);
        }
        newAt += recordHeaderBytes + loadU16(newAt + recordLengthOffset);
    }
    // The master record's bytes are the same.
    mixer->params = MasterParams(newAt);
    return true;
}

}  // namespace kettle
