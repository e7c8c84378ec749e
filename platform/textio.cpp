#include "platform/textio.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/sizes.h"

// Whether c ends a text: a Ctrl-Z, as it always has, or a NUL, after which
// no string could hold more.
static bool ends_text(char c) { return c == 0x1A || c == 0; }

// Moves the n bytes at from down to `to` (to <= from) without their CRs, up
// to the byte that ends the text, which sets *ended. Returns the bytes kept.
static std::size_t keep_text(char *to, const char *from, std::size_t n, bool *ended)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (ends_text(from[i])) {
            *ended = true;
            break;
        }
        if (from[i] != '\r')
            to[kept++] = from[i];
    }
    return kept;
}

ssize_t text_read(int fd, char *buf, std::size_t n)
{
    std::size_t got = 0;   // raw bytes read so far
    std::size_t kept = 0;  // bytes of text kept at the front of buf
    bool ended = false;
    while (got < n && !ended) {
        ssize_t r = read(fd, buf + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        kept += keep_text(buf + kept, buf + got, std::size_t(r), &ended);
        got += std::size_t(r);
    }
    return static_cast<ssize_t>(kept);
}

// 1 when fd has more text (a byte other than CR before its end, a Ctrl-Z or
// a NUL),
// 0 when it has none, -1 when a read fails.
static int more_text(int fd)
{
    for (;;) {
        char c;
        ssize_t r = read(fd, &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r < 0 ? -1 : 0;
        if (ends_text(c))
            return 0;
        if (c != '\r')
            return 1;
    }
}

// Where a word of [p, stop) gets longer than word_max bytes, the run of word
// bytes before p counted in run; null when none does.
static const char *word_too_long(const char *p, const char *stop, std::size_t &run, std::size_t word_max)
{
    for (; p < stop; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n')
            run = 0;
        else if (++run > word_max)
            return p;
    }
    return nullptr;
}

int text_read_all(int fd, growable &g, void *(*resize)(void *, std::size_t), std::size_t word_max)
{
    std::size_t run = 0;  // bytes of the word being read
    for (;;) {
        if (g.capacity - g.count < 2) {
            // The last growth stops at one block; a full one must be the end.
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
        bool ended = false;
        std::size_t kept = keep_text(buf, buf, std::size_t(r), &ended);
        const char *over = word_max ? word_too_long(buf, buf + kept, run, word_max) : nullptr;
        if (over) {
            g.count += std::size_t(over - buf) + 1;
            return -4;
        }
        g.count += kept;
        if (ended)
            return 0;
    }
}
