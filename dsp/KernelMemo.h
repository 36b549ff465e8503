#pragma once

#include <cstdint>
#include <cstring>

namespace kettle {

// Whether two floats have the same bits (so a pure kernel gives them the
// same result; NaNs compare by their bits as well).
inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The last result of a kernel that is a pure function of one float, kept
// with the bits of the argument it came from. The same argument bits give
// the same result bits, so handing back the kept result changes nothing; a
// unit whose parameter holds still (a sustained envelope, a fixed pan or
// cutoff) then skips the exponential or the sine it would compute again
// every block. NaN arguments compare by their bits as well.
class KernelMemo {
public:
    template <class Kernel>
    float operator()(float argument, Kernel kernel) {
        uint32_t bits;
        std::memcpy(&bits, &argument, sizeof bits);
        if (!valid_ || bits != argumentBits_) {
            result_ = kernel(argument);
            argumentBits_ = bits;
            valid_ = 1;
        }
        return result_;
    }

    // Whether a call with this argument would hand back the kept result.
    bool holds(float argument) const {
        uint32_t bits;
        std::memcpy(&bits, &argument, sizeof bits);
        return valid_ && bits == argumentBits_;
    }
    // Keeps a result worked out elsewhere: it must be the bits the kernel
    // this memo is called with gives for the argument.
    void keep(float argument, float result) {
        std::memcpy(&argumentBits_, &argument, sizeof argumentBits_);
        result_ = result;
        valid_ = 1;
    }

private:
    uint32_t argumentBits_ = 0;
    // 0 or 1; a full word, so that the memo has no padding whose bytes a
    // store may leave undefined (units holding memos are compared byte for
    // byte).
    uint32_t valid_ = 0;
    float result_ = 0.0f;
};
static_assert(sizeof(KernelMemo) == 12, "no padding bytes");

}  // namespace kettle
