// Characters in names and text: the one rule that every routine walking text
// by characters asks how long the character at a place is, and how letters
// fold. The rule is picked once, at start-up, from the locale's codeset:
//
//   Shift-JIS (SHIFT_JIS, SJIS, CP932, WINDOWS-31J, ...)
//       a lead byte (0x81-0x9F, 0xE0-0xFC) and the byte after it are one
//       character; any other byte is one. Only ASCII letters fold.
//   any other codeset (UTF-8, C/POSIX, Latin-1, ...)
//       a well-formed UTF-8 sequence of 2 to 4 bytes (no overlong form, no
//       surrogate, nothing above U+10FFFF) is one character; any other byte,
//       a stray continuation byte or a Latin-1 byte, is one of its own.
//       Letters fold as the C library says when the codeset is UTF-8, else
//       only ASCII ones do.
//
// Before start() the rule is UTF-8 with ASCII folding, that of the C locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace charset {

enum rule : unsigned char { utf8, sjis };

// The rule in force; only start() and use() change it.
extern rule chosen;
// Whether letters beyond ASCII fold, by towlower and towupper.
extern bool wide_case;

// Takes the locale from the environment (LC_CTYPE), or the locale named,
// and picks the rule from its codeset. Returns the codeset.
const char *start(const char *locale = "");

// Picks a rule directly (tests). With wide, letters beyond ASCII fold too,
// which needs a UTF-8 locale in force for towlower and towupper.
void use(rule r, bool wide = false);

// Whether codeset names a Shift-JIS one, ignoring case, '-' and '_'.
bool is_sjis_codeset(const char *codeset);

// Whether c can begin a two-byte Shift-JIS character.
constexpr bool is_lead(unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The value of a byte or a token as a unit of text.
constexpr unsigned unit(char c) { return static_cast<unsigned char>(c); }
constexpr unsigned unit(unsigned char c) { return c; }
constexpr unsigned unit(std::uint16_t t) { return t; }

// The units a well-formed UTF-8 sequence at s takes (2 to 4), looking at no
// more than max units; 1 for anything else, a unit above 0xFF included.
template <class T>
constexpr int utf8_len(const T *s, std::size_t max = 4)
{
    unsigned c = unit(s[0]);
    if (c < 0xC2 || c > 0xF4)
        return 1;
    std::size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (max < n)
        return 1;
    // The second byte's range is narrower after four leads: that is what
    // rules out overlong forms, surrogates and values above U+10FFFF.
    unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    unsigned c1 = unit(s[1]);
    if (c1 < lo || c1 > hi)
        return 1;
    for (std::size_t i = 2; i < n; ++i) {
        unsigned ci = unit(s[i]);
        if (ci < 0x80 || ci > 0xBF)
            return 1;
    }
    return static_cast<int>(n);
}

// A value above every code point: a byte that is a character of its own and
// no ASCII one stands for stray + the byte, so that it equals no code point.
inline constexpr std::uint32_t stray = 0x110000;

// The value of the UTF-8 character of n units at s (n from utf8_len): its
// code point, or for a single unit from 0x80 up, stray plus the unit.
template <class T>
constexpr std::uint32_t utf8_value(const T *s, int n)
{
    unsigned c = unit(s[0]);
    if (n == 1)
        return c < 0x80 ? c : stray + c;
    std::uint32_t v = c & (0x7F >> n);
    for (int i = 1; i < n; ++i)
        v = v << 6 | (unit(s[i]) & 0x3F);
    return v;
}

// The bytes the character at s takes under the rule in force: 0 at the
// terminating NUL. A Shift-JIS lead byte just before the NUL is one alone.
inline int char_len(const char *s)
{
    unsigned c = unit(s[0]);
    if (c < 0x80)
        return c != 0;
    if (chosen == sjis)
        return is_lead(c) && s[1] != 0 ? 2 : 1;
    return utf8_len(s);
}

// The value that c (a code point, or a stray value) has when case is
// ignored: ASCII letters in upper case; with wide_case, other letters as
// towupper(towlower(c)) says, so that both members of a pair, and the forms
// that share a capital (σ and ς), fold together. No letter beyond ASCII folds
// onto an ASCII one (the Kelvin sign stays apart from k), so that an ASCII
// character always takes one byte of a name.
std::uint32_t fold_wide(std::uint32_t c);
inline std::uint32_t fold(std::uint32_t c)
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    return wide_case ? fold_wide(c) : c;
}

// The character classes of a bracket expression ([:alpha:] and the rest),
// numbered from 1 in the order of class_names; 0 is no class.
inline constexpr const char *class_names[] = {"alpha", "digit", "alnum", "upper", "lower", "space",
                                              "punct", "xdigit", "blank", "cntrl", "graph", "print"};
inline constexpr unsigned class_count = sizeof class_names / sizeof class_names[0];

// The number of the class named by the len bytes at name (case counts), or 0.
unsigned class_named(const char *name, std::size_t len);

// Whether the character of value c (a code point, or a stray value) is in
// class k, as it stands: in a UTF-8 locale (wide_case) as iswalpha and its
// kin say, otherwise for ASCII characters only, as the C locale says. A
// stray value is in no class.
bool in_class(unsigned k, std::uint32_t c);

}  // namespace charset
