#include <cstring>

#include "enc/enc.h"

token_buffer tkbuf;

// Set by a put that failed, cleared by tk_reset. Once a token has been dropped
// every later put fails too, so a stage that frees memory between its puts
// still finds the loss reported by its final put of 0.
static bool put_failed;

void tk_reset()
{
    if (!tkbuf.initialised) {
        tkbuf.initialised = 1;
        tkbuf.g = growable{sizes::tkbuf_step, 0, 0, nullptr, nullptr};
    }
    tkbuf.g.count = 0;
    put_failed = false;
}

int tk_put(token t)
{
    growable &g = tkbuf.g;
    if (put_failed)
        return -1;
    if (g.count >= g.capacity && grow(g, g.increment, sizeof(token), sizes::token_bytes, enc_realloc) < 0) {
        put_failed = true;
        return -1;
    }
    static_cast<token *>(g.data)[g.count++] = t;
    return 0;
}

token *tk_data() { return static_cast<token *>(tkbuf.g.data); }

std::size_t tk_len(const token *s)
{
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

token *tk_find(const token *s, token t)
{
    for (;; ++s) {
        if (*s == t)
            return const_cast<token *>(s);
        if (*s == 0)
            return nullptr;
    }
}

std::size_t tk_bytes(const token *s)
{
    std::size_t n = 0;
    for (; *s; ++s)
        n += *s >= 256 ? 2 : 1;
    return n;
}

token *tk_dup(const token *s)
{
    std::size_t n = tk_len(s) + 1;
    auto *d = static_cast<token *>(enc_malloc(n * sizeof(token)));
    if (d)
        std::memcpy(d, s, n * sizeof(token));
    return d;
}
