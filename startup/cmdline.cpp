// The expander's path of the entry: the program name and the tail joined into
// one line of at most dos::line_bytes bytes with its NUL, fed to makeargs a
// byte at a time.
//
// The program name comes out with a backslash before each of its bytes, so
// that it stays one word exactly as it was given: a path here may hold
// blanks, quotes, dollars, braces or wildcards.

#include <cstdlib>
#include <cstring>

#include "enc/makeargs.h"
#include "platform/doslimits.h"
#include "startup/entry.h"

static const char *cursor = "";      // the next byte of the line being expanded
static const char *name_end = "";    // the end of the program name in the line
static bool escaped;                 // the backslash before *cursor has gone out

int next_char()
{
    if (*cursor == 0)
        return -1;
    if (cursor < name_end && !escaped) {
        escaped = true;
        return '\\';
    }
    escaped = false;
    return static_cast<unsigned char>(*cursor++);
}

char **expand_cmdline(const char *prog, const char *tail)
{
    std::size_t plen = std::strlen(prog);
    std::size_t tlen = std::strlen(tail);
    if (plen + tlen + 2 > dos::line_bytes) {
        put_err(tail);
        put_err("\n");
        report(prog, "too long", nullptr);
        std::exit(1);
    }
    char line[dos::line_bytes];
    std::memcpy(line, prog, plen);
    line[plen] = ' ';
    std::memcpy(line + plen + 1, tail, tlen + 1);

    cursor = line;
    name_end = line + plen;
    escaped = false;
    const char *message = nullptr;
    char **vector = makeargs(next_char, &message, 1);
    cursor = name_end = "";
    if (message) {
        report(prog, message, nullptr);
        std::exit(1);
    }
    return vector;
}
