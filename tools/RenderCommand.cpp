#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/Constants.h"
#include "format/SongFormat.h"
#include "tools/ChannelSelection.h"
#include "tools/Commands.h"
#include "tools/Audition.h"
#include "tools/CommonInputs.h"
#include "tools/RenderJob.h"
#include "tools/SongPosition.h"
#include "tools/cli/PendingFiles.h"

namespace kettle::tool {

namespace {

const char* const usage =
    "kettle-tool render [--song FILE] [--samples FILE] [--data-dir DIR] [--from POS] [--to POS | --blocks N | --seconds S] "
    "[--solo LIST] [--mute LIST] [--instrument NAME [--notes TEXT]] [--format wav|flac|ogg|opus|mp3|aiff|raw|f32] "
    "-o OUT|- [--stems DIR [--force]]";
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
    "  --instrument NAME        a phrase on this instrument alone instead of the song (a channel number\n"
    "                           0..14, or a name with a source), as play --instrument plays it\n"
    "  --notes TEXT             the phrase, in a track's note notation in beats; default: \"C4 E4 G4 C5:2\"\n"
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
                                       "mute", "stems", "instrument", "notes"},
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
// --seconds, or up to --to, or up to the song's end, found while rendering
// (untilSongEnd; the count is then the most it can take). Nothing, with
// problem set, for a bad choice.
bool chooseRange(const Options& options, const LoadedSong& loaded, RenderJob& job, std::string& problem) {
    if (options.has("blocks") + options.has("seconds") + options.has("to") > 1) {
        problem = "give one of --to, --blocks and --seconds";
        return false;
    }
    const SourceInfo* source = loaded.source ? &*loaded.source : nullptr;
    const bool givenLength = options.has("blocks") || options.has("seconds");
    int64_t end = 0;
    // With a length the song's end does not matter: a section may run past it.
    if (!parseSection(options.get("from"), givenLength ? std::nullopt : options.get("to"), source,
                      givenLength ? maxBlocks : latestSongEndBlock(loaded.song.layout), job.firstBlock, end,
                      problem)) {
        return false;
    }
    job.blockCount = end - job.firstBlock;
    job.untilSongEnd = !givenLength && !options.has("to");
    if (const auto text = options.get("blocks"); text && !parseCount(*text, job.blockCount)) {
        problem = "--blocks needs a whole number of blocks, at most " + std::to_string(maxBlocks);
        return false;
    }
    if (const auto seconds = options.get("seconds"); seconds && !parseSeconds(*seconds, job.blockCount)) {
        problem = "--seconds needs a number of seconds from 0 to 10000000";
        return false;
    }
    if (job.blockCount > maxBlocks - job.firstBlock) {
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

// One file to render: its job and where it goes.
struct Output {
    RenderJob job;
    std::unique_ptr<OutputFile> file;
    std::string report;
};

// Refuses outputs that cannot fit: on each file system, the most all of
// them that go there can take.
bool fitsFreeSpace(const std::vector<Output>& outputs) {
    std::map<dev_t, uint64_t> needed;
    for (const Output& output : outputs) {
        const auto device = output.file->fileSystem();
        if (!device) continue;
        needed[*device] +=
            mostDataBytes(output.job.format, static_cast<uint64_t>(output.job.blockCount) * blockFrames);
    }
    for (const Output& output : outputs) {
        const auto device = output.file->fileSystem();
        const auto available = output.file->availableBytes();
        if (!device || !available || needed[*device] <= *available) continue;
        const bool exact = exactDataBytes(output.job.format, 0).has_value();
        std::cerr << "kettle-tool: " << output.file->path() << ": "
                  << (outputs.size() > 1 ? "the renders to this file system need " : "the render needs ")
                  << (exact ? "" : "up to ") << needed[*device] << " bytes and its file system has " << *available
                  << " free; nothing was written\n";
        return false;
    }
    return true;
}

// Renders every output into its opened file without committing it. Each
// engine keeps its own state, so the renders run side by side, one on each
// of the machine's cores; each is exactly what it would be alone. Returns
// the exit code of the first that failed (after printing its problem), or 0.
int renderAll(std::vector<Output>& outputs) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>(cores, outputs.size());
    std::vector<int> exitCodes(outputs.size(), exitSuccess);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < outputs.size();) {
            Output& output = outputs[k];
            output.job.showProgress = threads == 1;
            int exitCode = exitSuccess;
            if (!runRenderJob(output.job, *output.file, output.report, exitCode, nullptr, false)) {
                exitCodes[k] = exitCode;
            }
        }
    };
    if (threads == 1) {
        work();
    } else {
        // The threads take no signals: the command's own thread, waiting for
        // them, handles those, removing every unfinished file.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        std::vector<std::thread> pool;
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        for (std::thread& thread : pool) thread.join();
    }
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        if (exitCodes[k] == exitSuccess) continue;
        std::cerr << "kettle-tool: " << outputs[k].report << "\n";
        return exitCodes[k];
    }
    return exitSuccess;
}

// The stems' folder, made when it does not exist yet and removed again
// unless the stems are committed into it.
class StemFolder {
public:
    bool make(const std::string& path) {
        std::error_code error;
        if (std::filesystem::exists(path, error)) return true;
        std::filesystem::path missing = std::filesystem::absolute(path, error);
        // The topmost folder that is made, which a failure removes with
        // everything made under it (and nothing else: each is made empty).
        std::filesystem::path top = missing;
        while (top.has_parent_path() && top.parent_path() != top &&
               !std::filesystem::exists(top.parent_path(), error)) {
            top = top.parent_path();
        }
        for (std::filesystem::path made = top;; ) {
            created.push_back(made.string());
            if (made == missing) break;
            made /= missing.lexically_relative(made).begin()->string();
        }
        for (const std::string& folder : created) pendingFiles::addDirectory(folder);
        std::filesystem::create_directories(path, error);
        if (error) {
            std::cerr << "kettle-tool: " << path << ": " << error.message() << "\n";
            return false;
        }
        return true;
    }
    void keep() {
        for (const std::string& folder : created) pendingFiles::removeDirectory(folder);
        created.clear();
    }
    ~StemFolder() {
        // Deepest first; each only when empty.
        for (auto folder = created.rbegin(); folder != created.rend(); ++folder) {
            rmdir(folder->c_str());
            pendingFiles::removeDirectory(*folder);
        }
    }

private:
    std::vector<std::string> created;
};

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
    if (const auto instrument = options.get("instrument")) {
        if (!auditionInstrument(*instrument, options.get("notes").value_or(defaultAuditionNotes), loaded)) {
            return exitBadInput;
        }
    } else if (options.has("notes")) {
        return usageError("--notes plays a phrase on the instrument --instrument names", usage);
    }
    RenderJob job{&loaded.song, &loaded.samples, 0, 0, 0xFFFF, *format};
    if (!chooseRange(options, loaded, job, problem)) return usageError(problem, usage);
    const auto heard =
        heardChannels(options.get("solo"), options.get("mute"), loaded.source ? &*loaded.source : nullptr, problem);
    if (!heard) return usageError(problem, usage);
    job.heardChannels = *heard;
    for (const std::string& warning : selectionWarnings(*heard, options.has("solo"), loaded.song.layout)) {
        std::cerr << "kettle-tool: warning: " << warning << "\n";
    }
    if (const int64_t lastTick = loaded.song.layout.lastEventTick(); job.firstBlock > std::max<int64_t>(0, lastTick) / ticksPerBlock) {
        std::cerr << "kettle-tool: warning: --from lies after the song's last event"
                  << (job.untilSongEnd ? ": the render holds what is left of its tail, perhaps nothing" : "") << "\n";
    }

    // One file per channel with an instrument, that channel alone through
    // the master section, each as long as the whole song.
    std::vector<std::pair<int, std::string>> stems;
    if (stemsDirectory) {
        std::string directory = *stemsDirectory;
        while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
        const char* extension = job.format == AudioFormat::f32 ? "f32" : formatName(job.format);
        for (int channel = 0; channel < instrumentRecordCount; ++channel) {
            if (loaded.song.layout.records[static_cast<std::size_t>(channel)].kind != instrumentKind) continue;
            if (((job.heardChannels >> channel) & 1) == 0) continue;
            stems.emplace_back(channel, directory + "/" + stemName(channel, loaded) + "." + extension);
        }
        // Refused before anything is rendered.
        if (!options.has("force")) {
            for (const auto& [channel, path] : stems) {
                std::error_code error;
                if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) {
                    std::cerr << "kettle-tool: " << path
                              << " already exists; nothing was written (--force replaces it)\n";
                    return exitBadInput;
                }
            }
        }
    }
    StemFolder folder;
    if (stemsDirectory && !folder.make(*stemsDirectory)) return exitFailure;

    std::vector<Output> outputs;
    if (outPath) outputs.push_back(Output{job, std::make_unique<OutputFile>(*outPath), {}});
    for (const auto& [channel, path] : stems) {
        RenderJob stem = job;
        stem.heardChannels = static_cast<uint16_t>(1u << channel);
        outputs.push_back(Output{stem, std::make_unique<OutputFile>(path), {}});
    }
    // Stems line up with the mix and with one another: all end where the
    // whole song does, found once.
    if (!stems.empty() && job.untilSongEnd) {
        const int64_t count = std::max<int64_t>(0, songEndBlock(loaded.song, loaded.samples) - job.firstBlock);
        for (Output& output : outputs) {
            output.job.blockCount = count;
            output.job.untilSongEnd = false;
        }
    }
    for (Output& output : outputs) {
        if (!output.file->prepare(loaded.files)) {
            std::cerr << "kettle-tool: " << output.file->error() << "\n";
            return output.file->exitCode();
        }
    }
    if (!fitsFreeSpace(outputs)) return exitFailure;

    // Every file is rendered in full beside its destination, then all are
    // moved into place together, or none. The files are opened here, one
    // after another; the renders then run side by side.
    std::vector<OutputFile*> files;
    for (Output& output : outputs) {
        if (!output.file->open()) {
            std::cerr << "kettle-tool: " << output.file->error() << "\n";
            for (Output& other : outputs) other.file->abandon();
            return output.file->exitCode();
        }
        files.push_back(output.file.get());
    }
    if (const int exitCode = renderAll(outputs); exitCode != exitSuccess) {
        for (Output& output : outputs) output.file->abandon();
        return exitCode;
    }
    std::string error;
    if (!OutputFile::commitAll(files, error)) {
        std::cerr << "kettle-tool: " << error << "\n";
        return exitFailure;
    }
    folder.keep();
    for (const Output& output : outputs) {
        const std::string& path = output.file->path();
        std::cerr << (path == "-" ? std::string("(standard output)") : path) << ": " << output.report << "\n";
    }
    return exitSuccess;
}

}  // namespace kettle::tool
