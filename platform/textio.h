// Reading files in text mode: carriage returns are dropped and a Ctrl-Z ends
// the data. The text may still hold a NUL byte, and callers that treat it as a
// string see it end there.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Reads up to n bytes of fd into buf, short reads retried, and returns the
// number of bytes left after dropping every CR (0x0D) and everything from the
// first Ctrl-Z (0x1A) on; -1 with errno set when a read fails.
ssize_t text_read(int fd, char *buf, std::size_t n);
