// Brace and home-directory expansion.
//
// Every word is multiplied out over its brace groups, depth first: the
// leftmost group varies slowest, alternatives come in written order and a
// nested group is expanded in place inside its alternative. Each
// combination is assembled in one scratch word by a walk along the word that
// steps into the chosen alternative of each group it meets and, at the end
// of that alternative, jumps past the group. Every word goes out followed
// by one T_SEP, with a leading ~ (alone, or before / or \) replaced by $HOME.
//
// The input is well-formed: braces pair up within each word and every
// T_COMMA lies inside a group.
#include <cstdint>
#include <cstdlib>

#include "enc/enc.h"

// Whether t ends a word.
static bool ends_word(token t) { return t == 0 || t == T_SEP; }

// The first position at or after p that does not hold T_SEP.
static const token *skip_seps(const token *p)
{
    while (*p == T_SEP)
        ++p;
    return p;
}

// Writes the assembled word w and its T_SEP; returns 0, or 1 when the sink
// refused the T_SEP.
static int emit_word(const token *w, sink_fn sink)
{
    const char *home;
    // A command's output that begins the word is marked before its tilde.
    const token *t = w;
    while (*t == T_OUT)
        ++t;
    if (t[0] == '~' && (t[1] == 0 || t[1] == '/') && (home = std::getenv("HOME"))) {
        for (; w < t; ++w)
            sink(*w);
        emit_text(home, sink, 0);
        ++w;
    }
    for (; *w; ++w)
        sink(*w);
    return sink(T_SEP) < 0 ? 1 : 0;
}

// The links of one word's braces, by position in the token string, and the
// state of the walk that assembles one combination. Every array holds one
// entry per token of the longest word that has a group.
struct brace_links {
    std::size_t *next;    // at a T_LBRACE or T_COMMA: where the alternative after it ends
    std::size_t *close;   // at a T_LBRACE: its T_RBRACE
    std::size_t *open;    // the groups the walk is inside, innermost last
    std::size_t *group;   // the groups the walk entered, in order
    std::size_t *choice;  // for each of them: the T_LBRACE or T_COMMA before its alternative
};

// Links the braces of the word [b, e) of s.
static void link_word(const token *s, std::size_t b, std::size_t e, const brace_links &l)
{
    // l.open holds the groups not yet closed, l.choice the last separator of each.
    std::size_t depth = 0;
    for (std::size_t i = b; i < e; ++i) {
        if (s[i] == T_LBRACE) {
            l.open[depth] = i;
            l.choice[depth++] = i;
        } else if (s[i] == T_COMMA && depth > 0) {
            l.next[l.choice[depth - 1]] = i;
            l.choice[depth - 1] = i;
        } else if (s[i] == T_RBRACE && depth > 0) {
            --depth;
            l.next[l.choice[depth]] = i;
            l.close[l.open[depth]] = i;
        }
    }
    // A group left open (the brace check leaves none) ends with the word.
    while (depth > 0) {
        --depth;
        l.next[l.choice[depth]] = e;
        l.close[l.open[depth]] = e;
    }
}

// Writes every combination of the word [b, e) of s, assembled in w. The
// combinations come in the order of the choices the walk meets, the last
// varying fastest: after one is written, the last group entered that has
// another alternative takes it, the groups entered before it keep theirs,
// and every group entered after it starts again at its first. No step
// recurses, so the depth of the groups is bounded by memory alone. Returns
// 0, or 1 when the sink refused a word.
static int expand_word(const token *s, std::size_t b, std::size_t e, token *w, const brace_links &l,
                       sink_fn sink)
{
    link_word(s, b, e, l);
    std::size_t kept = 0;  // groups entered whose choice stands
    for (;;) {
        std::size_t entered = 0, depth = 0;
        token *o = w;
        for (std::size_t i = b; i < e;) {
            token t = s[i];
            if (t == T_LBRACE) {
                if (entered >= kept) {
                    l.group[entered] = i;
                    l.choice[entered] = i;
                }
                l.open[depth++] = i;
                i = l.choice[entered++] + 1;
            } else if (t == T_COMMA || t == T_RBRACE) {
                // The end of the chosen alternative: on after its group. A
                // stray one, which the brace check never leaves, ends the word.
                if (depth == 0)
                    break;
                i = l.close[l.open[--depth]] + 1;
            } else {
                *o++ = t;
                ++i;
            }
        }
        *o = 0;
        if (emit_word(w, sink))
            return 1;
        while (entered > 0 && s[l.next[l.choice[entered - 1]]] != T_COMMA)
            --entered;
        if (entered == 0)
            return 0;
        l.choice[entered - 1] = l.next[l.choice[entered - 1]];
        kept = entered;
    }
}

int expand_braces(const token *s, sink_fn sink)
{
    // The longest word with a group sets the size of the links.
    std::size_t longest = 0;
    for (std::size_t i = 0, start = 0, has_group = 0;; ++i) {
        if (ends_word(s[i])) {
            if (has_group && i - start > longest)
                longest = i - start;
            if (s[i] == 0)
                break;
            start = i + 1;
            has_group = 0;
        } else if (s[i] == T_LBRACE)
            has_group = 1;
    }
    std::size_t len = tk_len(s);
    auto *w = static_cast<token *>(enc_malloc((len + 1) * sizeof(token)));
    if (!w)
        return E_NOMEM;
    brace_links l{};
    std::size_t *block = nullptr;
    if (longest > 0) {
        // Positions index the whole string; the walk's arrays need a word's.
        std::size_t n = longest + 1;
        if (len + 1 > SIZE_MAX / sizeof(std::size_t) / 5 ||
            !(block = static_cast<std::size_t *>(enc_malloc((2 * (len + 1) + 3 * n) * sizeof(std::size_t))))) {
            enc_free(w);
            return E_NOMEM;
        }
        l = {block, block + len + 1, block + 2 * (len + 1), block + 2 * (len + 1) + n,
             block + 2 * (len + 1) + 2 * n};
    }
    int code = E_OK;
    for (const token *p = skip_seps(s); *p; p = skip_seps(p)) {
        const token *end = p;
        while (!ends_word(*end))
            ++end;
        if (expand_word(s, std::size_t(p - s), std::size_t(end - s), w, l, sink)) {
            code = E_OVERFLOW;
            break;
        }
        p = end;
    }
    if (code == E_OK && sink(0) < 0)
        code = E_OVERFLOW;
    enc_free(block);
    enc_free(w);
    return code;
}
