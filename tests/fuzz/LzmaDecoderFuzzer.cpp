// Feeds arbitrary bytes to the LZMA decoder a shipped program unpacks its song
// with, and holds it to liblzma's verdict on the same stream; then compresses
// the input with liblzma and checks that it decodes back.
//
// Input layout: three bytes of output size (little-endian, cut to 1 MiB), then
// the stream, settings byte first. The decoder writes into a buffer of exactly
// that size, so the address sanitizer sees any write past it.

#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ship/LzmaDecoder.h"

namespace {

constexpr std::size_t largestOutput = 1 << 20;

[[noreturn]] void fail(const char* problem) {
    std::fprintf(stderr, "LZMA decoder fuzzer: %s\n", problem);
    std::abort();
}

bool validSettings(uint8_t settings) { return settings < 225 && settings % 9 + settings / 9 % 5 <= 4; }

void setSettings(lzma_options_lzma& options, uint8_t settings) {
    options.lc = settings % 9;
    options.lp = settings / 9 % 5;
    options.pb = settings / 45;
}

// liblzma keeps a stream's memory when the stream is set up again for the
// same filter, which saves most of the time of a run (the encoder's tables,
// the decoder's dictionary). Runs the coder until it ends or can go no
// further; returns whether it reached the stream's end.
bool runToEnd(lzma_stream& stream, const uint8_t* in, std::size_t inSize, uint8_t* out, std::size_t outSize) {
    stream.next_in = in;
    stream.avail_in = inSize;
    stream.next_out = out;
    stream.avail_out = outSize;
    lzma_ret result;
    do {
        result = lzma_code(&stream, LZMA_FINISH);
    } while (result == LZMA_OK);  // a call that can make no progress returns LZMA_BUF_ERROR
    return result == LZMA_STREAM_END;
}

// liblzma decoding under the decoder's rules: exactly outSize bytes, an end
// marker allowed only after them, and all the input used. Null if refused.
std::unique_ptr<uint8_t[]> referenceDecode(const uint8_t* in, std::size_t inSize, std::size_t outSize) {
    if (inSize == 0 || !validSettings(in[0])) return nullptr;
    static lzma_stream stream = LZMA_STREAM_INIT;
    lzma_options_lzma options{};
    setSettings(options, in[0]);
    // Always the largest, so that the dictionary is allocated once; matches
    // are still held to the bytes written so far.
    options.dict_size = largestOutput;
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(options, outSize);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) fail("liblzma could not set up its decoder");
    auto out = std::unique_ptr<uint8_t[]>(new uint8_t[outSize]);
    if (!runToEnd(stream, in + 1, inSize - 1, out.get(), outSize)) return nullptr;
    if (stream.avail_in != 0 || stream.avail_out != 0) return nullptr;
    return out;
}

void decodeAsLiblzmaDoes(const uint8_t* stream, std::size_t streamSize, std::size_t outSize) {
    const auto out = std::unique_ptr<uint8_t[]>(new uint8_t[outSize]);
    const bool decoded = kettle::decodeLzma(stream, streamSize, out.get(), outSize);
    const std::unique_ptr<uint8_t[]> reference = referenceDecode(stream, streamSize, outSize);
    if (decoded && reference == nullptr) fail("accepted a stream liblzma refuses");
    if (!decoded && reference != nullptr) fail("refused a stream liblzma accepts");
    if (decoded && outSize > 0 && std::memcmp(out.get(), reference.get(), outSize) != 0) {
        fail("decoded other bytes than liblzma");
    }
}

// The whole input as data, compressed with the settings byte of the input
// when it is one the decoder takes, with or without an end marker.
void roundTrip(const uint8_t* data, std::size_t size, uint8_t settings, bool endMarker) {
    static lzma_stream stream = LZMA_STREAM_INIT;
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME);
    setSettings(options, validSettings(settings) ? settings : (2 * 5 + 0) * 9 + 3);
    options.dict_size = LZMA_DICT_SIZE_MIN;
    options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    options.ext_size_low = 0;
    options.ext_size_high = 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) fail("liblzma could not set up its encoder");
    const std::size_t capacity = 64 + size + size / 4;
    const auto compressed = std::make_unique<uint8_t[]>(capacity);
    compressed[0] = static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
    if (!runToEnd(stream, data, size, compressed.get() + 1, capacity - 1)) fail("liblzma could not compress the input");
    const std::size_t compressedSize = 1 + static_cast<std::size_t>(stream.total_out);
    const auto out = std::make_unique<uint8_t[]>(size);
    if (!kettle::decodeLzma(compressed.get(), compressedSize, out.get(), size)) fail("refused a stream liblzma made");
    if (size > 0 && std::memcmp(out.get(), data, size) != 0) fail("decoded a stream liblzma made to other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t sizeField = data[0] | (data[1] << 8) | (data[2] << 16);
    const std::size_t outSize = sizeField % (largestOutput + 1);
    decodeAsLiblzmaDoes(data + 3, size - 3, outSize);
    roundTrip(data, size, size > 3 ? data[3] : 0, (outSize & 1) != 0);
    return 0;
}
