#pragma once

#include "dsp/FloatModeScope.h"
#include "dsp/GeneratorStates.h"
#include "engine/SampleBank.h"

namespace kettle {

// What an engine keeps besides its instruments: the random generators its
// units draw from and the bank of decoded samples they play. Each engine
// has one (Synth::create makes it, or takes the caller's), so that engines
// in one process, on one thread or several, never touch one another's.
struct EngineContext {
    GeneratorStates generators;  // as at start-up until the engine renders
    SampleBank samples;          // filled by Synth::create
};

// The context of the engine at work on this thread, if any.
extern KETTLE_THREAD_LOCAL EngineContext* activeEngineContext;

// Makes an engine's context the one its units use on this thread while the
// scope lasts (the generator states, the sample bank) with flush-to-zero on,
// then keeps what they drew in the context and gives the thread back what it
// had. Scopes nest; a scope of the context already at work changes nothing
// (so a front end that hands an engine events between its blocks holds one
// scope around both, and the engine's own scope inside it is a no-op).
class EngineScope {
public:
    explicit EngineScope(EngineContext& context)
        : context(activeEngineContext == &context ? nullptr : &context),
          outsideStates(GeneratorStates::current()),
          outsideBank(engineSampleBank),
          outsideContext(activeEngineContext) {
        if (this->context == nullptr) return;
        context.generators.makeCurrent();
        engineSampleBank = &context.samples;
        activeEngineContext = &context;
    }
    ~EngineScope() {
        if (context == nullptr) return;
        context->generators = GeneratorStates::current();
        outsideStates.makeCurrent();
        engineSampleBank = outsideBank;
        activeEngineContext = outsideContext;
    }
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

private:
    EngineContext* context;  // null when the context was already at work
    GeneratorStates outsideStates;
    SampleBank* outsideBank;
    EngineContext* outsideContext;
    FloatModeScope floatMode;
};

}  // namespace kettle
