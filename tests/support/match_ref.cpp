#include "tests/support/match_ref.h"

#include "platform/charset.h"

#include <cstring>
#include <string>
#include <cwctype>

namespace {

using uchar = unsigned char;

// The ASCII members of each class of the C locale, in order.
std::string ascii_members(unsigned k)
{
    const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", lower = "abcdefghijklmnopqrstuvwxyz",
                      digit = "0123456789", punct = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    std::string cntrl;
    for (char c = 1; c < 32; ++c)
        cntrl += c;
    cntrl += '\x7F';
    switch (k) {
    case 1: return upper + lower;
    case 2: return digit;
    case 3: return upper + lower + digit;
    case 4: return upper;
    case 5: return lower;
    case 6: return " \t\n\v\f\r";
    case 7: return punct;
    case 8: return digit + "ABCDEFabcdef";
    case 9: return " \t";
    case 10: return cntrl;
    case 11: return upper + lower + digit + punct;
    case 12: return upper + lower + digit + punct + " ";
    }
    return "";
}

unsigned fold(unsigned c) { return c < 0x80 && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The double-byte rule, whatever rule is in force: 0 at the end.
int char_len(const uchar *s) { return s[0] == 0 ? 0 : charset::is_lead(s[0]) && s[1] != 0 ? 2 : 1; }

int match(const token *p, const uchar *s);

// The star steps: p is at the star.
int match_star(const token *p, const uchar *s)
{
    ++p;
    bool skip = !is_marker(*p) && *p < 256;
    while (*s != 0) {
        if (skip)
            while (*s != 0 && fold(*s) != fold(*p))
                s += char_len(s);
        if (match(p, s))
            return 1;
        s += char_len(s);
    }
    return match(p, s);
}

// The set steps: p is at T_SET or T_NSET; c the name byte. Moves p past the
// set; a count running past the pattern's end stops there, and a range
// without its two bounds inside the set is no item.
bool match_set(const token *&p, unsigned c)
{
    bool negated = *p == T_NSET;
    int n = p[1];
    p += 2;
    const token *end = p;
    for (int k = n; k > 0 && *end != 0; --k)
        ++end;
    n = static_cast<int>(end - p);
    unsigned raw = c;
    c = fold(c);
    bool matched = false;
    while (n > 0 && !matched) {
        if (*p == T_CLASS) {
            if (n < 2)
                break;
            matched = in_class_ref(p[1], raw);
            p += 2;
            n -= 2;
        } else if (*p == T_RANGE) {
            if (n < 3)
                break;
            matched = fold(p[1]) <= c && c <= fold(p[2]);
            p += 3;
            n -= 3;
        } else {
            matched = fold(*p) == c;
            p += 1;
            n -= 1;
        }
    }
    p = end;
    return matched != negated;
}

int match(const token *p, const uchar *s)
{
    // Step 1, the quick test.
    const token *q = p;
    const uchar *t = s;
    while (*t != 0 && *q != 0 && !is_marker(*q) && *q == *t) {
        ++q;
        ++t;
    }
    if (*t == 0 && *q == 0)
        return 1;

    // Step 2.
    while (*p != 0) {
        if (*s == 0 && *p != T_STAR)
            return 0;
        if (*p == T_QMARK) {
            ++p;
            s += char_len(s);
        } else if (*p == T_STAR) {
            return match_star(p, s);
        } else if (*p == T_SET || *p == T_NSET) {
            unsigned c = *s++;
            if (!match_set(p, c))
                return 0;
        } else if (*p >= 256 && !is_marker(*p)) {
            // A double-byte character: its lead and trail byte.
            unsigned lead = *p >> 8, trail = *p & 0xFF;
            if (s[0] != lead || s[1] == 0 || s[1] != trail)
                return 0;
            s += 2;
            ++p;
        } else {
            unsigned c = *s++;
            unsigned k = *p++;
            if (fold(c) != fold(k))
                return 0;
        }
    }
    // Step 3.
    return *s == 0;
}

}  // namespace

int match_wild_ref(const token *pattern, const char *name)
{
    return match(pattern, reinterpret_cast<const uchar *>(name));
}

bool in_class_ref(unsigned k, unsigned long c)
{
    static const char *const names[] = {"alpha", "digit", "alnum", "upper", "lower", "space",
                                        "punct", "xdigit", "blank", "cntrl", "graph", "print"};
    if (k < 1 || k > 12)
        return false;
    if (charset::wide_case && charset::chosen == charset::utf8)
        return c <= 0x10FFFF && std::iswctype(static_cast<wint_t>(c), std::wctype(names[k - 1]));
    return c != 0 && c < 0x80 && ascii_members(k).find(static_cast<char>(c)) != std::string::npos;
}
