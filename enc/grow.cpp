#include "enc/enc.h"
#include "platform/doslimits.h"

int grow(growable &g, std::size_t by, std::size_t elem_size, std::size_t dos_width)
{
    std::size_t want = std::size_t{g.capacity} + by;
    g.saved = g.data;
    // A growth by nothing (a record never set up) would leave no room either.
    if (by == 0 || want > 0xFFFF || !dos::fits_block(want, dos_width))
        return -1;
    void *p = enc_realloc(g.data, want * elem_size);
    if (!p) {
        g.data = g.saved;
        return -1;
    }
    g.data = p;
    g.capacity = static_cast<std::uint16_t>(want);
    return 0;
}
