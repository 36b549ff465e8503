/*
 * Maps each audio format to its command-line name and its file extensions through one table, which
 * every lookup here scans in order. It also picks a render's format from --format and the output
 * path. It sizes a render in advance: exact byte counts for the uncompressed formats and an upper
 * bound for the compressed ones.
 */
#include "tools/cli/AudioFormat.h"

#include <algorithm>
#include <cctype>

#include "dsp/Constants.h"

namespace kettle::tool {

namespace {

// One row of the table: the format, its --format name, and up to three extensions in lower case
// with a leading dot, the unused slots null.
struct FormatEntry {
    AudioFormat format;
    const char* name;
    const char* extensions[3];
};

constexpr FormatEntry formats[] = {
    {AudioFormat::wav, "wav", {".wav", nullptr, nullptr}},
    {AudioFormat::flac, "flac", {".flac", nullptr, nullptr}},
    {AudioFormat::ogg, "ogg", {".ogg", ".oga", nullptr}},
    {AudioFormat::opus, "opus", {".opus", nullptr, nullptr}},
    {AudioFormat::mp3, "mp3", {".mp3", nullptr, nullptr}},
    {AudioFormat::aiff, "aiff", {".aiff", ".aif", nullptr}},
    {AudioFormat::raw, "raw", {".raw", ".pcm", nullptr}},
    {AudioFormat::f32, "f32", {".f32", nullptr, nullptr}},
};

// The text from the last dot on, lowered, or empty when there is no dot or the last dot lies in a
// directory name. For example, "out/Mix.WAV" gives ".wav" and "take.2/mix" gives nothing.
std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

const char* formatName(AudioFormat format) {
    for (const FormatEntry& entry : formats) {
        if (entry.format == format) return entry.name;
    }
    return "?";
}

const char* formatList() { return "wav, flac, ogg, opus, mp3, aiff, raw or f32"; }

std::optional<AudioFormat> formatFromName(const std::string& name) {
    for (const FormatEntry& entry : formats) {
        if (name == entry.name) return entry.format;
    }
    return std::nullopt;
}

std::optional<AudioFormat> formatFromExtension(const std::string& path) {
    const std::string extension = lowerExtension(path);
    if (extension.empty()) return std::nullopt;
    for (const FormatEntry& entry : formats) {
        for (const char* candidate : entry.extensions) {
            if (candidate != nullptr && extension == candidate) return entry.format;
        }
    }
    return std::nullopt;
}

std::optional<AudioFormat> chooseFormat(const std::optional<std::string>& formatOption, const std::string& outPath,
                                        std::string& error) {
    const std::optional<AudioFormat> byExtension = outPath == "-" ? std::nullopt : formatFromExtension(outPath);
    if (!formatOption) {
        // Only a name with an unknown extension fails here: "mix.txt" is refused, while "mix" with
        // no extension falls through to WAV, and "-" is never checked.
        if (!byExtension && outPath != "-" && !lowerExtension(outPath).empty()) {
            error = "the output's extension '" + lowerExtension(outPath) + "' names no format kettle-tool writes (" +
                    formatList() + "); give --format to write one under this name";
            return std::nullopt;
        }
        return byExtension.value_or(AudioFormat::wav);
    }
    const std::optional<AudioFormat> named = formatFromName(*formatOption);
    if (!named) {
        error = "unknown format '" + *formatOption + "' (" + formatList() + ")";
        return std::nullopt;
    }
    // A mismatch needs a known extension: --format flac with "x.wav" fails, but with "x.txt" it is
    // accepted because byExtension is empty.
    if (byExtension && *byExtension != *named) {
        error = "--format " + *formatOption + " does not match the output's extension, which stands for " +
                formatName(*byExtension);
        return std::nullopt;
    }
    return named;
}

// Two channels of 2-byte samples, or of 4-byte floats for f32: 1000 frames take 4000 bytes as WAV,
// AIFF or raw and 8000 as f32.
std::optional<uint64_t> exactDataBytes(AudioFormat format, uint64_t frames) {
    switch (format) {
        case AudioFormat::wav:
        case AudioFormat::aiff:
        case AudioFormat::raw: return frames * 2 * 2;
        case AudioFormat::f32: return frames * 2 * 4;
        default: return std::nullopt;
    }
}

uint64_t mostDataBytes(AudioFormat format, uint64_t frames) {
    if (const auto exact = exactDataBytes(format, frames)) return *exact;
    const uint64_t pcmBytes = frames * 2 * 2;
    // Compressed formats at their encoders' highest rates, with room for
    // headers and pages: MP3 at 320 kbit/s, Opus at 510 kbit/s; FLAC and
    // Vorbis stay below the 16-bit PCM they encode.
    const uint64_t seconds = frames / sampleRateHz + 1;
    // The seconds are rounded down and then one is added, so 10 seconds' worth of frames bounds an
    // MP3 at 11 × 40,000 + 65,536 = 505,536 bytes. FLAC and Vorbis get the PCM size plus 1/64 and
    // 64 KiB: 1000 frames allow 4000 + 62 + 65,536 = 69,598.
    switch (format) {
        case AudioFormat::mp3: return seconds * 40'000 + 65'536;
        case AudioFormat::opus: return seconds * 63'750 + 65'536;
        default: return pcmBytes + pcmBytes / 64 + 65'536;
    }
}

}  // namespace kettle::tool
