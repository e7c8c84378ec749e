#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "platform/sizes.h"
#include "platform/textio.h"
#include "startup/entry.h"

// "what: the system's reason for err", kept until the next call.
static const char *with_reason(const char *what, int err)
{
    static std::string text;
    text = std::string(what) + ": " + std::strerror(err);
    return text.c_str();
}

// "line N: too long for a name (more than M bytes)" for the word that ends
// the text [text, end), kept until the next call.
static const char *too_long_word(const char *text, const char *end)
{
    static std::string said;
    std::size_t line = 1 + std::size_t(std::count(text, end, '\n'));
    said = "line " + std::to_string(line) + ": too long for a name (more than " +
           std::to_string(sizes::path_max - 1) + " bytes)";
    return said.c_str();
}

void *(*resp_realloc)(void *block, std::size_t bytes) = plain_realloc;

// The text block's first growth beyond the program name, and its least
// growth after that.
static constexpr std::size_t read_step = 4096;

// Stores the parts of the report line, closes fd and frees block; returns
// null.
static char **refuse(int fd, void *block, const char *msg, const char *detail, const char **msgp,
                     const char **detailp)
{
    *msgp = msg;
    *detailp = detail;
    std::free(block);
    close(fd);
    return nullptr;
}

char **read_respfile(const char *prog, const char *path)
{
    const char *msg;
    const char *detail;
    char **vector = load_respfile(prog, path, &msg, &detail);
    if (!vector) {
        report(prog, msg, detail);
        std::exit(1);
    }
    return vector;
}

char **load_respfile(const char *prog, const char *path, const char **msg, const char **detail)
{
    *msg = nullptr;
    *detail = nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *msg = path;
        *detail = with_reason("cannot open", errno);
        return nullptr;
    }
    // The whole file or nothing: it is read to its end, whatever it is (a
    // pipe, a terminal), and a text that would not fit one block, or that
    // cannot be read to its end, is refused rather than cut short.
    std::size_t prog_len = std::strlen(prog);
    if (!sizes::fits(prog_len + 2, 1))
        return refuse(fd, nullptr, path, "too big", msg, detail);
    growable g{read_step, 0, 0, nullptr, nullptr};
    std::size_t first_block = prog_len + 2 + read_step;
    if (grow(g, first_block < sizes::block_max ? first_block : sizes::block_max, 1, 1, resp_realloc) < 0)
        return refuse(fd, nullptr, "memory exhausted", nullptr, msg, detail);
    char *text = static_cast<char *>(g.data);
    std::memcpy(text, prog, prog_len);
    text[prog_len] = ' ';
    g.count = prog_len + 1;
    // No word may be longer than a path: a file without separators (a
    // device, a pipe that never ends) is refused as soon as one is.
    switch (text_read_all(fd, g, resp_realloc, sizes::path_max - 1)) {
    case 0:
        break;
    case -2:
        return refuse(fd, g.data, "memory exhausted", nullptr, msg, detail);
    case -3:
        return refuse(fd, g.data, path, "too big", msg, detail);
    case -4:
        return refuse(fd, g.data, path, too_long_word(static_cast<const char *>(g.data) + prog_len + 1,
                                                      static_cast<const char *>(g.data) + g.count),
                      msg, detail);
    default:
        return refuse(fd, g.data, path, with_reason("cannot read", errno), msg, detail);
    }
    text = static_cast<char *>(g.data);
    text[g.count] = 0;

    // The program name is the first word whatever it holds; the words of the
    // file follow it.
    char *first = text + prog_len + 1;
    std::size_t words = 1;
    for (const char *p = first; *p;) {
        if (is_sep(*p)) {
            ++p;
            continue;
        }
        ++words;
        while (*p && !is_sep(*p))
            ++p;
    }
    if (!sizes::fits(words + 1, sizes::ptr_bytes))
        return refuse(fd, text, path, "too big", msg, detail);
    char **vector = static_cast<char **>(resp_realloc(nullptr, (words + 1) * sizeof(char *)));
    if (!vector)
        return refuse(fd, text, "memory exhausted", nullptr, msg, detail);

    text[prog_len] = 0;
    char **slot = vector;
    *slot++ = text;
    char *p = first;
    while (is_sep(*p))
        ++p;
    while (*p) {
        *slot++ = p;
        while (*p && !is_sep(*p))
            ++p;
        if (*p) {
            *p++ = 0;
            while (is_sep(*p))
                ++p;
        }
    }
    *slot = nullptr;
    close(fd);
    return vector;
}
