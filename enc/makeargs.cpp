// The expander's driver: runs the stages in order over the shared token
// buffer, handing each one a copy of the previous stage's output. Each copy
// is freed as soon as its stage returns, whatever the stage returned.

#include <cstdio>
#include <cstring>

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
    "",  // E_CLASS: its text names the class
    "cannot create a temporary file",
    "cannot open",
    "",
};

const char *errmsg(int code)
{
    if (code == E_CLASS)
        return unknown_class_message();
    return code >= 0 && code <= E_INTR ? messages[code] : "";
}

// The full text of the last failure that names what failed, and its code.
static char failure_text[2 * sizes::path_max + 256];
static int failure_code;

void set_failure(int code, const char *what, const char *name, int err)
{
    failure_code = code;
    std::snprintf(failure_text, sizeof failure_text, "%s%s%s: %s: %s", what, name ? ": " : "",
                  name ? name : "", errmsg(code), std::strerror(err));
}

// The text of the expansion's failure code.
static const char *message(int code) { return code == failure_code ? failure_text : errmsg(code); }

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
    if ((*code = check_typed(copy)) != 0) {
        enc_free(copy);
        return nullptr;
    }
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

bool makeargs_from_output(std::size_t i) { return from_output(i); }

char **makeargs(source_fn source, const char **msg, int nomatch_flag)
{
    int code = 0;
    failure_code = 0;
    enc_alloc_failed(true);
    char **vector = expand(source, nomatch_flag, &code);
    // An array that could not grow ran out of memory: only the fixed sizes of
    // the 16-bit build can leave a buffer full with memory to spare.
    if (code == E_OVERFLOW && (!sizes::dos_limits || enc_alloc_failed()))
        code = E_NOMEM;
    if (msg)
        *msg = code ? message(code) : nullptr;
    return vector;
}
