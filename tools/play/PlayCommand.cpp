// kettle-tool play: the song through the default sound device, with the
// player's own streaming code, from a terminal.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "dsp/Constants.h"
#include "player/AudioStream.h"
#include "player/sdl/SdlSoundRing.h"
#include "player/sdl/SdlWorkerHost.h"
#include "tools/ChannelSelection.h"
#include "tools/Commands.h"
#include "tools/CommonInputs.h"
#include "tools/RenderJob.h"
#include "tools/SongPosition.h"
#include "tools/play/KeptOpenRing.h"
#include "tools/play/PlayEngine.h"
#include "tools/Audition.h"
#include "tools/play/PlayHelp.h"
#include "tools/play/TerminalKeys.h"

namespace kettle::tool {

namespace {

const CommandSyntax syntax{
    .usage = "kettle-tool play [--song FILE] [--samples FILE] [--data-dir DIR] [--from POS] [--to POS] [--loop] "
             "[--solo LIST] [--mute LIST] [--instrument NAME [--notes TEXT]] [--watch]",
    .help = playHelp,
    .options = {"song", "samples", "data-dir", "from", "to", "solo", "mute", "instrument", "notes"},
    .flags = {"loop", "watch", "allow-outside-samples"}};

std::atomic<bool> quitRequested{false};

extern "C" void requestQuit(int) { quitRequested.store(true); }

// What plays: the song, its range and its channels, worked out again from
// the options whenever a new version of the source is loaded.
struct Plan {
    LoadedSong loaded;
    PlayEngine::Range range;
    uint16_t heard = 0xFFFF;
    bool untilSongEnd = false;  // range.end is the latest end until settleEnd
};

// Without --to the song plays until its sound has died away, as a render of
// it ends; finding that renders the song.
void settleEnd(Plan& plan) {
    if (!plan.untilSongEnd) return;
    plan.range.end = std::max(plan.range.first + 1, songEndBlock(plan.loaded.song, plan.loaded.samples));
    plan.untilSongEnd = false;
}

bool makePlan(const Options& options, Plan& plan) {
    if (!loadInputs(options, plan.loaded)) return false;
    if (const auto instrument = options.get("instrument")) {
        if (!auditionInstrument(*instrument, options.get("notes").value_or(defaultAuditionNotes), plan.loaded)) {
            return false;
        }
    } else if (options.has("notes")) {
        usageError("--notes plays a phrase on the instrument --instrument names", syntax.usage);
        return false;
    }
    const SourceInfo* source = plan.loaded.source ? &*plan.loaded.source : nullptr;
    std::string problem;
    plan.range.loop = options.has("loop");
    const auto heard = heardChannels(options.get("solo"), options.get("mute"), source, problem);
    if (!heard || !parseSection(options.get("from"), options.get("to"), source,
                                latestSongEndBlock(plan.loaded.song.layout), plan.range.first, plan.range.end,
                                problem)) {
        usageError(problem, syntax.usage);
        return false;
    }
    plan.untilSongEnd = !options.has("to");
    plan.heard = *heard;
    for (const std::string& warning : selectionWarnings(*heard, options.has("solo"), plan.loaded.song.layout)) {
        std::cerr << "kettle-tool: warning: " << warning << "\n";
    }
    return true;
}

// One run of the audio stream, from a block of the song on. Pausing, and
// taking up a new version of the source, end one and start another.
class Session {
public:
    Session(const Plan& plan, int64_t startBlock, KeptOpenRing& ring, Uint32 progressEvent)
        : engine(plan.loaded.song, plan.loaded.samples, plan.heard, plan.range, startBlock),
          ring(ring),
          host(progressEvent),
          stream(std::make_unique<AudioStream>(engine, ring, host)) {}
    ~Session() {
        stream->stopAudio();
        stream->shutdownAudio();
    }

    bool start() {
        if (!stream->startAudio()) return false;
        stream->resumeAudio();
        return true;
    }

    // Counts the bytes played since the start by following the play cursor,
    // which moves less than a ring's length between two calls.
    void follow() {
        const uint32_t cursor = ring.playCursor();
        played += (cursor - lastCursor + AudioStream::ringBytes) % AudioStream::ringBytes;
        lastCursor = cursor;
    }
    int64_t blocksHeard() const { return static_cast<int64_t>(played / AudioStream::blockBytes); }
    int64_t songBlock() const { return engine.songBlockOf(blocksHeard()); }
    bool finished() const { return engine.finished(); }
    // The loudest value heard in the last `blocks` blocks (each of them
    // rendered, so its slot still holds it).
    uint16_t recentPeak(int64_t blocks) const {
        uint16_t peak = 0;
        const int64_t heard = blocksHeard();
        for (int64_t b = std::max<int64_t>(0, heard - blocks); b < heard; ++b) {
            peak = std::max(peak, engine.peakInSlot(static_cast<int>(b % PlayEngine::slotCount)));
        }
        return peak;
    }
    void setAttenuated(bool on) { engine.setAttenuated(on); }
    bool isAttenuated() const { return engine.isAttenuated(); }
    // Clamped values in the blocks heard since the previous call.
    uint64_t newClamps() {
        uint64_t count = 0;
        for (; counted < blocksHeard(); ++counted) count += engine.clampsInSlot(static_cast<int>(counted % PlayEngine::slotCount));
        return count;
    }

private:
    PlayEngine engine;
    KeptOpenRing& ring;
    SdlWorkerHost host;
    std::unique_ptr<AudioStream> stream;
    uint32_t lastCursor = 0;
    uint64_t played = 0;
    int64_t counted = 0;
};

std::string clock(double seconds) {
    char text[32];
    const int minutes = static_cast<int>(seconds / 60);
    std::snprintf(text, sizeof text, "%d:%04.1f", minutes, seconds - 60.0 * minutes);
    return text;
}

// When the source was last written, to notice a save.
struct Stamp {
    timespec modified{};
    off_t size = -1;
    bool operator!=(const Stamp& other) const {
        return modified.tv_sec != other.modified.tv_sec || modified.tv_nsec != other.modified.tv_nsec ||
               size != other.size;
    }
};

Stamp stampOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    return Stamp{info.st_mtim, info.st_size};
}

class StatusLine {
public:
    StatusLine() : terminal(isatty(STDOUT_FILENO) != 0) {}
    ~StatusLine() { clear(); }

    void show(const std::string& text) {
        const auto now = std::chrono::steady_clock::now();
        if (terminal) {
            std::cout << "\r" << text << "\033[K" << std::flush;
            shown = true;
        } else if (now - lastPlain >= std::chrono::seconds(1)) {
            std::cout << text << std::endl;
            lastPlain = now;
        }
    }
    // A line that stays, such as a reload or an error.
    void event(const std::string& text) {
        clear();
        std::cout << text << std::endl;
    }
    void clear() {
        if (terminal && shown) std::cout << "\r\033[K" << std::flush;
        shown = false;
    }

private:
    bool terminal;
    bool shown = false;
    std::chrono::steady_clock::time_point lastPlain{};
};

}  // namespace

namespace {

// The channels heard: those the options chose, only the soloed ones among
// them when any are, without the muted ones.
uint16_t heardFromKeys(uint16_t chosen, uint16_t soloed, uint16_t muted) {
    return static_cast<uint16_t>((soloed != 0 ? chosen & soloed : chosen) & ~muted);
}

std::string keyStatus(uint16_t soloed, uint16_t muted) {
    auto list = [](uint16_t channels) {
        std::string text;
        for (int c = 0; c < 16; ++c) {
            if ((channels & (1u << c)) != 0) text += (text.empty() ? "" : ",") + std::to_string(c);
        }
        return text.empty() ? std::string("none") : text;
    };
    return "solo " + list(soloed) + ", mute " + list(muted) + "  (0-9: solo a channel, m: mute it)";
}

// A block one bar on or back (through the source's bars; two seconds for an
// image), kept inside the range that plays.
int64_t movedBy(int64_t block, int bars, const Plan& plan) {
    std::string error;
    std::optional<int64_t> target;
    if (plan.loaded.source) {
        const std::string at = barBeatAt(block, *plan.loaded.source);
        const int64_t bar = std::strtoll(at.c_str(), nullptr, 10);
        target = parsePosition(std::to_string(std::max<int64_t>(1, bar + bars)), &*plan.loaded.source, error);
    } else {
        target = parsePosition(std::to_string(std::max(0.0, secondsAt(block) + 2.0 * bars)) + "s", nullptr, error);
    }
    if (!target) return block;
    return std::clamp(*target, plan.range.first, std::max(plan.range.first, plan.range.end - 1));
}

}  // namespace

int playCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    auto plan = std::make_unique<Plan>();
    if (!makePlan(options, *plan)) return exitBadInput;
    if (options.has("watch") && !plan->loaded.source) {
        return usageError("--watch follows a song source; --song names an image or nothing", syntax.usage);
    }

    std::signal(SIGINT, requestQuit);
    std::signal(SIGTERM, requestQuit);
    SDL_SetMainReady();
    SdlSoundRing::prepareSdl();
    if (SDL_Init(SDL_INIT_EVENTS) != 0) {
        std::cerr << "kettle-tool: cannot start SDL: " << SDL_GetError() << "\n";
        return exitFailure;
    }
    const Uint32 progressEvent = SDL_RegisterEvents(1);
    settleEnd(*plan);
    SdlSoundRing device(false);
    KeptOpenRing ring(device);
    auto session = std::make_unique<Session>(*plan, plan->range.first, ring, progressEvent);
    // The device opens once the first sound is ready, on the stream's worker;
    // whenever it fails, play says so and stops.
    auto noDevice = [&]() {
        const std::string reason = device.outputFailed() ? device.failure() : std::string(SDL_GetError());
        std::cerr << "kettle-tool: cannot play: no sound device could be opened" << (reason.empty() ? "" : ": ")
                  << reason << "\n";
        session.reset();
        ring.close();
        SDL_Quit();
        return exitFailure;
    };
    if (!session->start()) return noDevice();

    TerminalKeys keys;
    StatusLine status;
    // The channels the options chose, and the keys' solos and mutes on top.
    const uint16_t chosenHeard = plan->heard;
    uint16_t soloed = 0;
    uint16_t muted = 0;
    int selected = -1;
    const std::string sourcePath = plan->loaded.source ? plan->loaded.source->path : std::string();
    Stamp stamp = options.has("watch") ? stampOf(sourcePath) : Stamp{};
    Stamp failedStamp;
    // A save is compiled beside the playing, so that keys and Ctrl-C act at
    // once however long a large source takes.
    struct PendingBuild {
        std::thread thread;
        std::atomic<bool> done{false};
        std::unique_ptr<Plan> plan = std::make_unique<Plan>();
        bool ok = false;
        Stamp stamp;
    };
    std::unique_ptr<PendingBuild> building;
    bool paused = false;
    int64_t pausedAt = 0;
    uint64_t clamps = 0;
    auto lastWatch = std::chrono::steady_clock::now();
    // A version that clips hard (a mistyped level, say) is played quieter
    // (the engine notices as it renders) until a saved version no longer
    // clips.
    bool attenuated = false;
    bool reloadedSinceAttenuated = false;
    uint64_t clampsThisSecond = 0;
    auto secondStart = std::chrono::steady_clock::now();

    while (!quitRequested.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (device.outputFailed()) {
            status.clear();
            const int code = noDevice();
            if (building && !building->done.load(std::memory_order_acquire)) {
                std::cerr.flush();
                std::_Exit(code);
            }
            if (building) building->thread.join();
            return code;
        }
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // the worker's progress needs no answer
        const int key = keys.poll();
        if (key == 'q' || key == 'Q') break;
        // The arrows move a bar (two seconds in an image), the digits toggle
        // a channel's solo, m its mute: the song plays on from the new place
        // or with the new channels.
        if (key == TerminalKeys::left || key == TerminalKeys::right || (key >= '0' && key <= '9') || key == 'm' ||
            key == 'M') {
            int64_t at = pausedAt;
            if (!paused) {
                session->follow();
                at = session->songBlock();
            }
            if (key == TerminalKeys::left || key == TerminalKeys::right) {
                at = movedBy(at, key == TerminalKeys::right ? 1 : -1, *plan);
            } else if (key >= '0' && key <= '9') {
                selected = key - '0';
                soloed ^= static_cast<uint16_t>(1u << selected);
            } else if (selected >= 0) {
                muted ^= static_cast<uint16_t>(1u << selected);
            }
            plan->heard = heardFromKeys(chosenHeard, soloed, muted);
            status.event(keyStatus(soloed, muted));
            if (paused) {
                pausedAt = at;
            } else {
                // The old stream lets go of the ring before the new one counts on it.
                session.reset();
                session = std::make_unique<Session>(*plan, at, ring, progressEvent);
                session->setAttenuated(attenuated);
                if (!session->start()) break;
            }
        }
        if (key == ' ') {
            if (!paused) {
                session->follow();
                pausedAt = session->songBlock();
                session.reset();
                paused = true;
            } else {
                session = std::make_unique<Session>(*plan, pausedAt, ring, progressEvent);
                session->setAttenuated(attenuated);
                if (!session->start()) break;
                paused = false;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (options.has("watch") && !building && now - lastWatch >= std::chrono::milliseconds(200)) {
            lastWatch = now;
            const Stamp current = stampOf(sourcePath);
            if (current != stamp && current != failedStamp) {
                // The compiler's warnings go on lines of their own: the
                // status line is cleared and waits while it runs.
                status.clear();
                building = std::make_unique<PendingBuild>();
                building->stamp = current;
                PendingBuild* build = building.get();
                build->thread = std::thread([build, &options] {
                    build->ok = makePlan(options, *build->plan);
                    build->done.store(true, std::memory_order_release);
                });
            }
        }
        if (building && building->done.load(std::memory_order_acquire)) {
            building->thread.join();
            const std::unique_ptr<PendingBuild> finished = std::move(building);
            if (!finished->ok) {
                failedStamp = finished->stamp;
                status.event("kettle-tool: " + sourcePath + " does not build; the last good version keeps playing");
            } else {
                stamp = finished->stamp;
                int64_t at = pausedAt;
                if (!paused) {
                    session->follow();
                    at = session->songBlock();
                    session.reset();
                }
                plan = std::move(finished->plan);
                settleEnd(*plan);
                plan->heard = heardFromKeys(plan->heard, soloed, muted);
                if (at >= plan->range.end) at = plan->range.first;
                status.event("reloaded " + sourcePath + " at " + clock(secondsAt(at)) + " (block " +
                             std::to_string(at) + ")");
                reloadedSinceAttenuated = attenuated;
                clampsThisSecond = 0;
                secondStart = now;
                if (paused) {
                    pausedAt = at;
                } else {
                    session = std::make_unique<Session>(*plan, at, ring, progressEvent);
                    session->setAttenuated(attenuated);
                    if (!session->start()) break;
                }
            }
        }
        if (paused) {
            if (!building) status.show("paused at " + clock(secondsAt(pausedAt)) + "  (space: play, q: quit)");
            continue;
        }
        session->follow();
        const uint64_t heardClamps = session->newClamps();
        clamps += heardClamps;
        clampsThisSecond += heardClamps;
        if (!attenuated && session->isAttenuated()) {
            attenuated = true;
            reloadedSinceAttenuated = false;
            status.event("kettle-tool: this version clips hard (more than " +
                         std::to_string(PlayEngine::heavyClamps) + " values clamped in a second); it plays " +
                         std::to_string(PlayEngine::attenuationDb) + " dB quieter until a saved version stops clipping");
        }
        if (now - secondStart >= std::chrono::seconds(1)) {
            if (attenuated && reloadedSinceAttenuated && clampsThisSecond == 0) {
                attenuated = false;
                session->setAttenuated(false);
                status.event("kettle-tool: this version does not clip; back to full level");
            }
            clampsThisSecond = 0;
            secondStart = now;
        }
        const int64_t block = session->songBlock();
        if (session->finished() && block >= plan->range.end) break;
        // The loudest of the last half second heard.
        const uint16_t peak = session->recentPeak(sampleRateHz / 2 / blockFrames);
        char level[32];
        if (peak == 0) {
            std::snprintf(level, sizeof level, "  -inf dBFS");
        } else {
            std::snprintf(level, sizeof level, "%6.1f dBFS", 20.0 * std::log10(peak / 32767.0));
        }
        std::string line;
        if (plan->loaded.source) line += "bar " + barBeatAt(block, *plan->loaded.source) + "  ";
        line += clock(secondsAt(block)) + " / " + clock(secondsAt(plan->range.end)) + "  peak " + level +
                "  clamped " + std::to_string(clamps) + (attenuated ? "  (-" + std::to_string(PlayEngine::attenuationDb) + " dB)" : std::string());
        if (!building) status.show(line);
    }
    status.clear();
    session.reset();
    ring.close();
    SDL_Quit();
    if (building && !building->done.load(std::memory_order_acquire)) {
        // A quit while a save is still being compiled does not wait for it:
        // the compile holds nothing that needs closing.
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(exitSuccess);
    }
    if (building) building->thread.join();
    return exitSuccess;
}

}  // namespace kettle::tool
