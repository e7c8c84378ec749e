#include <cstdlib>

#include "enc/enc.h"

static long calls;
static long fail_at;  // the call number that fails, 0 for none
static long live;

static bool failing()
{
    ++calls;
    return fail_at != 0 && calls == fail_at;
}

void *enc_malloc(std::size_t n)
{
    if (failing())
        return nullptr;
    void *p = std::malloc(n ? n : 1);
    if (p)
        ++live;
    return p;
}

void *enc_realloc(void *p, std::size_t n)
{
    if (failing())
        return nullptr;
    void *q = std::realloc(p, n ? n : 1);
    if (q && !p)
        ++live;
    return q;
}

void enc_free(void *p)
{
    if (p)
        --live;
    std::free(p);
}

void enc_fail_at(long n) { fail_at = n ? calls + n : 0; }

long enc_alloc_calls() { return calls; }

long enc_live_blocks() { return live; }
