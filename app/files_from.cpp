// Lists in: the names of a --files-from file, one per line (or, with -0,
// each ended by a NUL), taken exactly as stored.

#include "app/markview.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/handles.h"
#include "platform/safename.h"
#include "platform/sizes.h"

// The terminal the keys come from once standard input has given the names;
// -1 until a --files-from=- opened it.
static int key_terminal = -1;

// Whether standard input has been read to its end for names.
static bool stdin_read = false;

// The names of fd up to its end in a block of their own, each ended by
// end (empty ones left out), NUL-terminated, with *len their bytes; null
// with errno set on a read error or when memory runs out. A name (the bytes between two end bytes) longer than a path can
// be ends the reading as soon as it is read: null with errno ENAMETOOLONG
// and *name its number, from 1.
static char *read_all(int fd, std::size_t *len, char end, std::size_t *name)
{
    std::size_t size = 0, cap = 0;
    std::size_t run = 0;  // bytes of the name being read
    char *block = nullptr;
    *name = 1;
    for (;;) {
        if (cap - size < 2) {
            std::size_t grown = cap ? cap * 2 : 65536;
            char *b = grown > cap ? static_cast<char *>(std::realloc(block, grown)) : nullptr;
            if (!b) {
                std::free(block);
                errno = ENOMEM;
                return nullptr;
            }
            block = b;
            cap = grown;
        }
        ssize_t n = read(fd, block + size, cap - size - 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            std::free(block);
            errno = err;
            return nullptr;
        }
        if (n == 0)
            break;
        // The bytes read are kept in place, but for the end of an empty
        // name, which takes no room: a list of nothing but ends stays small.
        char *kept = block + size;
        for (const char *p = kept, *stop = p + n; p < stop;) {
            const char *e = static_cast<const char *>(std::memchr(p, end, std::size_t(stop - p)));
            std::size_t piece = std::size_t((e ? e : stop) - p);
            run += piece;
            if (run >= sizes::path_max) {
                std::free(block);
                errno = ENAMETOOLONG;
                return nullptr;
            }
            std::memmove(kept, p, piece);
            kept += piece;
            if (!e)
                break;
            if (run > 0)
                *kept++ = end;
            run = 0;
            ++*name;
            p = e + 1;
        }
        size = std::size_t(kept - block);
    }
    block[size] = 0;
    *len = size;
    return block;
}

// A copy of the size bytes at data in a block from keep, NUL-terminated;
// null with errno ENOMEM when there is none.
static char *kept(const char *data, std::size_t size, char *(*keep)(std::size_t))
{
    char *block = keep(size + 1);
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(block, data, size);
    block[size] = 0;
    return block;
}

char *read_files_from(const char *path, std::size_t *len, char *(*keep)(std::size_t size))
{
    *len = 0;
    bool from_stdin = std::strcmp(path, "-") == 0;
    const char *shown = from_stdin ? "--files-from=-" : path;
    int fd;
    if (from_stdin) {
        if (key_terminal < 0)
            key_terminal = off_std_handles(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
        if (key_terminal < 0) {
            std::fprintf(stderr, "%s: --files-from=- needs a terminal for the keys\n", myname);
            return nullptr;
        }
        if (stdin_read) {
            // Read to its end already: it holds no more names.
            char *none = kept("", 0, keep);
            if (!none)
                std::fprintf(stderr, "%s: memory exhausted\n", myname);
            return none;
        }
        stdin_read = true;
        fd = 0;
    } else {
        fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "%s: %s: cannot open: %s\n", myname, safe_name(path).c_str(), std::strerror(errno));
            return nullptr;
        }
    }
    std::size_t name;
    char *all = read_all(fd, len, char(name_end), &name);
    int err = errno;
    if (fd != 0)
        close(fd);
    char *block = all ? kept(all, *len, keep) : nullptr;
    if (all && !block)
        err = errno;
    std::free(all);
    if (!block && err == ENOMEM)
        std::fprintf(stderr, "%s: memory exhausted\n", myname);
    else if (!block && err == ENAMETOOLONG)
        std::fprintf(stderr, "%s: %s: %s %zu: too long for a name (more than %zu bytes)\n", myname,
                     safe_name(shown).c_str(), name_end ? "line" : "name", name, sizes::path_max - 1);
    else if (!block)
        std::fprintf(stderr, "%s: %s: cannot read: %s\n", myname, safe_name(shown).c_str(), std::strerror(err));
    return block;
}

int keys_from_terminal()
{
    if (key_terminal < 0)
        return 0;
    if (dup2(key_terminal, 0) < 0) {
        std::fprintf(stderr, "%s: --files-from=- needs a terminal for the keys\n", myname);
        return -1;
    }
    close(key_terminal);
    key_terminal = -1;
    return 0;
}
