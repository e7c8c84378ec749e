// The bounds of one picture's work: the pixels a file may declare and the
// bytes its decoding may hold, asked by every decoder before it allocates.
#include "viewer/image.h"

#include <cstdlib>

namespace viewer {

std::uint64_t max_pixels()
{
    // libheif's own bound, as large as any camera's picture and then some.
    static const std::uint64_t limit = [] {
        std::uint64_t n = std::uint64_t(1) << 28;
        if (const char *v = std::getenv("MARKVIEW_MAX_PIXELS"); v && *v >= '1' && *v <= '9') {
            char *end = nullptr;
            unsigned long long asked = std::strtoull(v, &end, 10);
            if (*end == '\0' && asked < (std::uint64_t(1) << 40))
                n = asked;
        }
        return n;
    }();
    return limit;
}

bool within_budget(std::uint64_t width, std::uint64_t height, std::uint64_t bytes, std::string &why)
{
    // Sides beyond 2^31 are no picture's; their product could overflow.
    if (width > (std::uint64_t(1) << 31) || height > (std::uint64_t(1) << 31) || width * height > max_pixels()) {
        why = "too large: over " + std::to_string(max_pixels()) + " pixels";
        return false;
    }
    if (bytes > max_bytes) {
        why = "too large: would take " + std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
        return false;
    }
    return true;
}

}  // namespace viewer
