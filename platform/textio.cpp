#include "platform/textio.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

ssize_t text_read(int fd, char *buf, std::size_t n)
{
    std::size_t got = 0;   // raw bytes read so far
    std::size_t kept = 0;  // bytes of text kept at the front of buf
    while (got < n) {
        ssize_t r = read(fd, buf + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        // Filter the fresh bytes down onto the kept text.
        for (std::size_t i = got; i < got + std::size_t(r); ++i) {
            if (buf[i] == 0x1A)
                return static_cast<ssize_t>(kept);
            if (buf[i] != '\r')
                buf[kept++] = buf[i];
        }
        got += std::size_t(r);
    }
    return static_cast<ssize_t>(kept);
}
