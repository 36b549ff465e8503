#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "dsp/Constants.h"
#include "dsp/FloatMode.h"
#include "engine/Synth.h"
#include "tools/Commands.h"
#include "tools/CommonInputs.h"
#include "tools/cli/OutputFile.h"
#include "tools/cli/AudioWriter.h"

namespace kettle::tool {

namespace {

const char* const usage =
    "kettle-tool render [--song FILE] [--samples FILE] [--blocks N | --seconds S] "
    "[--format wav|flac|ogg|opus|mp3|raw|f32] -o OUT|-";
const CommandSyntax syntax{.usage = usage,
                           .options = {"song", "samples", "blocks", "seconds", "format", "o"},
                           .required = {{"o", "-o OUT is required"}}};

// The longest render accepted: its bytes as f32 (the largest format) must
// fit a signed 64-bit count. Free space is checked separately.
constexpr int64_t maxBlocks = INT64_MAX / (blockFloats * 4);

// Blocks rendered when no length is given: up to the block of the last event,
// then five seconds of tail, in whole blocks.
int64_t defaultBlockCount(const SongLayout& layout) {
    const int64_t tailBlocks = (5 * sampleRateHz + blockFrames - 1) / blockFrames;
    const int64_t lastTick = layout.lastEventTick();
    const int64_t lastBlock = lastTick < 0 ? 0 : lastTick / ticksPerBlock;
    return lastBlock + tailBlocks;
}

bool parseCount(const std::string& text, int64_t& count) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < 0 || value > maxBlocks) return false;
    count = value;
    return true;
}

bool parseSeconds(const std::string& text, int64_t& blocks) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(seconds >= 0.0) || seconds > 1e7) return false;
    blocks = static_cast<int64_t>(std::ceil(seconds * sampleRateHz / blockFrames));
    return true;
}

class ProgressBar {
public:
    explicit ProgressBar(int64_t total) : totalBlocks(total), enabled(isatty(STDERR_FILENO) != 0) {}
    void update(int64_t done) {
        if (!enabled || totalBlocks == 0) return;
        const int percent = static_cast<int>(done * 100 / totalBlocks);
        if (percent == lastPercent) return;
        lastPercent = percent;
        const int filled = percent * 40 / 100;
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(40 - filled), ' ') << "] " << percent << "%" << std::flush;
    }
    void finish() {
        if (enabled && lastPercent >= 0) std::cerr << "\n";
    }

private:
    int64_t totalBlocks;
    bool enabled;
    int lastPercent = -1;
};

}  // namespace

int renderCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    const auto outPath = options.get("o");
    if (options.has("blocks") && options.has("seconds")) return usageError("give --blocks or --seconds, not both", usage);
    std::string problem;
    const auto format = chooseFormat(options.get("format"), *outPath, problem);
    if (!format) return usageError(problem, usage);
    SongInput song;
    SampleInput samples;
    if (!loadInputs(options, song, samples)) return exitBadInput;

    int64_t blockCount = defaultBlockCount(song.layout);
    if (const auto text = options.get("blocks")) {
        if (!parseCount(*text, blockCount)) {
            return usageError("--blocks needs a whole number of blocks, at most " + std::to_string(maxBlocks), usage);
        }
    } else if (const auto seconds = options.get("seconds")) {
        if (!parseSeconds(*seconds, blockCount)) return usageError("--seconds needs a number of seconds from 0 to 10000000", usage);
    }
    const uint64_t frames = static_cast<uint64_t>(blockCount) * blockFrames;

    std::vector<std::string> inputs;
    for (const std::string* path : {&song.path, &samples.path}) {
        if (!path->empty() && path->front() != '(') inputs.push_back(*path);
    }
    OutputFile out(*outPath);
    if (!out.prepare(inputs)) {
        std::cerr << "kettle-tool: " << out.error() << "\n";
        return out.exitCode();
    }
    if (const auto needed = exactDataBytes(*format, frames)) {
        if (const auto available = out.availableBytes(); available && *needed > *available) {
            std::cerr << "kettle-tool: " << *outPath << ": the render needs " << *needed << " bytes and its file system has "
                      << *available << " free; nothing was written\n";
            return exitFailure;
        }
    }

    enableFlushToZero();
    Synth* synth = Synth::create(song.bytes.data(), samples.bytes.empty() ? nullptr : samples.bytes.data());
    if (synth == nullptr) {
        std::cerr << "kettle-tool: not enough memory to build the engine\n";
        return exitFailure;
    }
    bool ok = out.open();
    std::unique_ptr<AudioWriter> writer;
    if (ok) {
        writer = openAudioWriter(*format, out, frames, problem);
        if (writer == nullptr) {
            destroySynth(synth);
            std::cerr << "kettle-tool: " << *outPath << ": " << problem << "\n";
            out.abandon();
            return out.kind() == OutputFile::Kind::regularFile ? exitFailure : exitBadInput;
        }
    } else {
        problem = out.error();
    }
    constexpr int chunkBlocks = 256;
    std::vector<int16_t> pcm(static_cast<std::size_t>(chunkBlocks) * blockFloats);
    std::vector<float> master(static_cast<std::size_t>(chunkBlocks) * blockFloats);
    ProgressBar progress(blockCount);
    for (int64_t done = 0; ok && done < blockCount;) {
        const int count = static_cast<int>(std::min<int64_t>(chunkBlocks, blockCount - done));
        synth->renderBlocks(pcm.data(), count, writer->wantsMaster() ? master.data() : nullptr);
        ok = writer->write(pcm.data(), master.data(), count);
        if (!ok) problem = *outPath + ": " + writer->error();
        done += count;
        progress.update(done);
    }
    progress.finish();
    destroySynth(synth);
    if (ok) {
        ok = writer->finish();
        if (!ok) problem = *outPath + ": " + writer->error();
    }
    writer.reset();
    if (ok) {
        ok = out.commit();
        if (!ok) problem = out.error();
    }
    if (!ok) {
        std::cerr << "kettle-tool: " << problem << "\n";
        out.abandon();
        return exitFailure;
    }
    return exitSuccess;
}

}  // namespace kettle::tool
