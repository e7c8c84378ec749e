// The expander's path of the entry: the program name and the tail joined into
// one line (of at most sizes::line_max bytes with its NUL), fed to makeargs a
// byte at a time.
//
// The program name comes out with a backslash before each of its bytes, so
// that it stays one word exactly as it was given: a path here may hold
// blanks, quotes, dollars, braces or wildcards. A newline, which a backslash
// would join away, comes out double-quoted, and an empty name as '', so that
// the name is always the first word.

#include <cstdlib>
#include <cstring>

#include "enc/makeargs.h"
#include "platform/sizes.h"
#include "startup/entry.h"

static const char *cursor = "";      // the next byte of the line being expanded
static const char *name_end = "";    // the end of the program name in the line
static const char *held = "";        // what stands for a byte of the name, still to go out
static char escape[2];               // the byte that follows a backslash

int next_char()
{
    if (*held)
        return static_cast<unsigned char>(*held++);
    if (*cursor == 0)
        return -1;
    if (cursor < name_end) {
        char c = *cursor++;
        if (c == '\n') {
            held = "\n\"";
            return '"';
        }
        escape[0] = c;
        held = escape;
        return '\\';
    }
    return static_cast<unsigned char>(*cursor++);
}

char **expand_cmdline(const char *prog, const char *tail)
{
    std::size_t plen = std::strlen(prog);
    std::size_t tlen = std::strlen(tail);
    if (plen + tlen + 2 > sizes::line_max) {
        put_err(tail);
        put_err("\n");
        report(prog, "too long", nullptr);
        std::exit(1);
    }
    char *line = static_cast<char *>(std::malloc(plen + tlen + 2));
    if (!line) {
        report(prog, "memory exhausted", nullptr);
        std::exit(1);
    }
    std::memcpy(line, prog, plen);
    line[plen] = ' ';
    std::memcpy(line + plen + 1, tail, tlen + 1);

    cursor = line;
    name_end = line + plen;
    held = plen ? "" : "''";
    const char *message = nullptr;
    char **vector = makeargs(next_char, &message, 1);
    cursor = name_end = held = "";
    std::free(line);
    if (message) {
        report(prog, message, nullptr);
        std::exit(1);
    }
    return vector;
}
