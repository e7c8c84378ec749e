// The sizes of markview's own data. They are those of the 16-bit program this
// one descends from: an int and a token take 2 bytes, a far pointer 4, and no
// block may exceed 65,535 bytes. Memory here is wider, so a limit is checked by
// reckoning a block's size with these widths, not with the in-memory one.
#pragma once

#include <cstddef>

namespace dos {

inline constexpr std::size_t int_bytes = 2;       // an int, a count, a mark
inline constexpr std::size_t token_bytes = 2;     // one token
inline constexpr std::size_t far_ptr_bytes = 4;   // a far pointer
inline constexpr std::size_t block_max = 65535;   // the largest heap block

inline constexpr std::size_t line_bytes = 256;    // the joined command line with its NUL
inline constexpr std::size_t path_bytes = 80;     // path and temporary-name buffers
inline constexpr std::size_t set_area = 64;       // scratch area of one bracket set, in tokens

inline constexpr std::size_t tkbuf_step = 256;    // tokens added at each growth of the token buffer
inline constexpr std::size_t nlist_step = 32;     // entries added at each growth of the result list
inline constexpr std::size_t cpool_step = 256;    // bytes added (besides the name) at each pool growth
inline constexpr std::size_t flist_step = 256;    // entries added at each growth of the file list
inline constexpr std::size_t flist_entry_bytes = far_ptr_bytes + int_bytes;  // name and mark

// Whether a block of n elements, each `width` bytes wide on the 16-bit
// platform, fits one allocation.
constexpr bool fits_block(std::size_t n, std::size_t width) { return n * width <= block_max; }

}  // namespace dos
