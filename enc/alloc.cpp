/*
 * Wraps the C heap, counting calls and live blocks, and can force one chosen call to fail.
 */
#include <cstdlib>

#include "enc/enc.h"

static long calls;
static long fail_at;  // the call number that fails, 0 for none
static long live;
static bool failed;   // an allocation failed since the last reset

static bool failing()
{
    ++calls;
    return fail_at != 0 && calls == fail_at;
}

bool enc_alloc_failed(bool reset)
{
    bool was = failed;
    if (reset)
        failed = false;
    return was;
}

void *enc_malloc(std::size_t n)
{
    // A request for 0 bytes asks for 1, so a null result means failure alone.
    void *p = failing() ? nullptr : std::malloc(n ? n : 1);
    if (p)
        ++live;
    else
        failed = true;
    return p;
}

void *enc_realloc(void *p, std::size_t n)
{
    void *q = failing() ? nullptr : std::realloc(p, n ? n : 1);
    // Only growth from null adds a block; after a failure p stays allocated and counted.
    if (q && !p)
        ++live;
    if (!q)
        failed = true;
    return q;
}

void enc_free(void *p)
{
    if (p)
        --live;
    std::free(p);
}

// After 7 calls, n = 2 stores 9, so just the 9th call is forced to fail.
void enc_fail_at(long n) { fail_at = n ? calls + n : 0; }

long enc_alloc_calls() { return calls; }

long enc_live_blocks() { return live; }
