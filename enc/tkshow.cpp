/*
 * Renders a token string as readable text, separated by spaces: markers by name, printable ASCII
 * as itself, other values in hex.
 */
#include <cstdio>

#include "enc/enc.h"

static const char *marker_name(token t)
{
    static const char *const names[] = {"T_ESC", "T_SQ", "T_DQ", "T_BQ", "T_VAR", "T_LBRACE", "T_RBRACE",
                                        "T_COMMA", "T_NL", "T_STAR", "T_QMARK", "T_SET", "T_NSET",
                                        "T_RANGE", "T_CLASS", "T_SEP", "T_OUT"};
    // Entry i must name the marker T_ESC + i; a t below T_ESC wraps to a huge index and gives
    // null.
    unsigned i = t - T_ESC;
    return i < sizeof names / sizeof names[0] ? names[i] : nullptr;
}

std::string tk_show(const token *s)
{
    std::string out;
    char buf[16];
    for (; *s; ++s) {
        if (!out.empty())
            out += ' ';
        const char *name = is_marker(*s) ? marker_name(*s) : nullptr;
        if (name)
            out += name;
        else if (*s > 0x20 && *s < 0x7F)
            out += static_cast<char>(*s);
        else {
            // A space token comes out as 0x20, so a blank in the result is a separator.
            std::snprintf(buf, sizeof buf, "0x%X", unsigned{*s});
            out += buf;
        }
    }
    return out;
}
