// How big markview's data may get, and how its arrays grow.
//
// Two tables: this platform's, where memory is the only bound, and the
// 16-bit one of the program markview descends from (an int and a token 2
// bytes, a far pointer 4, no block past 65,535 bytes, an 80-byte path, a
// 256-byte command line, arrays grown by fixed steps). The build option
// MARKVIEW_DOS_LIMITS picks the 16-bit table; every stage asks the names
// below and none carries a test of the option of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits.h>  // PATH_MAX

namespace sizes {

struct table {
    std::size_t int_bytes;    // a count or a mark, as a block is reckoned
    std::size_t token_bytes;  // one token
    std::size_t ptr_bytes;    // a pointer
    std::size_t block_max;    // the largest block, in bytes
    std::size_t line_max;     // the joined command line with its NUL
    std::size_t path_max;     // a path or temporary name with its NUL
    std::size_t tkbuf_step;   // tokens of the token buffer's first block
    std::size_t nlist_step;   // entries of the result list's first block
    std::size_t cpool_step;   // bytes added to the name pool besides the name
    std::size_t flist_step;   // entries of the file list's first block
    bool doubling;            // each growth at least doubles; else it adds the step
};

inline constexpr table platform_table{
    sizeof(std::size_t), sizeof(std::uint16_t), sizeof(void *), PTRDIFF_MAX,
    SIZE_MAX, PATH_MAX, 256, 32, 256, 256, true,
};

inline constexpr table dos_table{
    2, 2, 4, 65535,
    256, 80, 256, 32, 256, 256, false,
};

#ifdef MARKVIEW_DOS_LIMITS
inline constexpr bool dos_limits = true;
#else
inline constexpr bool dos_limits = false;
#endif
inline constexpr const table &active = dos_limits ? dos_table : platform_table;

inline constexpr std::size_t int_bytes = active.int_bytes;
inline constexpr std::size_t token_bytes = active.token_bytes;
inline constexpr std::size_t ptr_bytes = active.ptr_bytes;
inline constexpr std::size_t block_max = active.block_max;
inline constexpr std::size_t line_max = active.line_max;
inline constexpr std::size_t path_max = active.path_max;
inline constexpr std::size_t tkbuf_step = active.tkbuf_step;
inline constexpr std::size_t nlist_step = active.nlist_step;
inline constexpr std::size_t cpool_step = active.cpool_step;
inline constexpr std::size_t flist_step = active.flist_step;
inline constexpr std::size_t flist_entry_bytes = 2 * ptr_bytes + int_bytes;  // two names and the mark

// Whether n elements, each `width` bytes wide as the table reckons them,
// fit one block.
constexpr bool fits(std::size_t n, std::size_t width, const table &t = active)
{
    return width == 0 || n <= t.block_max / width;
}

// The capacity after one growth of an array of `capacity` elements by at
// least `by`; 0 when there is none (no step, or past what a size holds).
constexpr std::size_t grown(std::size_t capacity, std::size_t by, const table &t = active)
{
    if (by == 0 || by > SIZE_MAX - capacity)
        return 0;
    std::size_t want = capacity + by;
    if (t.doubling && want < capacity * 2 && capacity <= SIZE_MAX / 2)
        want = capacity * 2;
    return want;
}

}  // namespace sizes

// An array that grows: the block, what it holds and what it is in use.
struct growable {
    std::size_t increment;  // elements of the first block, or of each growth
    std::size_t capacity;   // elements the block holds
    std::size_t count;      // elements in use
    void *data;             // the block, null before the first growth
    void *saved;            // the block before the last growth attempt
};

// Resizes a block as realloc does (null: allocates); the seam through which
// an array's memory comes.
using resize_fn = void *(*)(void *block, std::size_t bytes);

// realloc itself: what every such seam is until a test replaces it.
void *plain_realloc(void *block, std::size_t bytes);

// Grows g's capacity by at least `by` elements (sizes::grown) and resizes its
// block for elements of `elem_size` bytes through resize. A block that would
// not fit (sizes::fits with elements of `width` bytes) is refused like a
// failed resize. Returns 0, or -1 with capacity, count and data as they were.
int grow(growable &g, std::size_t by, std::size_t elem_size, std::size_t width, resize_fn resize);
