// The digest takes each piece eight bytes at a time, as little-endian words
// (the last one filled up with zeros), then its length, into two lanes that
// multiply by different odd constants and fold their high bits down; the end
// mixes the count of pieces in and runs each lane through a full 64-bit
// finalizer, then each into the other.
#include "platform/digest.h"

#include <cstring>

namespace {

constexpr std::uint64_t k1 = 0x9e3779b97f4a7c15ULL, k2 = 0xc2b2ae3d27d4eb4fULL;

constexpr std::uint64_t rotl(std::uint64_t x, int n) { return x << n | x >> (64 - n); }

// A full avalanche of one word: every bit of it moves about half the others.
constexpr std::uint64_t finish(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

inline void take(digest &d, std::uint64_t w)
{
    d.a = (d.a ^ w) * k1;
    d.a ^= d.a >> 29;
    d.b = rotl(d.b + w, 23) * k2;
    d.b ^= d.b >> 31;
}

inline std::uint64_t load(const unsigned char *p)
{
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i)
        w = w << 8 | p[i];
    return w;
}

}  // namespace

void digest_start(digest &d) { d = {0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL, 0}; }

void digest_add(digest &d, std::string_view s)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8)
        take(d, load(p));
    unsigned char last[8] = {};
    std::memcpy(last, p, n);
    take(d, load(last));
    take(d, std::uint64_t(s.size()) ^ k2);
    ++d.pieces;
}

std::string digest_hex(digest &d)
{
    std::uint64_t a = finish(d.a ^ d.pieces), b = finish(d.b + d.pieces * k1);
    std::uint64_t words[2] = {finish(a ^ rotl(b, 32)), finish(b + a)};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::uint64_t v : words)
        for (int shift = 60; shift >= 0; shift -= 4)
            out += hex[(v >> shift) & 15];
    return out;
}
