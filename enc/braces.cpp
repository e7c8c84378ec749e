// Brace and home-directory expansion.
//
// Every word is multiplied out over its brace groups, depth first: the
// leftmost group varies slowest, alternatives come in written order and a
// nested group is expanded in place inside its alternative. Words are
// assembled in one scratch word; each alternative overwrites the previous
// one from the position where its group starts. Every word goes out followed
// by one T_SEP, with a leading ~ (alone, or before / or \) replaced by $HOME.
//
// The input is well-formed: braces pair up within each word and every
// T_COMMA lies inside a group.
#include <cstdlib>

#include "enc/enc.h"

// Whether t ends a plain run.
static bool ends_run(token t)
{
    return t == 0 || t == T_SEP || t == T_COMMA || t == T_LBRACE || t == T_RBRACE;
}

// Whether t ends a word.
static bool ends_word(token t) { return t == 0 || t == T_SEP; }

// The first position at or after p that does not hold T_SEP.
static const token *skip_seps(const token *p)
{
    while (*p == T_SEP)
        ++p;
    return p;
}

// Copies the plain run at p to dst, ends it there with 0, and returns the
// position of the token that stopped it.
static const token *copy_run(token *dst, const token *p)
{
    while (!ends_run(*p))
        *dst++ = *p++;
    *dst = 0;
    return p;
}

// The position just after the T_RBRACE that closes the group p lies in.
static const token *skip_group(const token *p)
{
    for (int depth = 1; *p; ++p) {
        if (*p == T_LBRACE)
            ++depth;
        else if (*p == T_RBRACE && --depth == 0)
            return p + 1;
    }
    return p;
}

// The T_COMMA or T_RBRACE that ends the alternative starting at p.
static const token *alt_end(const token *p)
{
    for (int depth = 0; *p; ++p) {
        if (*p == T_LBRACE)
            ++depth;
        else if (*p == T_RBRACE && depth-- == 0)
            break;
        else if (*p == T_COMMA && depth == 0)
            break;
    }
    return p;
}

// The first position at or after q that ends a word.
static token *word_end(token *q)
{
    while (!ends_word(*q))
        ++q;
    return q;
}

// Writes the assembled word w and its T_SEP; returns 0, or 1 when the sink
// refused the T_SEP.
static int emit_word(const token *w, sink_fn sink)
{
    const char *home;
    if (w[0] == '~' && (w[1] == 0 || w[1] == '/') && (home = std::getenv("HOME"))) {
        emit_text(home, sink, 0);
        ++w;
    }
    for (; *w; ++w)
        sink(*w);
    return sink(T_SEP) < 0 ? 1 : 0;
}

static const token *expand_rest(token *w, const token *p, token *tail, sink_fn sink);

// Expands every alternative of the group whose T_LBRACE is at p, writing at
// tail; returns the end of the word, or null on failure.
static const token *expand_group(token *w, const token *p, token *tail, sink_fn sink)
{
    for (const token *alt = p + 1;; alt = alt_end(alt) + 1) {
        const token *q = expand_rest(w, alt, tail, sink);
        // An alternative without a group stops at its own boundary; the rest
        // of the word after this group, and after each enclosing group the
        // rest reaches the end of, still has to be expanded.
        const token *a = alt;
        token *t = tail;
        while (q && (*q == T_COMMA || *q == T_RBRACE)) {
            a = skip_group(a);
            t = word_end(t);
            q = expand_rest(w, a, t, sink);
        }
        if (!q)
            return nullptr;
        if (*alt_end(alt) != T_COMMA)
            return q;
    }
}

// Expands the element at p (a plain run, a group, or the end of the word),
// writing at tail; returns where it stopped, or null on failure.
static const token *expand_item(token *w, const token *p, token *tail, sink_fn sink)
{
    if (ends_word(*p))
        return emit_word(w, sink) ? nullptr : p;
    if (*p == T_LBRACE)
        return expand_group(w, p, tail, sink);
    const token *q = copy_run(tail, p);
    if (ends_word(*q) && emit_word(w, sink))
        return nullptr;
    return q;
}

// Expands elements from p up to the end of the word or of the current
// alternative; returns that position, or null on failure.
static const token *expand_rest(token *w, const token *p, token *tail, sink_fn sink)
{
    for (;;) {
        p = expand_item(w, p, tail, sink);
        if (!p)
            return nullptr;
        tail = word_end(tail);
        if (ends_word(*p) || *p == T_COMMA || *p == T_RBRACE)
            return p;
    }
}

int expand_braces(const token *s, sink_fn sink)
{
    auto *w = static_cast<token *>(enc_malloc((std::size_t{tk_len(s)} + 1) * sizeof(token)));
    if (!w)
        return E_NOMEM;
    int code = E_OK;
    for (const token *p = skip_seps(s); *p; p = skip_seps(p)) {
        w[0] = 0;
        p = expand_rest(w, p, w, sink);
        if (!p) {
            code = E_OVERFLOW;
            break;
        }
        // Only a stray T_COMMA or T_RBRACE, which the brace check never
        // leaves, stops a word early; drop the rest of it rather than loop.
        while (!ends_word(*p))
            ++p;
    }
    if (code == E_OK && sink(0) < 0)
        code = E_OVERFLOW;
    enc_free(w);
    return code;
}
