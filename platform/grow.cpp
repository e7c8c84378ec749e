/*
 * Enlarges a growable's block through the caller's resize function; on failure it returns -1, data
 * and capacity as before.
 */
#include "platform/sizes.h"

#include <cstdlib>

void *plain_realloc(void *block, std::size_t bytes) { return std::realloc(block, bytes); }

int grow(growable &g, std::size_t by, std::size_t elem_size, std::size_t width, resize_fn resize)
{
    std::size_t want = sizes::grown(g.capacity, by);
    g.saved = g.data;
    // The division keeps want * elem_size from wrapping round to too small a block.
    if (want == 0 || !sizes::fits(want, width) || want > SIZE_MAX / elem_size)
        return -1;
    void *p = resize(g.data, want * elem_size);
    if (!p) {
        g.data = g.saved;
        return -1;
    }
    g.data = p;
    g.capacity = want;
    return 0;
}
