// The expander's driver: runs the stages in order over the shared token
// buffer, handing each one a copy of the previous stage's output. Each copy
// is freed as soon as its stage returns, whatever the stage returned.

#include "enc/enc.h"

static const char *const messages[] = {
    "",
    "buffer overflow",
    "bad \\",
    "missing '",
    "missing \"",
    "missing `",
    "missing }",
    "memory exhausted",
    "exec failed",
    "too big [..]",
    "too long path",
    "no match",
};

const char *errmsg(int code)
{
    if (code == E_CLASS)
        return unknown_class_message();
    return code >= 0 && code <= E_NOMATCH ? messages[code] : "";
}

// A copy of the last stage's output, the next stage's input; null with *code
// set to "memory exhausted" when it cannot be made.
static token *take_output(int *code)
{
    token *copy = tk_dup(tk_data());
    if (!copy)
        *code = E_NOMEM;
    return copy;
}

// The vector of the line, or null with *code set; null with code 0 when the
// line held no token.
static char **expand(source_fn source, int nomatch_flag, int *code)
{
    tk_reset();
    if ((*code = scan_line(source, tk_put)) != 0 || tk_len(tk_data()) == 0)
        return nullptr;

    token *copy = take_output(code);
    if (!copy)
        return nullptr;
    tk_reset();
    *code = substitute(copy, tk_put);
    enc_free(copy);
    if (*code || !(copy = take_output(code)))
        return nullptr;

    mark_blanks(copy);
    check_braces(copy);
    tk_reset();
    *code = expand_braces(copy, tk_put);
    enc_free(copy);
    if (*code || !(copy = take_output(code)))
        return nullptr;

    tk_reset();
    *code = compile_wild(copy, tk_put);
    enc_free(copy);
    if (*code || !(copy = take_output(code)))
        return nullptr;

    char **vector = collect(copy, code, nomatch_flag);
    enc_free(copy);
    return vector;
}

char **makeargs(source_fn source, const char **msg, int nomatch_flag)
{
    int code = 0;
    char **vector = expand(source, nomatch_flag, &code);
    if (msg)
        *msg = code ? errmsg(code) : nullptr;
    return vector;
}
