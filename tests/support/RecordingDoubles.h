#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/Instrument.h"
#include "master/Mixer.h"

namespace kettle::test {

// Stands in for a channel instrument: writes every call it receives into a
// shared log, and renders a constant block so mixing can be traced.
class RecordingInstrument : public Instrument {
public:
    RecordingInstrument(std::vector<std::string>* callLog, int channelNumber, float blockValue = 0.0f)
        : log(callLog), channel(channelNumber), value(blockValue) {}

    void render(float* block) override {
        log->push_back(name() + ".render");
        for (int k = 0; k < 256; ++k) block[k] = value;
    }
    void noteEvent(NoteEvent event) override {
        log->push_back(name() + ".note " + std::to_string(event.note) + " " + std::to_string(event.velocity) +
                       " bend " + std::to_string(pitchBend));
    }
    void controllerEvent(ControllerEvent event) override {
        log->push_back(name() + ".controller " + std::to_string(event.controller) + " " +
                       std::to_string(event.value));
    }
    ~RecordingInstrument() override { log->push_back(name() + ".destroyed"); }

    std::string name() const { return "i" + std::to_string(channel); }

    std::vector<std::string>* log;
    int channel;
    float value;
};

// Stands in for the master section: logs its calls and writes a master block
// that is the sum of the instrument blocks it was given (or a fixed value).
class RecordingMixer : public Mixer {
public:
    explicit RecordingMixer(std::vector<std::string>* callLog) : log(callLog) {}

    void clear() override {
        log->push_back("mixer.clear");
        std::memset(sum, 0, sizeof sum);
    }
    void mixAll(const MixSource* sources, int count) override {
        for (int n = 0; n < count; ++n) {
            const MixSource& source = sources[n];
            log->push_back("mixer.mix " + std::to_string(source.fxBus) + " " + std::to_string(source.dryLevel) + " " +
                           std::to_string(source.fxSend) + " " + std::to_string(source.reverbSend));
            for (int k = 0; k < 256; ++k) sum[k] += source.block[k];
        }
    }
    void process(float* master) override {
        log->push_back("mixer.process");
        for (int k = 0; k < 256; ++k) master[k] = sum[k] + masterOffset;
    }
    ~RecordingMixer() override { log->push_back("mixer.destroyed"); }

    std::vector<std::string>* log;
    float sum[256] = {};
    float masterOffset = 0.0f;
};

}  // namespace kettle::test
