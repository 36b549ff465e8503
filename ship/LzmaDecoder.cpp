#include "ship/LzmaDecoder.h"

#include <cstdlib>

namespace kettle {
namespace {

// A probability is the chance, out of 2048, that the next bit is 0. Each
// decoded bit moves it a 32nd of the way towards the value just seen.
constexpr unsigned probabilityBits = 11;
constexpr uint16_t evenOdds = 1 << (probabilityBits - 1);
constexpr unsigned adaptShift = 5;

// The range is widened by a byte of input whenever it falls below 2^24, so it
// always keeps at least 24 bits of precision for the next split.
constexpr uint32_t rangeFloor = 1u << 24;

// The coder's twelve states remember the kinds of the last few symbols
// (literal, match, rep match, short rep). States below 7 follow a literal.
constexpr unsigned states = 12;
constexpr unsigned firstStateAfterMatch = 7;
// Up to pb = 4 bits of the output position pick a column of some tables.
constexpr unsigned positionColumns = 16;

// A length coder: one bit chooses lengths 2..9, a second 10..17 against
// 18..273; short lengths have a 3-bit tree per position column, long ones a
// shared 8-bit tree. Trees are indexed from 1, so each wastes entry 0.
enum : unsigned {
    lengthChoice = 0,
    lengthChoice2 = 1,
    lengthLow = 2,
    lengthMid = lengthLow + positionColumns * 8,
    lengthHigh = lengthMid + positionColumns * 8,
    lengthProbabilities = lengthHigh + 256,
};

// All the probabilities live in one table, at these offsets.
enum : unsigned {
    isMatchAt = 0,  // [state][position column]
    isRepAt = isMatchAt + states * positionColumns,
    isRepG0At = isRepAt + states,
    isRepG1At = isRepG0At + states,
    isRepG2At = isRepG1At + states,
    isRep0LongAt = isRepG2At + states,  // [state][position column]
    // The 6-bit slot tree of a distance, one per length class (2, 3, 4, 5+).
    slotAt = isRep0LongAt + states * positionColumns,
    // Reverse trees for the low bits of distances in slots 4..13; slot s starts
    // at distance base - s, which packs the ten trees without overlap.
    footerAt = slotAt + 4 * 64,
    // Reverse tree for the four lowest bits of distances in slots 14..63.
    alignAt = footerAt + 115,
    matchLengthAt = alignAt + 16,
    repLengthAt = matchLengthAt + lengthProbabilities,
    // 0x300 per literal context: a plain 8-bit tree, then two trees used while
    // the literal still agrees with the byte at the last match distance.
    literalAt = repLengthAt + lengthProbabilities,
};
constexpr unsigned literalProbabilities = 0x300;

// The end marker is a match whose distance field is all ones.
constexpr uint32_t endMarker = 0xFFFFFFFF;

struct RangeDecoder {
    const uint8_t* next;
    const uint8_t* end;
    uint32_t range;
    uint32_t code;
    // Set when the decoder wanted a byte past the end of the input. Decoding
    // goes on harmlessly on zero bytes until the caller looks.
    bool ranOut;

    void normalize() {
        if (range < rangeFloor) {
            range <<= 8;
            code <<= 8;
            if (next < end)
                code |= *next++;
            else
                ranOut = true;
        }
    }

    unsigned bit(uint16_t& probability) {
        const uint32_t bound = (range >> probabilityBits) * probability;
        unsigned value;
        if (code < bound) {
            range = bound;
            probability = static_cast<uint16_t>(probability + (((1u << probabilityBits) - probability) >> adaptShift));
            value = 0;
        } else {
            range -= bound;
            code -= bound;
            probability = static_cast<uint16_t>(probability - (probability >> adaptShift));
            value = 1;
        }
        normalize();
        return value;
    }

    // Bits at even odds, most significant first (the middle bits of long
    // distances).
    uint32_t direct(unsigned count) {
        uint32_t value = 0;
        while (count-- > 0) {
            range >>= 1;
            code -= range;
            // All ones when the code was in the lower half: then the
            // subtraction is undone and the bit is 0.
            const uint32_t lower = 0 - (code >> 31);
            code += range & lower;
            value = (value << 1) + lower + 1;
            normalize();
        }
        return value;
    }

    // A symbol of the given width, most significant bit first; each bit's
    // probability is chosen by the bits above it.
    unsigned tree(uint16_t* probabilities, unsigned width) {
        unsigned node = 1;
        for (unsigned i = 0; i < width; ++i) node = (node << 1) | bit(probabilities[node]);
        return node - (1u << width);
    }

    // The same walk, least significant bit first.
    unsigned reverseTree(uint16_t* probabilities, unsigned width) {
        unsigned node = 1;
        unsigned value = 0;
        for (unsigned i = 0; i < width; ++i) {
            const unsigned b = bit(probabilities[node]);
            node = (node << 1) | b;
            value |= b << i;
        }
        return value;
    }

    // A match length, 2..273.
    unsigned length(uint16_t* probabilities, unsigned column) {
        if (!bit(probabilities[lengthChoice])) return 2 + tree(probabilities + lengthLow + column * 8, 3);
        if (!bit(probabilities[lengthChoice2])) return 10 + tree(probabilities + lengthMid + column * 8, 3);
        return 18 + tree(probabilities + lengthHigh, 8);
    }

    // A match distance less one (0 repeats the last byte). The slot gives the
    // position of the top bit and the bit below it; slots 4..13 code the rest
    // with their own trees, higher slots send the middle bits at even odds
    // and the lowest four with a shared tree.
    uint32_t distance(uint16_t* probabilities, unsigned length) {
        const unsigned lengthClass = length < 5 ? length - 2 : 3;
        const unsigned slot = tree(probabilities + slotAt + lengthClass * 64, 6);
        if (slot < 4) return slot;
        unsigned footerBits = (slot >> 1) - 1;
        uint32_t value = (2u | (slot & 1)) << footerBits;
        uint16_t* footer;
        if (slot < 14) {
            footer = probabilities + footerAt + value - slot;
        } else {
            value += direct(footerBits - 4) << 4;
            footer = probabilities + alignAt;
            footerBits = 4;
        }
        return value + reverseTree(footer, footerBits);
    }
};

bool decodeSymbols(RangeDecoder& rc, uint16_t* probabilities, unsigned lc, unsigned lp, unsigned pb, uint8_t* out,
                   size_t outSize) {
    unsigned state = 0;
    uint32_t rep0 = 0;
    uint32_t rep1 = 0;
    uint32_t rep2 = 0;
    uint32_t rep3 = 0;
    size_t written = 0;
    for (;;) {
        if (rc.ranOut) return false;
        // A stream without an end marker stops here; with input left over,
        // the next symbol can only be the marker.
        if (written == outSize && rc.next == rc.end) break;
        const unsigned column = static_cast<unsigned>(written) & ((1u << pb) - 1);

        if (!rc.bit(probabilities[isMatchAt + state * positionColumns + column])) {
            if (written == outSize) return false;
            // The literal's context: the low lp bits of its position and the
            // top lc bits of the byte before it.
            const unsigned previous = written > 0 ? out[written - 1] : 0;
            const unsigned lowPosition = static_cast<unsigned>(written) & ((1u << lp) - 1);
            const unsigned context = (lowPosition << lc) + (previous >> (8 - lc));
            uint16_t* literal = probabilities + literalAt + context * literalProbabilities;
            unsigned symbol = 1;
            if (state >= firstStateAfterMatch) {
                // Right after a match the literal is likely to resemble the
                // byte at the match distance, so its bits are coded against
                // that byte's until the first one that differs. The distance
                // was checked when the match was copied.
                unsigned matchByte = out[written - rep0 - 1];
                do {
                    const unsigned matchBit = (matchByte >> 7) & 1;
                    matchByte <<= 1;
                    const unsigned b = rc.bit(literal[((1 + matchBit) << 8) + symbol]);
                    symbol = (symbol << 1) | b;
                    if (b != matchBit) break;
                } while (symbol < 0x100);
            }
            while (symbol < 0x100) symbol = (symbol << 1) | rc.bit(literal[symbol]);
            out[written++] = static_cast<uint8_t>(symbol);
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }

        unsigned length;
        if (rc.bit(probabilities[isRepAt + state])) {
            // A match at one of the last four distances; a short rep is a
            // single byte at the last one.
            bool shortRep = false;
            if (!rc.bit(probabilities[isRepG0At + state])) {
                shortRep = !rc.bit(probabilities[isRep0LongAt + state * positionColumns + column]);
            } else {
                uint32_t distance;
                if (!rc.bit(probabilities[isRepG1At + state])) {
                    distance = rep1;
                } else {
                    if (!rc.bit(probabilities[isRepG2At + state])) {
                        distance = rep2;
                    } else {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            if (shortRep) {
                length = 1;
                state = state < firstStateAfterMatch ? 9 : 11;
            } else {
                length = rc.length(probabilities + repLengthAt, column);
                state = state < firstStateAfterMatch ? 8 : 11;
            }
        } else {
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            length = rc.length(probabilities + matchLengthAt, column);
            state = state < firstStateAfterMatch ? 7 : 10;
            rep0 = rc.distance(probabilities, length);
            if (rep0 == endMarker) break;
        }

        // Both checks keep the copy inside what has been written and what is
        // left; the initial rep distances are 0, which the first also covers.
        if (rep0 >= written || length > outSize - written) return false;
        const uint8_t* from = out + written - rep0 - 1;
        uint8_t* to = out + written;
        written += length;
        // Byte by byte: a copy may overlap the bytes it is writing (a run).
        while (length-- > 0) *to++ = *from++;
    }
    // The encoder's flush leaves the decoder with a zero code and no input.
    return !rc.ranOut && written == outSize && rc.next == rc.end && rc.code == 0;
}

}  // namespace

bool decodeLzma(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
    // The settings byte, then the range coder's first five bytes, the first
    // of which an encoder always writes as 0.
    if (inSize < 6 || in[0] >= 9 * 5 * 5 || in[1] != 0) return false;
    const unsigned lc = in[0] % 9;
    const unsigned lp = in[0] / 9 % 5;
    const unsigned pb = in[0] / 45;
    if (lc + lp > 4) return false;

    RangeDecoder rc{in + 6, in + inSize, 0xFFFFFFFF, 0, false};
    for (int i = 2; i < 6; ++i) rc.code = (rc.code << 8) | in[i];

    const size_t count = literalAt + (literalProbabilities << (lc + lp));
    auto* probabilities = static_cast<uint16_t*>(std::malloc(count * sizeof(uint16_t)));
    if (probabilities == nullptr) return false;
    for (size_t i = 0; i < count; ++i) probabilities[i] = evenOdds;
    const bool decoded = decodeSymbols(rc, probabilities, lc, lp, pb, out, outSize);
    std::free(probabilities);
    return decoded;
}

}  // namespace kettle
