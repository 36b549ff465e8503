#pragma once

#include <cstddef>
#include <cstdint>

namespace kettle {

// Decodes a raw LZMA stream into exactly outSize bytes. A program made for
// another song carries that song compressed this way, so the decoder is small
// and takes nothing on trust: it returns false, without reading or writing a
// byte outside the two buffers, for any input that is not a whole stream
// producing exactly outSize bytes.
//
// The stream's first byte holds the literal and position settings,
// (pb * 5 + lp) * 9 + lc; the range-coded data follows it directly. There is
// no dictionary size: the output buffer is the dictionary, so every match must
// reach back no further than the bytes already written and end inside the
// buffer.
//
// What is refused besides malformed symbols:
//  - a settings byte of 225 or more, or lc + lp above 4 (the presets use lc 3,
//    lp 0, pb 2; the limit keeps the probability table at 28 KB or less);
//  - input that ends before the stream does, and input left over after it
//    (the encoder's closing flush writes exactly the bytes the decoder reads);
//  - an end marker anywhere but right after the last byte. The marker itself is
//    optional: the stream may stop after outSize bytes, or carry one more
//    symbol, the marker, and stop there;
//  - a range coder that does not finish on a zero code, which a stream cut or
//    extended by chance almost never does.
//
// The probabilities are allocated with malloc for the call (28 KB at most)
// and freed before it returns; a failed allocation returns false. After a
// false return the output buffer holds whatever was written before the fault.
bool decodeLzma(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

}  // namespace kettle
