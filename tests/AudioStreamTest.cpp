#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "player/AudioStream.h"

namespace kettle {
namespace {

constexpr uint32_t ringBytes = AudioStream::ringBytes;
constexpr uint32_t blockBytes = AudioStream::blockBytes;

// Renders blocks whose 256 values all hold the block's running number (1 for
// the first block ever rendered), and remembers every call's block count.
class CountingEngine final : public SongEngine {
public:
    bool build() override {
        ++builds;
        return buildResult;
    }
    void renderBlocks(int16_t* pcm, int32_t blocks) override {
        calls.push_back(blocks);
        for (int32_t b = 0; b < blocks; ++b) {
            ++blocksRendered;
            for (int k = 0; k < 256; ++k) pcm[b * 256 + k] = static_cast<int16_t>(blocksRendered);
        }
    }
    void destroy() override { ++destroys; }

    bool buildResult = true;
    int builds = 0;
    int destroys = 0;
    int32_t blocksRendered = 0;
    std::vector<int32_t> calls;
};

// A ring in plain memory whose play cursor the test sets by hand.
class FakeRing final : public SoundRing {
public:
    FakeRing() : memory(ringBytes, 0xAA) {}
    bool openDevice() override {
        ++opens;
        return openResult;
    }
    bool createRing(uint32_t bytes) override {
        ++creates;
        createdBytes = bytes;
        return createResult;
    }
    void closeDevice() override { ++closes; }
    bool lock(uint32_t offset, uint32_t bytes, RingRegions& regions) override {
        ++locks;
        lockOffset = offset;
        lockBytes = bytes;
        if (!lockResult) return false;
        regions = splitRingSpan(memory.data(), ringBytes, offset, bytes);
        lastRegions = regions;
        return true;
    }
    void unlock(const RingRegions&) override { ++unlocks; }
    void playLooping() override { ++plays; }
    void stop() override { ++stops; }
    uint32_t playCursor() override { return cursor; }

    // The 16-bit value at byte offset `at` of the ring.
    int16_t valueAt(uint32_t at) const {
        int16_t value;
        std::memcpy(&value, &memory[at], sizeof value);
        return value;
    }
    int deviceCalls() const { return opens + creates + closes + locks + unlocks + plays + stops; }

    std::vector<uint8_t> memory;
    uint32_t cursor = 0;
    bool openResult = true;
    bool createResult = true;
    bool lockResult = true;
    uint32_t createdBytes = 0;
    uint32_t lockOffset = 0;
    uint32_t lockBytes = 0;
    RingRegions lastRegions;
    std::atomic<int> opens{0}, creates{0}, closes{0}, locks{0}, unlocks{0}, plays{0}, stops{0};
};

// Thread services under the test's control. Without `threaded` the worker is
// never started and the test drives the stream's steps itself. With it, the
// worker is a real thread whose every wake waits until the test lets one
// wake interval pass.
class FakeHost final : public WorkerHost {
public:
    explicit FakeHost(bool threaded = false) : threaded(threaded) {}
    ~FakeHost() override {
        if (thread.joinable()) thread.join();
    }
    bool createWorker(Procedure procedure, void* argument) override {
        ++workerCreates;
        if (!workerResult) return false;
        this->procedure = procedure;
        this->argument = argument;
        return true;
    }
    bool createWakeEvent() override {
        ++eventCreates;
        return eventResult;
    }
    void resumeWorker() override {
        ++resumes;
        if (threaded) thread = std::thread([this] {
            procedure(argument);
            std::lock_guard<std::mutex> lock(mutex);
            workerEnded = true;
        });
    }
    void joinWorker() override {
        ++joins;
        if (thread.joinable()) thread.join();
    }
    void closeWorker() override { ++workerCloses; }
    void closeWakeEvent() override { ++eventCloses; }
    void waitForWake() override {
        std::unique_lock<std::mutex> lock(mutex);
        ++waits;
        changed.notify_all();
        changed.wait(lock, [this] { return ticks > 0; });
        --ticks;
    }
    void postProgress() override { ++posts; }

    // Lets one wake interval pass.
    void tick() {
        std::lock_guard<std::mutex> lock(mutex);
        ++ticks;
        changed.notify_all();
    }
    // Waits until the worker has started its n-th wait.
    void awaitWaits(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this, n] { return waits >= n; });
    }
    int hostCalls() const { return workerCreates + eventCreates + resumes + joins + workerCloses + eventCloses; }

    bool threaded;
    bool workerResult = true;
    bool eventResult = true;
    Procedure procedure = nullptr;
    void* argument = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    int ticks = 0;
    int waits = 0;
    bool workerEnded = false;
    std::atomic<int> workerCreates{0}, eventCreates{0}, resumes{0}, joins{0}, workerCloses{0}, eventCloses{0}, posts{0};
};

struct Player {
    explicit Player(bool threaded = false) : host(threaded) {}
    CountingEngine engine;
    FakeRing ring;
    FakeHost host;
    // Heap-allocated: the stream carries a ring's worth of staging.
    std::unique_ptr<AudioStream> stream = std::make_unique<AudioStream>(engine, ring, host);
};

TEST(AudioStreamTest, StartOpensTheDeviceCreatesTheRingAndASuspendedWorker) {
    Player player;
    ASSERT_TRUE(player.stream->startAudio());
    EXPECT_EQ(player.engine.builds, 1);
    EXPECT_EQ(player.ring.opens, 1);
    EXPECT_EQ(player.ring.createdBytes, 352256u);
    EXPECT_EQ(player.host.workerCreates, 1);
    EXPECT_EQ(player.host.eventCreates, 1);
    EXPECT_EQ(player.host.resumes, 0);
    EXPECT_TRUE(player.engine.calls.empty());
    player.stream->resumeAudio();
    EXPECT_EQ(player.host.resumes, 1);
    EXPECT_TRUE(player.stream->running.load());
}

TEST(AudioStreamTest, FirstFillRendersTheWholeRingInOneCallAndStartsPlayback) {
    Player player;
    ASSERT_TRUE(player.stream->startAudio());
    player.stream->resumeAudio();
    player.stream->initialFill();
    EXPECT_EQ(player.engine.calls, std::vector<int32_t>{688});
    EXPECT_EQ(player.stream->writePosition, 0u);
    EXPECT_EQ(player.ring.lockOffset, 0u);
    EXPECT_EQ(player.ring.lockBytes, 352256u);
    EXPECT_EQ(player.ring.unlocks, 1);
    EXPECT_EQ(player.ring.plays, 1);
    // Block b of the render lands at byte b * 512 of the ring.
    for (uint32_t block = 0; block < 688; ++block) {
        ASSERT_EQ(player.ring.valueAt(block * blockBytes), static_cast<int16_t>(block + 1)) << block;
        ASSERT_EQ(player.ring.valueAt(block * blockBytes + 510), static_cast<int16_t>(block + 1)) << block;
    }
}

// One pass after the first fill, from a given write position and play cursor.
struct PassCase {
    const char* name;
    uint32_t writePosition;
    uint32_t cursor;
    int32_t blocks;             // rendered by the pass; 0 means no lock and no render
    uint32_t firstBytes;        // the lock's first region
    uint32_t secondBytes;       // the lock's wrapped region
    uint32_t newWritePosition;
};

TEST(AudioStreamTest, PassRefillsWholeBlocksUpToThePlayCursor) {
    const PassCase cases[] = {
        {"less than a block free", 0, 511, 0, 0, 0, 0},
        {"nothing free", 1024, 1024, 0, 0, 0, 1024},
        {"a steady quarter second", 0, 44100, 86, 44100, 0, 44032},
        {"span wraps past the end", 351744, 44032, 87, 512, 44032, 44032},
        {"all but one block free", 1024, 512, 687, 351232, 512, 512},
        {"exactly one block", 351744, 0, 1, 512, 0, 0},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        Player player;
        ASSERT_TRUE(player.stream->startAudio());
        player.stream->resumeAudio();
        player.stream->initialFill();
        const std::vector<uint8_t> before = player.ring.memory;
        const int locksBefore = player.ring.locks;
        player.stream->writePosition = c.writePosition;
        player.ring.cursor = c.cursor;
        player.stream->pass();

        EXPECT_EQ(player.host.posts, 1);
        EXPECT_EQ(player.stream->writePosition, c.newWritePosition);
        if (c.blocks == 0) {
            EXPECT_EQ(player.ring.locks, locksBefore);
            EXPECT_EQ(player.engine.calls.size(), 1u);
            EXPECT_EQ(player.ring.memory, before);
            continue;
        }
        ASSERT_EQ(player.engine.calls.size(), 2u);
        EXPECT_EQ(player.engine.calls[1], c.blocks);
        EXPECT_EQ(player.ring.lockOffset, c.writePosition);
        EXPECT_EQ(player.ring.lastRegions.firstBytes, c.firstBytes);
        EXPECT_EQ(player.ring.lastRegions.secondBytes, c.secondBytes);
        EXPECT_EQ(player.ring.lastRegions.first, player.ring.memory.data() + c.writePosition);
        if (c.secondBytes > 0) {
            EXPECT_EQ(player.ring.lastRegions.second, player.ring.memory.data());
        }

        // The new blocks follow the write position around the ring; the
        // locked bytes past the last whole block get the staging contents
        // left from the first fill; everything else is untouched.
        const uint32_t locked = c.firstBytes + c.secondBytes;
        for (uint32_t i = 0; i < ringBytes; i += 2) {
            const uint32_t at = (c.writePosition + i) % ringBytes;
            int16_t expected;
            if (i < static_cast<uint32_t>(c.blocks) * blockBytes) {
                expected = static_cast<int16_t>(689 + i / blockBytes);
            } else if (i < locked) {
                expected = static_cast<int16_t>(1 + i / blockBytes);
            } else {
                std::memcpy(&expected, &before[at], sizeof expected);
            }
            ASSERT_EQ(player.ring.valueAt(at), expected) << "ring byte " << at;
        }
    }
}

TEST(AudioStreamTest, FailedLockWritesNothingAndKeepsTheWritePosition) {
    Player player;
    ASSERT_TRUE(player.stream->startAudio());
    player.stream->resumeAudio();
    player.stream->initialFill();
    const std::vector<uint8_t> before = player.ring.memory;
    player.ring.lockResult = false;
    player.stream->writePosition = 4096;
    player.ring.cursor = 50000;
    player.stream->pass();
    EXPECT_EQ(player.stream->writePosition, 4096u);
    EXPECT_EQ(player.engine.calls.size(), 1u);
    EXPECT_EQ(player.ring.memory, before);
    EXPECT_EQ(player.host.posts, 1);
}

TEST(AudioStreamTest, WithoutAnEngineTheRingIsFilledWithSilence) {
    Player player;
    player.engine.buildResult = false;
    ASSERT_TRUE(player.stream->startAudio());
    player.stream->resumeAudio();
    player.stream->initialFill();
    EXPECT_TRUE(player.engine.calls.empty());
    EXPECT_EQ(player.stream->writePosition, 0u);
    EXPECT_EQ(player.ring.memory, std::vector<uint8_t>(ringBytes, 0));
    player.stream->stopAudio();
    player.stream->shutdownAudio();
    EXPECT_EQ(player.engine.destroys, 0);
}

TEST(AudioStreamTest, StopThenShutdownEndsTheWorkerWithinOneWakeAndOneFill) {
    Player player(true);
    ASSERT_TRUE(player.stream->startAudio());
    player.stream->resumeAudio();
    player.host.awaitWaits(1);  // the first fill is done, the worker sleeps
    player.ring.cursor = 44100;
    player.host.tick();
    player.host.awaitWaits(2);  // one pass later
    ASSERT_EQ(player.engine.calls, (std::vector<int32_t>{688, 86}));

    player.stream->stopAudio();
    EXPECT_FALSE(player.stream->running.load());
    EXPECT_EQ(player.ring.stops, 1);  // playback halts at once
    player.ring.cursor = 88200;
    player.host.tick();  // the wake interval the worker is sleeping in ends
    player.stream->shutdownAudio();

    EXPECT_TRUE(player.host.workerEnded);
    EXPECT_EQ(player.host.waits, 2);                     // no further wait
    EXPECT_LE(player.engine.calls.size(), 3u);           // at most one more fill
    EXPECT_EQ(player.host.joins, 1);
    EXPECT_EQ(player.ring.closes, 1);
    EXPECT_EQ(player.host.workerCloses, 1);
    EXPECT_EQ(player.host.eventCloses, 1);
    EXPECT_EQ(player.engine.destroys, 1);
}

TEST(AudioStreamTest, StopAfterStopDoesNothing) {
    Player player;
    ASSERT_TRUE(player.stream->startAudio());
    player.stream->resumeAudio();
    player.stream->stopAudio();
    player.stream->stopAudio();
    EXPECT_EQ(player.ring.stops, 1);
    player.stream->shutdownAudio();
    EXPECT_EQ(player.ring.stops, 2);  // shutdown stops the ring once more before releasing it
}

// A sound side that cannot be set up at a given step.
struct FailedStartCase {
    const char* name;
    bool openFails, ringFails, workerFails, eventFails;
    int deviceCloses;  // the device is released when it had been opened
    int workerCloses;  // the worker's handle is released when it existed
};

TEST(AudioStreamTest, FailedStartLeavesASilentPlayerThatStillDestroysTheEngine) {
    const FailedStartCase cases[] = {
        {"no device", true, false, false, false, 0, 0},
        {"no ring", false, true, false, false, 1, 0},
        {"no worker", false, false, true, false, 1, 0},
        {"no wake event", false, false, false, true, 1, 1},
    };
    for (const FailedStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        Player player;
        player.ring.openResult = !c.openFails;
        player.ring.createResult = !c.ringFails;
        player.host.workerResult = !c.workerFails;
        player.host.eventResult = !c.eventFails;
        EXPECT_FALSE(player.stream->startAudio());
        EXPECT_EQ(player.engine.builds, 1);
        EXPECT_EQ(player.ring.closes, c.deviceCloses);
        EXPECT_EQ(player.host.workerCloses, c.workerCloses);

        const int deviceCalls = player.ring.deviceCalls();
        const int hostCalls = player.host.hostCalls();
        player.stream->resumeAudio();
        player.stream->stopAudio();
        player.stream->shutdownAudio();
        EXPECT_EQ(player.ring.deviceCalls(), deviceCalls);
        EXPECT_EQ(player.host.hostCalls(), hostCalls);
        EXPECT_TRUE(player.engine.calls.empty());
        EXPECT_EQ(player.engine.destroys, 1);
    }
}

}  // namespace
}  // namespace kettle
