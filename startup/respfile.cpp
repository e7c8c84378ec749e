#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/doslimits.h"
#include "platform/textio.h"
#include "startup/entry.h"

// Whether c ends a word of a response file.
static bool is_sep(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Writes the report line, closes fd and ends the program with exit code 1.
[[noreturn]] static void refuse(int fd, const char *prog, const char *msg, const char *detail)
{
    report(prog, msg, detail);
    close(fd);
    std::exit(1);
}

char **read_respfile(const char *prog, const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report(prog, path, "cannot open");
        std::exit(1);
    }
    // The whole file or nothing: a file whose text would not fit one block,
    // or that cannot be read to its end, is refused rather than cut short.
    struct stat st;
    off_t len = lseek(fd, 0, SEEK_END);
    if (len < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        refuse(fd, prog, path, "cannot read");
    std::size_t prog_len = std::strlen(prog);
    if (prog_len + std::size_t(len) + 2 > dos::block_max)
        refuse(fd, prog, path, "too big");

    char *text = static_cast<char *>(std::malloc(prog_len + std::size_t(len) + 2));
    if (!text)
        refuse(fd, prog, "memory exhausted", nullptr);
    std::memcpy(text, prog, prog_len);
    text[prog_len] = ' ';
    ssize_t got = -1;
    if (lseek(fd, 0, SEEK_SET) == 0)
        got = text_read(fd, text + prog_len + 1, std::size_t(len));
    if (got < 0)
        refuse(fd, prog, path, "cannot read");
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
        refuse(fd, prog, path, "too big");
    char **vector = static_cast<char **>(std::malloc((words + 1) * sizeof(char *)));
    if (!vector)
        refuse(fd, prog, "memory exhausted", nullptr);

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
