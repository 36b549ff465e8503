#include <unistd.h>

#include <algorithm>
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
#include "tools/cli/WavHeader.h"

namespace kettle::tool {

namespace {

const char* const usage =
    "kettle-tool render [--song FILE] [--samples FILE] [--blocks N | --seconds S] [--format wav|raw|f32] -o OUT";
const CommandSyntax syntax{.usage = usage,
                           .options = {"song", "samples", "blocks", "seconds", "format", "o"},
                           .required = {{"o", "-o OUT is required"}}};

enum class Format { wav, raw, f32 };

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
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < 0) return false;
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

void appendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

int renderCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    const auto outPath = options.get("o");
    if (options.has("blocks") && options.has("seconds")) return usageError("give --blocks or --seconds, not both", usage);
    Format format = Format::wav;
    if (const auto name = options.get("format")) {
        if (*name == "wav") format = Format::wav;
        else if (*name == "raw") format = Format::raw;
        else if (*name == "f32") format = Format::f32;
        else return usageError("unknown format '" + *name + "' (wav, raw or f32)", usage);
    }
    SongInput song;
    SampleInput samples;
    if (!loadInputs(options, song, samples)) return exitBadInput;

    int64_t blockCount = defaultBlockCount(song.layout);
    if (const auto text = options.get("blocks")) {
        if (!parseCount(*text, blockCount)) return usageError("--blocks needs a whole number of blocks", usage);
    } else if (const auto seconds = options.get("seconds")) {
        if (!parseSeconds(*seconds, blockCount)) return usageError("--seconds needs a non-negative number", usage);
    }
    const uint64_t pcmBytes = static_cast<uint64_t>(blockCount) * blockFloats * 2;
    if (format == Format::wav && pcmBytes > 0xFFFFFFFFull - 36) {
        return usageError("the render is too long for a WAV file; use --format raw", usage);
    }

    enableFlushToZero();
    Synth* synth = Synth::create(song.bytes.data(), samples.bytes.empty() ? nullptr : samples.bytes.data());
    if (synth == nullptr) {
        std::cerr << "kettle-tool: not enough memory to build the engine\n";
        return exitFailure;
    }

    OutputFile out(*outPath);
    bool ok = out.open();
    if (ok && format == Format::wav) {
        const auto header = wavHeader(static_cast<uint32_t>(pcmBytes));
        ok = out.write(header.data(), header.size());
    }
    constexpr int chunkBlocks = 256;
    std::vector<int16_t> pcm(static_cast<std::size_t>(chunkBlocks) * blockFloats);
    std::vector<float> master(static_cast<std::size_t>(chunkBlocks) * blockFloats);
    std::vector<uint8_t> bytes;
    ProgressBar progress(blockCount);
    for (int64_t done = 0; ok && done < blockCount;) {
        const int count = static_cast<int>(std::min<int64_t>(chunkBlocks, blockCount - done));
        synth->renderBlocks(pcm.data(), count, format == Format::f32 ? master.data() : nullptr);
        bytes.clear();
        const std::size_t values = static_cast<std::size_t>(count) * blockFloats;
        if (format == Format::f32) {
            for (std::size_t k = 0; k < values; ++k) {
                uint32_t bits;
                std::memcpy(&bits, &master[k], sizeof bits);
                appendLittleEndian(bytes, bits, 4);
            }
        } else {
            for (std::size_t k = 0; k < values; ++k) appendLittleEndian(bytes, static_cast<uint16_t>(pcm[k]), 2);
        }
        ok = out.write(bytes.data(), bytes.size());
        done += count;
        progress.update(done);
    }
    progress.finish();
    destroySynth(synth);
    if (ok) ok = out.commit();
    if (!ok) {
        std::cerr << "kettle-tool: " << out.error() << "\n";
        out.abandon();
        return exitFailure;
    }
    return exitSuccess;
}

}  // namespace kettle::tool
