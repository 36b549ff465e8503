#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kettle::tool {

// An exact fraction of two 64-bit integers, always reduced, with a positive
// denominator. Song times are kept in this form until the single rounding to
// whole ticks, so no error builds up along a track. Arithmetic that would not
// fit throws std::overflow_error.
class Rational {
public:
    constexpr Rational() = default;
    constexpr Rational(int64_t whole) : num(whole) {}  // NOLINT: implicit on purpose
    Rational(int64_t numerator, int64_t denominator) { *this = make(numerator, denominator); }

    int64_t numerator() const { return num; }
    int64_t denominator() const { return den; }

    friend Rational operator+(const Rational& a, const Rational& b) {
        return make128(static_cast<__int128>(a.num) * b.den + static_cast<__int128>(b.num) * a.den,
                       static_cast<__int128>(a.den) * b.den);
    }
    friend Rational operator-(const Rational& a, const Rational& b) {
        return make128(static_cast<__int128>(a.num) * b.den - static_cast<__int128>(b.num) * a.den,
                       static_cast<__int128>(a.den) * b.den);
    }
    friend Rational operator*(const Rational& a, const Rational& b) {
        return make128(static_cast<__int128>(a.num) * b.num, static_cast<__int128>(a.den) * b.den);
    }
    friend Rational operator/(const Rational& a, const Rational& b) {
        if (b.num == 0) throw std::overflow_error("division by zero");
        return make128(static_cast<__int128>(a.num) * b.den, static_cast<__int128>(a.den) * b.num);
    }
    Rational& operator+=(const Rational& b) { return *this = *this + b; }

    friend bool operator==(const Rational& a, const Rational& b) { return a.num == b.num && a.den == b.den; }
    friend bool operator<(const Rational& a, const Rational& b) {
        return static_cast<__int128>(a.num) * b.den < static_cast<__int128>(b.num) * a.den;
    }
    friend bool operator>(const Rational& a, const Rational& b) { return b < a; }
    friend bool operator<=(const Rational& a, const Rational& b) { return !(b < a); }
    friend bool operator>=(const Rational& a, const Rational& b) { return !(a < b); }

    // Largest integer not above the value.
    int64_t floor() const {
        int64_t q = num / den;
        if (num % den != 0 && num < 0) --q;
        return q;
    }

    // Nearest integer; a value exactly halfway goes to the even neighbour.
    int64_t roundHalfEven() const {
        const int64_t q = floor();
        const __int128 twiceRest = 2 * (static_cast<__int128>(num) - static_cast<__int128>(q) * den);
        if (twiceRest < den) return q;
        if (twiceRest > den) return q + 1;
        return (q % 2 == 0) ? q : q + 1;
    }

    std::string text() const { return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den); }

private:
    // Binary GCD of two 64-bit magnitudes: no divisions, which makes it far
    // cheaper than the 128-bit Euclid below, and nearly every value a song
    // uses fits.
    static uint64_t gcd64(uint64_t a, uint64_t b) {
        if (a == 0) return b;
        if (b == 0) return a;
        const int shift = __builtin_ctzll(a | b);
        a >>= __builtin_ctzll(a);
        while (b != 0) {
            b >>= __builtin_ctzll(b);
            if (a > b) {
                const uint64_t t = a;
                a = b;
                b = t;
            }
            b -= a;
        }
        return a << shift;
    }

    static __int128 gcd(__int128 a, __int128 b) {
        if (a < 0) a = -a;
        if (b < 0) b = -b;
        if (a <= static_cast<__int128>(UINT64_MAX) && b <= static_cast<__int128>(UINT64_MAX)) {
            return gcd64(static_cast<uint64_t>(a), static_cast<uint64_t>(b));
        }
        while (b != 0) {
            const __int128 t = a % b;
            a = b;
            b = t;
        }
        return a;
    }

    static Rational make128(__int128 n, __int128 d) {
        if (d == 0) throw std::overflow_error("division by zero");
        if (d < 0) {
            n = -n;
            d = -d;
        }
        const __int128 g = gcd(n, d);
        if (g > 1) {
            n /= g;
            d /= g;
        }
        if (n > INT64_MAX || n < -INT64_MAX || d > INT64_MAX) throw std::overflow_error("number too large");
        Rational r;
        r.num = static_cast<int64_t>(n);
        r.den = static_cast<int64_t>(d);
        return r;
    }

    static Rational make(int64_t n, int64_t d) { return make128(n, d); }

    int64_t num = 0;
    int64_t den = 1;
};

}  // namespace kettle::tool
