// The errors that the line's text alone decides, found before any command
// runs: a set with too many members, a wildcard path longer than a path may
// be. Only words that hold no command and no variable are looked at, run
// through the stages after substitution; what the others become depends on
// what those give.

#include "enc/enc.h"

// Whether the word [p, end) holds a command or a variable.
static bool substituted(const token *p, const token *end)
{
    for (; p < end; ++p)
        if (*p == T_BQ || *p == T_VAR)
            return true;
    return false;
}

// Keeps the words of s (split, braces checked) that hold no substitution,
// each followed by its T_SEP, at the front of s.
static void keep_typed_words(token *s)
{
    token *out = s;
    for (token *p = s; *p;) {
        if (*p == T_SEP) {
            ++p;
            continue;
        }
        token *end = p;
        while (*end && *end != T_SEP)
            ++end;
        if (!substituted(p, end)) {
            while (p < end)
                *out++ = *p++;
            *out++ = T_SEP;
        }
        p = end;
    }
    *out = 0;
}

// The first error a compiled word string holds in its patterns' lengths.
static int check_paths(token *s)
{
    for (token *p = s; *p;) {
        token *end = p;
        while (*end && *end != T_SEP)
            ++end;
        token at_end = *end;
        *end = 0;
        bool too_long = has_wild(p) && tk_text_len(p) >= sizes::path_max;
        *end = at_end;
        if (too_long)
            return E_PATHLEN;
        p = *end ? end + 1 : end;
    }
    return E_OK;
}

int check_typed(const token *lexed)
{
    // With no command nothing runs early: each stage finds its errors in turn.
    if (!tk_find(lexed, T_BQ))
        return E_OK;
    token *words = tk_dup(lexed);
    if (!words)
        return E_NOMEM;
    mark_blanks(words);
    check_braces(words);
    keep_typed_words(words);
    tk_reset();
    int code = expand_braces(words, tk_put);
    enc_free(words);
    if (code)
        return code;
    if (!(words = tk_dup(tk_data())))
        return E_NOMEM;
    tk_reset();
    code = compile_wild(words, tk_put);
    enc_free(words);
    if (code == E_OK)
        code = check_paths(tk_data());
    tk_reset();
    return code;
}
