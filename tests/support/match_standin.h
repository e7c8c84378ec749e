// TEMPORARY: a plain matcher to link against until enc/match.cpp is in.
// Include from exactly one file of a test program.
#pragma once

#include <cctype>

#include "enc/enc.h"

// Folds ASCII letters only; a byte from 0x80 up stands for itself.
static int up(int c) { return c < 0x80 ? std::toupper(c) : c; }

int match_wild(const token *p, const char *name)
{
    auto s = reinterpret_cast<const unsigned char *>(name);
    for (; *p; ++p) {
        if (*p == T_STAR) {
            // Tries the rest of the pattern at each position left, the closing NUL included, so a
            // trailing star matches an empty rest.
            for (;; ++s) {
                if (match_wild(p + 1, reinterpret_cast<const char *>(s)))
                    return 1;
                if (!*s)
                    return 0;
            }
        }
        if (!*s)
            return 0;
        if (*p == T_QMARK) {
            ++s;
        } else if (*p == T_SET || *p == T_NSET) {
            bool neg = *p == T_NSET, hit = false;
            // The token after the marker counts the set's tokens; a range uses three: marker, low,
            // high.
            int n = *++p, c = up(*s++);
            for (; n > 0; n -= *p == T_RANGE ? 3 : 1, p += *p == T_RANGE ? 3 : 1)
                hit |= *p == T_RANGE ? up(p[1]) <= c && c <= up(p[2]) : up(*p) == c;
            // The loop ends one past the set, and the outer ++p steps again.
            --p;
            if (hit == neg)
                return 0;
        } else if (up(*p) != up(*s++))
            return 0;
    }
    return *s == 0;
}

char *lower_name(char *name)
{
    for (char *c = name; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return name;
}
