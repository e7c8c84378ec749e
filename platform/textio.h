// Reading files in text mode: carriage returns are dropped and a Ctrl-Z or a
// NUL byte ends the data; nothing after it is read.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Reads up to n bytes of fd into buf, short reads retried, and returns the
// number of bytes left after dropping every CR (0x0D) and everything from the
// first Ctrl-Z (0x1A) or NUL on; -1 with errno set when a read fails.
ssize_t text_read(int fd, char *buf, std::size_t n);

struct growable;

// Reads fd to its end into the block of g, from g.count on, filtered as
// text_read filters (so a Ctrl-Z or a NUL ends it, and is the last byte
// read), and adds the bytes kept to
// g.count. The block grows through resize as it fills, never past one
// block of sizes::block_max bytes, and keeps one byte beyond the text for a
// terminator. With word_max, a word (a run of bytes without a blank, a tab
// or a newline) of more than word_max bytes ends the reading as soon as it
// is read, the block holding the text up to its first byte too many.
// Returns 0; -1 with errno
// set when a read fails; -2 when the block cannot grow, -3 when the text
// would not fit one block, -4 for a word too long.
int text_read_all(int fd, growable &g, void *(*resize)(void *, std::size_t), std::size_t word_max = 0);
