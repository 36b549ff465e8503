#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "dsp/Constants.h"
#include "format/SongFormat.h"
#include "tools/ChannelSelection.h"
#include "tools/Commands.h"
#include "tools/CommonInputs.h"
#include "tools/RenderJob.h"
#include "tools/SongPosition.h"

namespace kettle::tool {

namespace {

const char* const usage =
    "kettle-tool render [--song FILE] [--samples FILE] [--data-dir DIR] [--from POS] [--to POS | --blocks N | --seconds S] "
    "[--solo LIST] [--mute LIST] [--format wav|flac|ogg|opus|mp3|aiff|raw|f32] -o OUT|- [--stems DIR [--force]]";
const char* const help =
    "Renders the song, a section of it, or its stems, to an audio file.\n"
    "\n"
    "  --song FILE              the song: a song image or a source (.toml); default: the built-in song\n"
    "  --samples FILE           a sample image; default: the song's own samples (none for a song image)\n"
    "  --data-dir DIR           look here first for a source's sample files; default: only beside it\n"
    "  --allow-outside-samples  use a source's sample files even outside its folder and --data-dir\n"
    "  --from POS               where to start; default: the start of the song\n"
    "  --to POS                 where to stop; default: once the sound has died away (below)\n"
    "  --blocks N               render N blocks of 128 frames (2.9 ms) from --from, instead of --to\n"
    "  --seconds S              render S seconds (0 to 10000000, rounded up to a block) from --from\n"
    "  --solo LIST              hear only these channels; default: every channel\n"
    "  --mute LIST              leave these channels out of the mix; default: none\n"
    "  --format FMT             wav|flac|ogg|opus|mp3|aiff|raw|f32; default: OUT's extension, else wav\n"
    "  -o OUT|-                 the file to write; '-' is standard output (wav, raw and f32 only)\n"
    "  --stems DIR              write each heard instrument alone to DIR/NN-NAME.FMT, with or without -o\n"
    "  --force                  let --stems replace files that exist; default: it then writes nothing\n"
    "\n"
    "Without --to, --blocks or --seconds the render ends once the 16-bit output has been all zero\n"
    "for one second after the last event, at the latest 60 seconds after it. The song always plays\n"
    "from its start, unheard up to --from.\n"
    "POS is BAR[:BEAT], counted from 1 through a source's tempo (9, 9:3, 9:2.5), or seconds from the\n"
    "start such as 12.5s (the only kind for a song image). LIST is channel numbers 0..15 or, with a\n"
    "source, instrument names, separated by commas (0,bass).\n";
const CommandSyntax syntax{.usage = usage,
                           .help = help,
                           .options = {"song", "samples", "data-dir", "blocks", "seconds", "format", "o", "from", "to", "solo",
                                       "mute", "stems"},
                           .flags = {"force", "allow-outside-samples"}};

// The longest render accepted: its bytes as f32 (the largest format) must
// fit a signed 64-bit count. Free space is checked separately.
constexpr int64_t maxBlocks = INT64_MAX / (blockFloats * 4);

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

// The stretch to render: from --from (or the start) for --blocks or
// --seconds, or up to --to, or up to the song's end. Nothing, with problem
// set, for a bad choice.
bool chooseRange(const Options& options, const LoadedSong& loaded, int64_t& first, int64_t& count,
                 std::string& problem) {
    if (options.has("blocks") + options.has("seconds") + options.has("to") > 1) {
        problem = "give one of --to, --blocks and --seconds";
        return false;
    }
    const SourceInfo* source = loaded.source ? &*loaded.source : nullptr;
    const bool givenLength = options.has("blocks") || options.has("seconds");
    int64_t end = 0;
    // With a length the song's end does not matter: a section may run past it.
    if (!parseSection(options.get("from"), givenLength ? std::nullopt : options.get("to"), source,
                      givenLength ? maxBlocks : songEndBlock(loaded.song.layout), first, end, problem)) {
        return false;
    }
    count = end - first;
    if (const auto text = options.get("blocks"); text && !parseCount(*text, count)) {
        problem = "--blocks needs a whole number of blocks, at most " + std::to_string(maxBlocks);
        return false;
    }
    if (const auto seconds = options.get("seconds"); seconds && !parseSeconds(*seconds, count)) {
        problem = "--seconds needs a number of seconds from 0 to 10000000";
        return false;
    }
    if (count > maxBlocks - first) {
        problem = "the range is too long";
        return false;
    }
    return true;
}

// "03-bass" from the source's names, "03" for an image.
std::string stemName(int channel, const LoadedSong& loaded) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", channel);
    std::string name = number;
    if (loaded.source) {
        for (const auto& [instrument, at] : loaded.source->instrumentChannels) {
            if (at != channel) continue;
            name += "-";
            for (char c : instrument) name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
        }
    }
    return name;
}

bool renderOne(RenderJob job, const std::string& path, const LoadedSong& loaded, int& exitCode) {
    OutputFile out(path);
    if (!out.prepare(loaded.files)) {
        std::cerr << "kettle-tool: " << out.error() << "\n";
        exitCode = out.exitCode();
        return false;
    }
    const uint64_t frames = static_cast<uint64_t>(job.blockCount) * blockFrames;
    const uint64_t needed = mostDataBytes(job.format, frames);
    if (const auto available = out.availableBytes(); available && needed > *available) {
        std::cerr << "kettle-tool: " << path << ": the render "
                  << (exactDataBytes(job.format, frames) ? "needs " : "may need up to ") << needed
                  << " bytes and its file system has " << *available << " free; nothing was written\n";
        exitCode = exitFailure;
        return false;
    }
    std::string report;
    if (!runRenderJob(job, out, report, exitCode)) {
        std::cerr << "kettle-tool: " << report << "\n";
        return false;
    }
    std::cerr << (path == "-" ? std::string("(standard output)") : path) << ": " << report << "\n";
    return true;
}

// One file per channel with an instrument, that channel alone through the
// master section.
int renderStems(const RenderJob& whole, const std::string& directory, bool force, const LoadedSong& loaded) {
    const char* extension = whole.format == AudioFormat::f32 ? "f32" : formatName(whole.format);
    std::vector<std::pair<int, std::string>> stems;
    for (int channel = 0; channel < instrumentRecordCount; ++channel) {
        if (loaded.song.layout.records[static_cast<std::size_t>(channel)].kind != instrumentKind) continue;
        if (((whole.heardChannels >> channel) & 1) == 0) continue;
        stems.emplace_back(channel, directory + "/" + stemName(channel, loaded) + "." + extension);
    }
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::cerr << "kettle-tool: " << directory << ": " << error.message() << "\n";
        return exitFailure;
    }
    if (!force) {
        for (const auto& [channel, path] : stems) {
            if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) {
                std::cerr << "kettle-tool: " << path << " already exists; nothing was written (--force replaces it)\n";
                return exitBadInput;
            }
        }
    }
    for (const auto& [channel, path] : stems) {
        RenderJob job = whole;
        job.heardChannels = static_cast<uint16_t>(1u << channel);
        int exitCode = exitSuccess;
        if (!renderOne(job, path, loaded, exitCode)) return exitCode;
    }
    return exitSuccess;
}

}  // namespace

int renderCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    const auto outPath = options.get("o");
    const auto stemsDirectory = options.get("stems");
    if (!outPath && !stemsDirectory) return usageError("-o OUT (or --stems DIR) is required", usage);
    std::string problem;
    const auto format = chooseFormat(options.get("format"), outPath.value_or(""), problem);
    if (!format) return usageError(problem, usage);
    LoadedSong loaded;
    if (!loadInputs(options, loaded)) return exitBadInput;
    RenderJob job{&loaded.song, &loaded.samples, 0, 0, 0xFFFF, *format};
    if (!chooseRange(options, loaded, job.firstBlock, job.blockCount, problem)) return usageError(problem, usage);
    const auto heard =
        heardChannels(options.get("solo"), options.get("mute"), loaded.source ? &*loaded.source : nullptr, problem);
    if (!heard) return usageError(problem, usage);
    job.heardChannels = *heard;

    if (outPath) {
        int exitCode = exitSuccess;
        if (!renderOne(job, *outPath, loaded, exitCode)) return exitCode;
    }
    if (stemsDirectory) return renderStems(job, *stemsDirectory, options.has("force"), loaded);
    return exitSuccess;
}

}  // namespace kettle::tool
