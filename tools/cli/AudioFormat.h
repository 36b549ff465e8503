#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kettle::tool {

// The file formats a render can be written in.
enum class AudioFormat {
    wav,   // 16-bit PCM; RF64 when longer than a WAV can hold
    flac,  // 16-bit, lossless: decodes to exactly the render
    ogg,   // Ogg Vorbis
    opus,  // Ogg Opus, at 48 kHz (Opus has no 44.1 kHz)
    mp3,   // MPEG layer III
    aiff,  // 16-bit PCM in AIFF, big-endian
    raw,   // interleaved little-endian 16-bit PCM, as the engine writes it
    f32,   // the master blocks before conversion, little-endian floats
};

const char* formatName(AudioFormat format);
// "wav, flac, ogg, opus, mp3, aiff, raw or f32"
const char* formatList();
std::optional<AudioFormat> formatFromName(const std::string& name);
// The format an output's extension stands for (".wav", ".flac", ".ogg",
// ".oga", ".opus", ".mp3", ".aiff", ".aif", ".raw", ".pcm", ".f32"), if any.
std::optional<AudioFormat> formatFromExtension(const std::string& path);

// The format of a render: --format when given, else the extension, else WAV
// (a name without an extension, or standard output). An extension that names
// another format than --format, or that names no format at all without
// --format, is an error: a file must not carry a name that lies about its
// contents.
std::optional<AudioFormat> chooseFormat(const std::optional<std::string>& formatOption, const std::string& outPath,
                                        std::string& error);

// Bytes a render of the given frames takes, for the formats whose size is
// known in advance (WAV and AIFF without their headers, raw, f32).
std::optional<uint64_t> exactDataBytes(AudioFormat format, uint64_t frames);
// The most bytes a render of the given frames can take in any format: its
// exact size, or for a compressed one a bound above anything its encoder
// writes (so that a render that cannot fit is refused before it starts).
uint64_t mostDataBytes(AudioFormat format, uint64_t frames);

}  // namespace kettle::tool
