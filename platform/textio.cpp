#include "platform/textio.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/sizes.h"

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

// Whether fd has more text: a byte other than CR before its end or a Ctrl-Z.
static int more_text(int fd)
{
    for (;;) {
        char c;
        ssize_t r = read(fd, &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r < 0 ? -1 : 0;
        if (c == 0x1A)
            return 0;
        if (c != '\r')
            return 1;
    }
}

int text_read_all(int fd, growable &g, void *(*resize)(void *, std::size_t))
{
    for (;;) {
        if (g.capacity - g.count < 2) {
            std::size_t room = sizes::block_max - g.capacity;
            if (room == 0) {
                int more = more_text(fd);
                return more < 0 ? -1 : more ? -3 : 0;
            }
            if (grow(g, g.increment < room ? g.increment : room, 1, 1, resize) < 0)
                return -2;
        }
        char *buf = static_cast<char *>(g.data) + g.count;
        ssize_t r = read(fd, buf, g.capacity - g.count - 1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            return 0;
        std::size_t kept = 0;
        for (ssize_t i = 0; i < r; ++i) {
            if (buf[i] == 0x1A) {
                g.count += kept;
                return 0;
            }
            if (buf[i] != '\r')
                buf[kept++] = buf[i];
        }
        g.count += kept;
    }
}
