// Word splitting and the brace check, both in place on one token string.
//
// A word is a run of tokens without T_SEP. It is well-formed when its brace
// depth never falls below zero, is zero at its end, and each T_COMMA lies at
// depth one or more.

#include "enc/enc.h"

token *mark_blanks(token *s)
{
    for (token *p = s; *p; ++p) {
        switch (*p) {
        case '\t':
        case '\n':
        case ' ':
            *p = T_SEP;
            break;
        case T_ESC:
            if (p[1])
                ++p;
            break;
        case T_SQ:
        case T_DQ:
        case T_BQ:
        case T_VAR: {
            // A region left open runs to the end: nothing more is marked.
            token *close = tk_find(p + 1, *p);
            if (!close)
                return s;
            p = close;
            break;
        }
        }
    }
    return s;
}

// Turns the brace tokens of [p, end) back into the characters typed.
static void demote(token *p, const token *end)
{
    for (; p < end; ++p) {
        if (*p == T_LBRACE)
            *p = '{';
        else if (*p == T_RBRACE)
            *p = '}';
        else if (*p == T_COMMA)
            *p = ',';
    }
}

token *check_braces(token *s)
{
    token *p = s;
    while (*p) {
        if (*p == T_SEP) {
            ++p;
            continue;
        }
        token *word = p;
        token *keep_to = p;  // groups closed before the first fault end here
        int depth = 0;
        bool fault = false;
        for (; *p && *p != T_SEP; ++p) {
            if (*p == T_LBRACE)
                ++depth;
            else if (*p == T_COMMA && depth == 0)
                fault = true;
            else if (*p == T_RBRACE) {
                if (--depth < 0)
                    fault = true;
                if (depth == 0) {
                    if (!fault)
                        keep_to = p + 1;
                    if (p > word && p[-1] == T_LBRACE) {  // an outer {} is text
                        p[-1] = '{';
                        p[0] = '}';
                    }
                }
            }
        }
        if (depth != 0 || fault)
            demote(keep_to, p);
    }
    return s;
}
