#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ship/LzmaDecoder.h"

namespace kettle::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Settings {
    uint32_t lc;
    uint32_t lp;
    uint32_t pb;
};
constexpr Settings presetSettings{3, 0, 2};

// liblzma's strongest preset with the given settings. The dictionary is cut to
// the data's size (it can use no more), which keeps the encoder's memory low.
lzma_options_lzma encoderOptions(size_t dataSize, Settings s, bool endMarker) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME);
    options.lc = s.lc;
    options.lp = s.lp;
    options.pb = s.pb;
    options.dict_size = static_cast<uint32_t>(std::clamp<size_t>(dataSize, LZMA_DICT_SIZE_MIN, options.dict_size));
    options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    options.ext_size_low = 0;
    options.ext_size_high = 0;
    return options;
}

// The raw stream liblzma makes, after the settings byte the decoder reads first.
Bytes encodeWith(const Bytes& data, lzma_options_lzma& options) {
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes stream(64 + data.size() + data.size() / 4);
    stream[0] = static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
    size_t size = 1;
    const lzma_ret result =
        lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), stream.data(), &size, stream.size());
    EXPECT_EQ(result, LZMA_OK);
    stream.resize(size);
    return stream;
}

Bytes encode(const Bytes& data, Settings s = presetSettings, bool endMarker = false) {
    lzma_options_lzma options = encoderOptions(data.size(), s, endMarker);
    return encodeWith(data, options);
}

// Our decoder, given exactly sized copies of both buffers so that the address
// sanitizer sees any access past either end.
std::optional<Bytes> decode(const Bytes& stream, size_t outSize) {
    const auto in = std::make_unique<uint8_t[]>(stream.size());
    if (!stream.empty()) std::memcpy(in.get(), stream.data(), stream.size());
    const auto out = std::make_unique<uint8_t[]>(outSize);
    if (!decodeLzma(in.get(), stream.size(), out.get(), outSize)) return std::nullopt;
    return Bytes(out.get(), out.get() + outSize);
}

// liblzma's verdict on the same stream under the same rules: exactly outSize
// bytes, an end marker allowed only after them, and all the input used.
std::optional<Bytes> referenceDecode(const Bytes& stream, size_t outSize, const Bytes* history = nullptr) {
    if (stream.empty() || stream[0] >= 225) return std::nullopt;
    lzma_options_lzma options{};
    options.lc = stream[0] % 9;
    options.lp = stream[0] / 9 % 5;
    options.pb = stream[0] / 45;
    const size_t historySize = history != nullptr ? history->size() : 0;
    options.dict_size = static_cast<uint32_t>(std::max<size_t>(historySize + outSize, LZMA_DICT_SIZE_MIN));
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(options, outSize);
    if (history != nullptr) {
        options.preset_dict = history->data();
        options.preset_dict_size = static_cast<uint32_t>(history->size());
    }
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(outSize + 1);  // liblzma wants a buffer even for no bytes
    size_t inPos = 1;
    size_t outPos = 0;
    const lzma_ret result =
        lzma_raw_buffer_decode(filters, nullptr, stream.data(), &inPos, stream.size(), out.data(), &outPos, outSize);
    if (result != LZMA_OK || inPos != stream.size() || outPos != outSize) return std::nullopt;
    out.resize(outSize);
    return out;
}

Bytes randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Runs of random bytes, many longer than the longest match (273), ending in a
// run so that the stream ends with a match.
Bytes runs() {
    std::mt19937 random(7);
    Bytes bytes;
    while (bytes.size() < 100000) bytes.insert(bytes.end(), 1 + random() % 2000, static_cast<uint8_t>(random()));
    bytes.insert(bytes.end(), 1000, 0x42);
    return bytes;
}

Bytes lastBytes(const Bytes& bytes, size_t count) {
    return Bytes(bytes.end() - static_cast<std::ptrdiff_t>(count), bytes.end());
}

// Text made of a small vocabulary, as a song's names and notes would be.
Bytes text(size_t size) {
    static const char* const words[] = {"kick ", "snare ", "hat ", "bass ", "lead ", "pad ", "C4 ", "E4 ",
                                        "G4 ",   "rest ",  "\n",   "vel=", "100 ", "64 ",  "pan=", "-12 "};
    std::mt19937 random(3);
    Bytes bytes;
    while (bytes.size() < size) {
        const std::string word = words[random() % 16];
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    bytes.resize(size);
    return bytes;
}

// A decaying tone as 16-bit little-endian samples: byte position matters,
// which is what lp and pb are for.
Bytes samples() {
    Bytes bytes;
    for (int i = 0; i < 32768; ++i) {
        const auto value = static_cast<int16_t>(20000.0 * std::exp(-i / 9000.0) * std::sin(i * 0.0731));
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    }
    return bytes;
}

// A random block, a long random gap, then the block again with every 997th
// byte changed: matches 320 KiB back (distances with direct bits), broken by
// literals that are coded against the byte at the match distance and
// followed by rep matches.
Bytes farRepeat() {
    const Bytes block = randomBytes(64 << 10, 11);
    Bytes bytes = block;
    const Bytes gap = randomBytes(256 << 10, 12);
    bytes.insert(bytes.end(), gap.begin(), gap.end());
    Bytes again = block;
    for (size_t i = 0; i < again.size(); i += 997) again[i] ^= 0x5A;
    bytes.insert(bytes.end(), again.begin(), again.end());
    return bytes;
}

struct Sample {
    const char* name;
    Bytes data;
};

std::vector<Sample> samplesToRoundTrip() {
    return {{"empty", {}},
            {"one byte", {0x5A}},
            {"random", randomBytes(64 << 10, 1)},
            {"runs", runs()},
            {"text", text(40000)},
            {"samples", samples()},
            {"far repeat", farRepeat()}};
}

TEST(LzmaDecoder, RoundTripsLiblzmaStreams) {
    const Settings settings[] = {presetSettings, {0, 0, 0}, {4, 0, 4}, {0, 4, 0}, {2, 2, 1}, {1, 3, 3}, {0, 2, 2}};
    for (const Sample& sample : samplesToRoundTrip()) {
        for (const Settings& s : settings) {
            // The far repeat is there for its distances, and is slow to
            // compress: the preset settings are enough for it.
            if (sample.data.size() > (256 << 10) && &s != &settings[0]) continue;
            for (const bool endMarker : {false, true}) {
                const Bytes stream = encode(sample.data, s, endMarker);
                const std::optional<Bytes> decoded = decode(stream, sample.data.size());
                ASSERT_TRUE(decoded.has_value()) << sample.name << " lc=" << s.lc << " lp=" << s.lp << " pb=" << s.pb
                                                 << " marker=" << endMarker;
                EXPECT_TRUE(*decoded == sample.data) << sample.name << " lc=" << s.lc << " lp=" << s.lp
                                                     << " pb=" << s.pb << " marker=" << endMarker;
            }
        }
    }
}

// Short streams of both kinds of ending, cut at every length.
TEST(LzmaDecoder, RefusesEveryTruncation) {
    const Sample cases[] = {{"text", text(3000)}, {"runs", lastBytes(runs(), 3000)}};
    for (const Sample& sample : cases) {
        for (const bool endMarker : {false, true}) {
            const Bytes stream = encode(sample.data, presetSettings, endMarker);
            ASSERT_TRUE(decode(stream, sample.data.size()).has_value()) << sample.name;
            for (size_t size = 0; size < stream.size(); ++size) {
                const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
                EXPECT_FALSE(decode(cut, sample.data.size()).has_value())
                    << sample.name << " marker=" << endMarker << " cut to " << size << " of " << stream.size();
            }
        }
    }
}

// One byte short ends inside the last symbol (a literal for the text, a long
// match for the runs); one byte over finds no more symbols.
TEST(LzmaDecoder, RefusesAnyOtherOutputSize) {
    const Sample cases[] = {{"text", text(3000)}, {"runs", lastBytes(runs(), 3000)}};
    for (const Sample& sample : cases) {
        for (const bool endMarker : {false, true}) {
            const Bytes stream = encode(sample.data, presetSettings, endMarker);
            ASSERT_TRUE(decode(stream, sample.data.size()).has_value()) << sample.name;
            const size_t size = sample.data.size();
            for (const size_t wrong : {size_t{0}, size - 1, size + 1, 2 * size}) {
                EXPECT_FALSE(decode(stream, wrong).has_value())
                    << sample.name << " marker=" << endMarker << " size " << wrong;
            }
        }
    }
}

// The encoder's flush writes exactly the bytes the decoder reads, so a byte
// after the stream means it was not cut where it ended.
TEST(LzmaDecoder, RefusesBytesAfterTheStream) {
    const Bytes data = text(3000);
    for (const bool endMarker : {false, true}) {
        for (const int extra : {0x00, 0xFF}) {
            Bytes stream = encode(data, presetSettings, endMarker);
            stream.push_back(static_cast<uint8_t>(extra));
            EXPECT_FALSE(decode(stream, data.size()).has_value()) << "marker=" << endMarker << " extra " << extra;
        }
    }
}

// The shortest stream, no symbols and a zero code, under every settings byte.
TEST(LzmaDecoder, AcceptsOnlySettingsWithinTheLimits) {
    for (int settings = 0; settings < 256; ++settings) {
        const Bytes stream{static_cast<uint8_t>(settings), 0, 0, 0, 0, 0};
        const int lc = settings % 9;
        const int lp = settings / 9 % 5;
        const bool valid = settings < 225 && lc + lp <= 4;
        EXPECT_EQ(decode(stream, 0).has_value(), valid) << settings;
    }
}

// Every byte of a stream changed in turn: liblzma, held to the same rules,
// must come to the same verdict and the same bytes.
TEST(LzmaDecoder, CorruptedStreamsGetLiblzmasVerdict) {
    const Bytes data = text(2000);
    for (const bool endMarker : {false, true}) {
        const Bytes stream = encode(data, presetSettings, endMarker);
        ASSERT_TRUE(referenceDecode(stream, data.size()) == data) << "the reference must accept the intact stream";
        int refused = 0;
        for (size_t at = 0; at < stream.size(); ++at) {
            for (const int flip : {0x01, 0x10, 0x80, 0xFF}) {
                Bytes corrupt = stream;
                corrupt[at] = static_cast<uint8_t>(corrupt[at] ^ flip);
                const std::optional<Bytes> ours = decode(corrupt, data.size());
                EXPECT_TRUE(ours == referenceDecode(corrupt, data.size()))
                    << "marker=" << endMarker << " byte " << at << " ^ " << flip << " ours "
                    << (ours ? "accepted" : "refused");
                refused += !ours;
            }
        }
        // Nearly every change derails the coder; a decoder that checked
        // nothing at the end would still fill the buffer and accept.
        EXPECT_GT(refused, static_cast<int>(stream.size()) * 3);
    }
}

// A stream made against a preset history has matches that reach into it,
// before the first byte this decoder writes.
TEST(LzmaDecoder, RefusesMatchesBeforeTheFirstByte) {
    const Bytes history = text(4000);
    const Bytes data(history.begin() + 1000, history.begin() + 3000);
    lzma_options_lzma options = encoderOptions(data.size(), presetSettings, true);
    options.dict_size = LZMA_DICT_SIZE_MIN;
    options.preset_dict = history.data();
    options.preset_dict_size = static_cast<uint32_t>(history.size());
    const Bytes stream = encodeWith(data, options);
    ASSERT_TRUE(referenceDecode(stream, data.size(), &history) == data);
    EXPECT_FALSE(decode(stream, data.size()).has_value());
}

}  // namespace
}  // namespace kettle::test
