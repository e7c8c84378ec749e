#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/doslimits.h"
#include "platform/textio.h"
#include "startup/entry.h"

// "what: the system's reason for err", kept until the next call.
static const char *with_reason(const char *what, int err)
{
    static std::string text;
    text = std::string(what) + ": " + std::strerror(err);
    return text.c_str();
}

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
    // The whole file or nothing: a file whose text would not fit one block,
    // or that cannot be read to its end, is refused rather than cut short.
    struct stat st;
    off_t len = lseek(fd, 0, SEEK_END);
    int why = len < 0 || fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (why)
        return refuse(fd, nullptr, path, with_reason("cannot read", why), msg, detail);
    std::size_t prog_len = std::strlen(prog);
    if (prog_len + std::size_t(len) + 2 > dos::block_max)
        return refuse(fd, nullptr, path, "too big", msg, detail);

    char *text = static_cast<char *>(std::malloc(prog_len + std::size_t(len) + 2));
    if (!text)
        return refuse(fd, nullptr, "memory exhausted", nullptr, msg, detail);
    std::memcpy(text, prog, prog_len);
    text[prog_len] = ' ';
    ssize_t got = -1;
    if (lseek(fd, 0, SEEK_SET) == 0)
        got = text_read(fd, text + prog_len + 1, std::size_t(len));
    if (got < 0)
        return refuse(fd, text, path, with_reason("cannot read", errno), msg, detail);
    text[prog_len + 1 + std::size_t(got)] = 0;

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
    if (!dos::fits_block(words + 1, dos::far_ptr_bytes))
        return refuse(fd, text, path, "too big", msg, detail);
    char **vector = static_cast<char **>(std::malloc((words + 1) * sizeof(char *)));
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
