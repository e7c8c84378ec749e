// Matching one path component against a directory entry's name.
//
// The pattern is a compiled component ending with the token 0:
//
//   pattern: { term }
//   term:    T_STAR            any run of characters, the empty one included
//            T_QMARK           one character
//            T_SET n item...   one character that is among the items
//            T_NSET n item...  one character that is not among them
//            c                 the character c
//   item:    T_RANGE lo hi     a character from lo to hi
//            T_CLASS k         a character of class k (charset::in_class),
//                              tested as it stands in the name, unfolded
//            c                 the character c
//
// n counts item tokens, a range's marker and bounds included. What a
// character is follows the rule of platform/charset.h:
//
//   Shift-JIS   a set and a single-byte token take exactly one byte of the
//               name, also a lead byte; a token of 256 or more is a lead
//               byte followed by its trail byte; ? takes a whole character.
//               ASCII letters match in either case, other bytes as they are.
//   UTF-8       a character of the pattern, a set's member or bound
//               included, is a well-formed sequence of byte tokens or one
//               byte token; ?, a set and a literal each take one whole
//               character of the name, and characters compare by their
//               folded values (ranges by code point). A token of 256 or more
//               that is no marker stands for no character.
//
// In both a star steps over whole characters, so it never ends inside one.
//
// Between two stars every term takes a part of the name fixed by where it
// begins, so the pattern is a row of segments split by stars. Rather than
// trying each way of placing the segments in turn, which takes exponential
// time with many stars, the matcher carries the set of name offsets where the
// next segment may begin from one star to the next: time grows with stars
// times name length. A name of single-byte characters only (pure ASCII under
// UTF-8) needs only the earliest offset.
#include <bit>
#include <cstdint>
#include <cstring>

#include "enc/enc.h"
#include "platform/charset.h"

namespace {

using uchar = unsigned char;

using charset::fold;
using charset::utf8_value;

int char_len(const uchar *s) { return charset::char_len(reinterpret_cast<const char *>(s)); }

bool utf8_rule() { return charset::chosen == charset::utf8; }

// The token after the set at p (T_SET or T_NSET, count, items). A count that
// runs past the pattern's end stops at that end.
const token *set_end(const token *p)
{
    const token *end = p + 2;
    for (unsigned n = p[1]; n > 0 && *end != 0; --n)
        ++end;
    return end;
}

// Whether byte b is taken by the set at p, under the Shift-JIS rule.
bool match_set(const token *p, unsigned b)
{
    bool negated = *p == T_NSET;
    const token *end = set_end(p);
    unsigned c = fold(b);
    for (const token *i = p + 2; i < end;) {
        if (*i == T_CLASS) {
            if (end - i < 2)
                break;
            if (charset::in_class(i[1], b))
                return !negated;
            i += 2;
        } else if (*i == T_RANGE) {
            if (end - i < 3)
                break;
            if (fold(i[1]) <= c && c <= fold(i[2]))
                return !negated;
            i += 3;
        } else if (fold(*i++) == c) {
            return !negated;
        }
    }
    return negated;
}

// Whether the character of value v is taken by the set at p, under the UTF-8
// rule: each member and bound is a character of one or more item tokens.
bool match_set_utf8(const token *p, std::uint32_t raw)
{
    bool negated = *p == T_NSET;
    const token *end = set_end(p);
    std::uint32_t v = fold(raw);
    // The character of item tokens at i, which ends the set at the latest.
    auto item = [end](const token *i, int *n) {
        *n = charset::utf8_len(i, static_cast<std::size_t>(end - i));
        return fold(utf8_value(i, *n));
    };
    int n;
    for (const token *i = p + 2; i < end;) {
        if (*i == T_CLASS) {
            if (end - i < 2)
                break;
            if (charset::in_class(i[1], raw))
                return !negated;
            i += 2;
        } else if (*i == T_RANGE) {
            const token *lo = i + 1;
            if (lo >= end)
                break;
            std::uint32_t low = item(lo, &n);
            const token *hi = lo + n;
            if (hi >= end)
                break;
            std::uint32_t high = item(hi, &n);
            if (low <= v && v <= high)
                return !negated;
            i = hi + n;
        } else {
            if (item(i, &n) == v)
                return !negated;
            i += n;
        }
    }
    return negated;
}

// The star, or the pattern's end, that ends the segment at p.
const token *segment_end(const token *p)
{
    while (*p != 0 && *p != T_STAR)
        p = *p == T_SET || *p == T_NSET ? set_end(p) : p + 1;
    return p;
}

// Where the name stands after the segment at p has taken its start at s, or
// null when the segment does not match there.
const uchar *match_segment(const token *p, const uchar *s)
{
    while (*p != 0 && *p != T_STAR) {
        token t = *p;
        if (t < 0x80 || (t < 256 && !utf8_rule())) {
            // No character folds to the name's end, which stops the match.
            if (fold(*s) != fold(t))
                return nullptr;
            ++s;
            ++p;
            continue;
        }
        if (*s == 0)
            return nullptr;
        if (t < 256) {
            // A UTF-8 character of one or more tokens.
            int np = charset::utf8_len(p);
            int ns = char_len(s);
            if (fold(utf8_value(p, np)) != fold(utf8_value(s, ns)))
                return nullptr;
            p += np;
            s += ns;
        } else if (t == T_QMARK) {
            s += char_len(s);
            ++p;
        } else if (t == T_SET || t == T_NSET) {
            if (utf8_rule()) {
                int n = char_len(s);
                if (!match_set_utf8(p, utf8_value(s, n)))
                    return nullptr;
                s += n;
            } else if (!match_set(p, *s++)) {
                return nullptr;
            }
            p = set_end(p);
        } else if (!is_marker(t) && !utf8_rule()) {
            if (s[0] != t >> 8 || s[1] == 0 || s[1] != (t & 0xFF))
                return nullptr;
            s += 2;
            ++p;
        } else {
            return nullptr;  // any other marker: a character no byte equals
        }
    }
    return s;
}

// The same answer found by trying every place for the segment behind each
// star in turn, for names too long for the offset sets below.
int match_tries(const token *p, const uchar *s)
{
    s = match_segment(p, s);
    if (s == nullptr)
        return 0;
    p = segment_end(p);
    if (*p == 0)
        return *s == 0;
    while (*p == T_STAR)
        ++p;
    if (*p == 0)
        return 1;
    for (; *s != 0; s += char_len(s))
        if (match_tries(p, s))
            return 1;
    return 0;
}

// The star, or the pattern's end, that ends the segment at p; *bytes gets
// how many bytes the segment takes of a name of single-byte characters, and
// *literal whether it is all single-byte tokens. (Under UTF-8 a token from
// 0x80 up stands for a character that such a name, all ASCII, never holds:
// the segment fails wherever it is tried, whatever the count.)
const token *segment_span(const token *p, std::size_t *bytes, bool *literal)
{
    std::size_t n = 0;
    bool plain = true;
    for (;; ++n) {
        token t = *p;
        if (t < 256) {
            if (t == 0)
                break;
            ++p;
            continue;
        }
        if (t == T_STAR)
            break;
        plain = false;
        if (t == T_SET || t == T_NSET) {
            p = set_end(p);
        } else {
            n += !is_marker(t);
            ++p;
        }
    }
    *bytes = n;
    *literal = plain;
    return p;
}

// Whether the pattern from the star at p matches the name of len bytes, each
// a character of its own (has_multibyte is false), from offset at on. Every
// character is a byte here and a segment always takes the same number of
// them, so the earliest place where a segment fits leaves every later place
// open to the rest: that place is the only one to keep.
int match_bytes(const token *p, const uchar *name, std::size_t len, std::size_t at)
{
    for (;;) {
        while (*p == T_STAR)
            ++p;
        if (*p == 0)
            return 1;
        std::size_t n;
        bool literal;
        const token *next = segment_span(p, &n, &literal);
        if (*next == 0) {
            // The last segment must end where the name ends.
            if (at + n > len)
                return 0;
            const uchar *s = name + len - n;
            if (!literal)
                return match_segment(p, s) == name + len;
            for (std::size_t i = 0; i < n; ++i)
                if (fold(s[i]) != fold(p[i]))
                    return 0;
            return 1;
        }
        const uchar *f = nullptr;
        for (; at < len && f == nullptr; ++at)
            f = match_segment(p, name + at);
        if (f == nullptr)
            return 0;
        at = static_cast<std::size_t>(f - name);
        p = next;
    }
}

// Whether the name of len bytes can end as the pattern after its last star
// demands, that star being at p or later and the name's part from offset at
// on being left for it. Only a last segment of single-byte characters (ASCII
// ones under UTF-8) is looked at: those take one byte each whatever the name
// holds, so they must be the name's last bytes. Any other answers true.
bool tail_fits(const token *p, const uchar *name, std::size_t len, std::size_t at)
{
    const token *last = p;
    std::size_t n = 0;
    bool utf8 = utf8_rule();
    for (token t; (t = *p) != 0; ++n) {
        if (t < 0x80 || (t < 256 && !utf8)) {
            ++p;
        } else if (t == T_STAR) {
            last = ++p;
            n = static_cast<std::size_t>(-1);
        } else {
            p = t == T_SET || t == T_NSET ? set_end(p) : p + 1;
            last = nullptr;  // not only single-byte characters so far
        }
    }
    if (last == nullptr)
        return true;
    if (at + n > len)
        return false;
    const uchar *s = name + len - n;
    for (std::size_t i = 0; i < n; ++i)
        if (fold(s[i]) != fold(last[i]))
            return false;
    return true;
}

// Whether a character of the len bytes at s may take more than one byte: a
// Shift-JIS lead byte, or under UTF-8 any byte from 0x80 up.
bool has_multibyte(const uchar *s, std::size_t len)
{
    // Every such byte has its top bit set, and most names have none.
    std::uint64_t high = 0;
    if (len >= 8) {
        std::uint64_t w;
        for (std::size_t i = 0; i + 8 <= len; i += 8) {
            std::memcpy(&w, s + i, 8);
            high |= w;
        }
        std::memcpy(&w, s + len - 8, 8);
        high |= w;
    } else {
        for (std::size_t i = 0; i < len; ++i)
            high |= s[i];
    }
    if (!(high & 0x8080808080808080u))
        return false;
    if (utf8_rule())
        return true;
    for (std::size_t i = 0; i < len; ++i)
        if (charset::is_lead(s[i]))
            return true;
    return false;
}

// A set of name offsets from 0 to the name's length, a bit for each.
inline constexpr std::size_t offsets_max = 4096;

struct offsets {
    std::uint64_t w[offsets_max / 64];
    bool has(std::size_t i) const { return w[i / 64] >> (i % 64) & 1; }
    void add(std::size_t i) { w[i / 64] |= std::uint64_t{1} << (i % 64); }
};

}  // namespace

int match_wild(const token *pattern, const char *name)
{
    auto base = reinterpret_cast<const uchar *>(name);

    // A pattern that is the name itself, byte for byte, answers at once.
    const token *q = pattern;
    const uchar *t = base;
    while (*t != 0 && *q != 0 && !is_marker(*q) && *q == *t) {
        ++q;
        ++t;
    }
    if (*q == 0 && *t == 0)
        return 1;

    // The segment before the first star is held to the name's beginning.
    const token *p = pattern;
    const uchar *e = base;
    if (*p != T_STAR) {
        e = match_segment(pattern, base);
        if (e == nullptr)
            return 0;
        p = segment_end(pattern);
        if (*p == 0)
            return *e == 0;
    }

    std::size_t len = std::strlen(name);
    if (!tail_fits(p, base, len, static_cast<std::size_t>(e - base)))
        return 0;
    if (!has_multibyte(base, len))
        return match_bytes(p, base, len, static_cast<std::size_t>(e - base));
    if (len >= offsets_max)
        return match_tries(pattern, base);
    std::size_t words = len / 64 + 1;
    offsets from, to;  // where segments end, then where the next one may begin
    std::memset(from.w, 0, words * sizeof from.w[0]);
    from.add(static_cast<std::size_t>(e - base));

    for (;;) {
        while (*p == T_STAR)
            ++p;
        if (*p == 0)
            return 1;  // a star at the end takes whatever is left
        // A star takes any run of whole characters: from each place where the
        // last segment ended, every character start after it, the name's end
        // included, may begin the next one.
        std::size_t first = 0;
        while (from.w[first] == 0)
            ++first;
        first = first * 64 + static_cast<std::size_t>(std::countr_zero(from.w[first]));
        for (std::size_t i = first; i < len; ++i)
            if (from.has(i))
                from.add(i + static_cast<std::size_t>(char_len(base + i)));

        const token *next = segment_end(p);
        bool found = false;
        std::memset(to.w, 0, words * sizeof to.w[0]);
        for (std::size_t k = first / 64; k < words; ++k) {
            for (std::uint64_t bits = from.w[k]; bits != 0; bits &= bits - 1) {
                std::size_t i = k * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                const uchar *f = match_segment(p, base + i);
                if (f == nullptr)
                    continue;
                if (*next == 0 && *f == 0)
                    return 1;
                to.add(static_cast<std::size_t>(f - base));
                found = true;
            }
        }
        if (*next == 0 || !found)
            return 0;
        std::memcpy(from.w, to.w, words * sizeof to.w[0]);
        p = next;
    }
}

char *lower_name(char *name)
{
    for (char *s = name; int n = charset::char_len(s); s += n)
        if (n == 1 && *s >= 'A' && *s <= 'Z')
            *s = static_cast<char>(*s - 'A' + 'a');
    return name;
}
