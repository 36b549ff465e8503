/*
 * Checks the per-block envelope through its stages, along with restart and velocity gain. Each
 * test builds an instrument record whose amplitude envelope holds the wanted settings, attaches a
 * fresh Envelope to it and starts it at full velocity. The tests then tick it block by block and
 * check stage, value and output. The cases pin exact tick counts, so they also fix where each
 * comparison with the stage boundary is strict.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "instrument/Envelope.h"
#include "tests/support/InstrumentRecordFixture.h"

namespace kettle {
namespace {

using test::InstrumentRecord;

// Passed to record.envelope to say which envelope of the record the settings go into; the fixture
// then attaches to ampEnvelope(), so both must name the same one.
constexpr int amp = InstrumentParams::ampEnvelopeOffset;
// 0.007874016 is about 1/127, so this is MIDI velocity 127 scaled to about 1.0. VelocityGain and
// OutputIsVelocityGainTimesValue scale other velocities the same way.
constexpr float velocity127 = 127 * 0.007874016f;

// With the defaults, sense 0 makes the gain 1 at every velocity (see the {1, 0.0f, 1.0} case), and
// both flags off give a plain attack, decay, sustain, release.
struct EnvelopeSetup {
    float attack, decay, sustain, release;
    float velocitySense = 0.0f;
    bool releaseAfterAttack = false;
    bool timedGate = false;
};

// An envelope attached to its own record, started at full velocity.
struct EnvelopeFixture {
    // Members are built in declaration order, so record already exists here. It is filled before
    // the envelope attaches and starts, and start puts the value back to 0.
    explicit EnvelopeFixture(const EnvelopeSetup& s) {
        record.envelope(amp, s.attack, s.decay, s.sustain, s.release, s.velocitySense, s.releaseAfterAttack,
                        s.timedGate);
        envelope.attach(record.params().ampEnvelope());
        envelope.start(velocity127);
    }
    // Ticks until the envelope reaches the stage; returns the tick count, or
    // -1 if it does not within the limit.
    int ticksUntilStage(uint32_t stage, int limit = 10000) {
        // Counting starts at 1 and the stage is read after each tick, so the result is the number
        // of ticks up to and including the one that changes stage. A stage already reached before
        // the first tick is not reported as 0.
        for (int n = 1; n <= limit; ++n) {
            envelope.tick();
            if (envelope.stage == stage) return n;
        }
        // -1 never equals the expected counts, so an envelope stuck in a stage fails the case
        // instead of hanging.
        return -1;
    }
    InstrumentRecord record;
    Envelope envelope;
};

// Each count includes the tick that enters the waited-for stage. The counts fit attack steps of
// 1/64 for attack 0.5 and 1/4096 for attack 0. Worked example for decay 1 with sustain 0.2: tick 1
// reaches 1, tick 2 steps to 0.5, and tick 3 goes below 0.2 and enters sustain. For release 1:
// ticks 2 and 3 give 0.5 and 0, and only tick 4 goes below 0 and finishes.
TEST(Envelope, TickCountsOfEachStage) {
    struct Case {
        const char* name;
        EnvelopeSetup setup;
        bool noteOffFirst;   // release before the first tick
        uint32_t stage;      // stage waited for
        int expectedTicks;
    };
    const Case cases[] = {
        {"attack 1 takes one block", {1.0f, 0.0f, 1.0f, 0.0f}, false, Envelope::decayStage, 1},
        {"attack 0.5 takes 64 blocks", {0.5f, 0.0f, 1.0f, 0.0f}, false, Envelope::decayStage, 64},
        {"attack 0 takes 4096 blocks", {0.0f, 0.0f, 1.0f, 0.0f}, false, Envelope::decayStage, 4096},
        {"decay 1 from 1 to sustain 0.2: steps of 0.5", {1.0f, 1.0f, 0.2f, 0.0f}, false, Envelope::sustainStage, 3},
        // Landing exactly on the sustain level is not yet below it.
        {"decay landing on sustain 0.5 stays one more tick", {1.0f, 1.0f, 0.5f, 0.0f}, false, Envelope::sustainStage,
         3},
        {"release landing on 0 is not finished yet", {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, true}, false,
         Envelope::finishedStage, 4},
        // Attack 1 reaches 1 in one tick, then release 0.77 needs 12 more.
        {"release 0.77 finishes at the 12th tick", {1.0f, 0.0f, 1.0f, 0.77f, 0.0f, true}, false,
         Envelope::finishedStage, 1 + 12},
        {"release 1 finishes at the 3rd tick", {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, true}, false, Envelope::finishedStage,
         1 + 3},
        {"timed gate 0.6 releases at the 28th tick", {0.6f, 0.0f, 1.0f, 0.0f, 0.0f, false, true}, false,
         Envelope::releaseStage, 28},
        {"note-off before the first tick: release after one attack step", {0.5f, 0.0f, 1.0f, 0.0f}, true,
         Envelope::releaseStage, 1},
        {"timed gate ignores a note-off", {0.6f, 0.0f, 1.0f, 0.0f, 0.0f, false, true}, true, Envelope::releaseStage,
         28},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh record and envelope, so no state carries over from the case
        // before.
        EnvelopeFixture f(c.setup);
        // A note-off before any tick must not skip the attack step of the first tick.
        if (c.noteOffFirst) f.envelope.release();
        EXPECT_EQ(f.ticksUntilStage(c.stage), c.expectedTicks) << c.name;
    }
}

TEST(Envelope, FastAttackThenDecayIsClampedBackToSustain) {
    // Record 0's amplitude envelope: attack 1, decay 0, sustain 1.
    EnvelopeFixture f({1.0f, 0.0f, 1.0f, 0.77f});
    f.envelope.tick();
    EXPECT_EQ(f.envelope.value, 1.0f);
    EXPECT_EQ(f.envelope.stage, Envelope::decayStage);
    // Attack 1 reaches 1 on the first tick. The decay tick with sustain 1 then enters sustain with
    // the value held at 1.
    f.envelope.tick();
    EXPECT_EQ(f.envelope.value, 1.0f);
    EXPECT_EQ(f.envelope.stage, Envelope::sustainStage);
}

TEST(Envelope, NoteOffDuringAttackKeepsThatTicksIncrease) {
    EnvelopeFixture f({0.5f, 0.0f, 1.0f, 1.0f});
    // Releasing before the first tick still lets that tick add the attack step of 1/64 before the
    // stage turns to release. Release 1 then steps by 0.5 from 1/64, which goes below 0, clamps to
    // 0 and finishes.
    f.envelope.release();
    f.envelope.tick();
    EXPECT_FLOAT_EQ(f.envelope.value, 1.0f / 64.0f);
    EXPECT_EQ(f.envelope.stage, Envelope::releaseStage);
    f.envelope.tick();  // release step 0.5 takes it below 0
    EXPECT_EQ(f.envelope.value, 0.0f);
    EXPECT_TRUE(f.envelope.finished());
}

TEST(Envelope, TimedGateHoldsFullLevelAndIgnoresNoteOff) {
    EnvelopeFixture f({0.6f, 0.0f, 1.0f, 1.0f, 0.0f, false, true});
    // About 1/27.86, so 28 attack steps are needed to pass 1. The gate holds attack for 27 ticks
    // and releases on the 28th.
    EXPECT_NEAR(f.envelope.attackStep, 0.0358968f, 1e-7f);
    for (int n = 1; n < 28; ++n) {
        // A note-off partway through the gate is ignored: stage and value must stay unchanged.
        if (n == 5) f.envelope.release();
        f.envelope.tick();
        EXPECT_EQ(f.envelope.value, 1.0f) << n;
        EXPECT_EQ(f.envelope.stage, Envelope::attackStage) << n;
    }
    f.envelope.tick();
    EXPECT_EQ(f.envelope.stage, Envelope::releaseStage);
    EXPECT_EQ(f.envelope.value, 1.0f);
    f.envelope.tick();
    // Release 1 takes half of full level on its first step: 1 becomes 0.5.
    EXPECT_EQ(f.envelope.value, 0.5f);
}

TEST(Envelope, ReleaseAfterAttackSkipsDecayAndSustain) {
    EnvelopeFixture f({0.9f, 0.5f, 0.9f, 0.5f, 0.0f, true});
    int ticks = 0;
    // The caps of 100 and 1000 ticks keep a broken envelope from looping forever. The final checks
    // then fail instead.
    while (f.envelope.stage == Envelope::attackStage && ticks < 100) {
        f.envelope.tick();
        ++ticks;
    }
    EXPECT_EQ(f.envelope.value, 1.0f);
    EXPECT_EQ(f.envelope.stage, Envelope::releaseStage);
    while (!f.envelope.finished() && ticks < 1000) {
        f.envelope.tick();
        ++ticks;
        EXPECT_NE(f.envelope.stage, Envelope::decayStage);
        EXPECT_NE(f.envelope.stage, Envelope::sustainStage);
    }
    EXPECT_TRUE(f.envelope.finished());
}

TEST(Envelope, RestartInReleaseResumesTheAttackFromTheCurrentValue) {
    EnvelopeFixture f({0.5f, 0.0f, 1.0f, 0.5f});
    f.envelope.release();
    f.envelope.tick();
    f.envelope.value = 0.3f;
    // restart keeps the current value 0.3, goes back to attack and clears released. The next tick
    // adds attack 0.5's step of 1/64.
    f.envelope.restart(velocity127);
    EXPECT_EQ(f.envelope.value, 0.3f);
    EXPECT_EQ(f.envelope.stage, Envelope::attackStage);
    EXPECT_FALSE(f.envelope.released);
    f.envelope.tick();
    EXPECT_FLOAT_EQ(f.envelope.value, 0.3f + 1.0f / 64.0f);
    EXPECT_EQ(f.envelope.stage, Envelope::attackStage);

    // start, unlike restart, begins from 0.
    f.envelope.start(velocity127);
    EXPECT_EQ(f.envelope.value, 0.0f);
}

TEST(Envelope, RestartLeavesFinishedStage) {
    EnvelopeFixture f({1.0f, 0.0f, 1.0f, 1.0f, 0.0f, true});
    EXPECT_EQ(f.ticksUntilStage(Envelope::finishedStage), 4);
    // restart also leaves the finished stage. Attack 1 takes the value back to 1 in one tick.
    f.envelope.restart(velocity127);
    f.envelope.tick();
    EXPECT_EQ(f.envelope.value, 1.0f);
    EXPECT_FALSE(f.envelope.finished());
}

TEST(Envelope, SustainAboveOneIsNotClamped) {
    EnvelopeFixture f({1.0f, 0.0f, 1.2f, 0.0f});
    f.envelope.tick();
    EXPECT_EQ(f.envelope.value, 1.0f);
    // The decay tick moves the value to the sustain level 1.2, above the attack peak of 1.
    f.envelope.tick();
    EXPECT_EQ(f.envelope.value, 1.2f);
    EXPECT_EQ(f.envelope.stage, Envelope::sustainStage);
}

TEST(Envelope, OutputIsVelocityGainTimesValue) {
    EnvelopeFixture f({1.0f, 0.0f, 1.0f, 0.0f, 1.0f});
    // Velocity 64 at sense 1 gives a gain of (64/127)^0.7. The output is that gain times the
    // envelope value of 1.
    f.envelope.start(64 * 0.007874016f);
    f.envelope.tick();
    EXPECT_EQ(f.envelope.output(), f.envelope.velocityGain * 1.0f);
    EXPECT_NEAR(f.envelope.output(), std::pow(64.0 / 127.0, 0.7), 2e-6);
}

TEST(Envelope, VelocityGain) {
    struct Case {
        int velocity;
        float sense;
        double expected;
    };
    // The expected gains follow pow(base, 0.7) with base = (v − 1) × sense + 1, and 0 where base ≤
    // 0. Example: velocity 63 at sense 2 gives 126/127 − 1 < 0, so the gain is 0. Velocity 1 at
    // sense 1 gives (1/127)^0.7 ≈ 0.0337.
    const Case cases[] = {
        {1, 1.0f, 0.0336773},
        {127, 0.0f, 1.0},
        {127, 0.45f, 1.0},
        {127, 1.0f, 1.0},
        {1, 0.0f, 1.0},
        {64, 0.45f, std::pow((64.0 / 127.0 - 1.0) * 0.45 + 1.0, 0.7)},
        {100, 1.0f, std::pow(100.0 / 127.0, 0.7)},
        // A sense above 1 can push the base to 0 or below: the gain is 0.
        {1, 2.0f, 0.0},
        {63, 2.0f, 0.0},
        {0, 1.0f, 0.0},
    };
    for (const Case& c : cases) {
        const float v = static_cast<float>(c.velocity) * 0.007874016f;
        EXPECT_NEAR(velocityGain(v, c.sense), c.expected, 2e-6) << c.velocity << " " << c.sense;
    }
    // At full velocity the gain must be exactly 1, not merely close. Otherwise every loud note
    // would be scaled slightly.
    EXPECT_EQ(velocityGain(velocity127, 1.0f), 1.0f);
}

}  // namespace
}  // namespace kettle
