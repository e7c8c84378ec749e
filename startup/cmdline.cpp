// The expander's path of the entry: the program name and the tail joined into
// one line of at most dos::line_bytes bytes with its NUL, fed to makeargs a
// byte at a time.

#include <cstdlib>
#include <cstring>

#include "enc/makeargs.h"
#include "platform/doslimits.h"
#include "startup/entry.h"

static const char *cursor = "";  // the next byte of the line being expanded

int next_char()
{
    if (*cursor == 0)
        return -1;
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
    const char *message = nullptr;
    char **vector = makeargs(next_char, &message, 1);
    cursor = "";
    if (message) {
        report(prog, message, nullptr);
        std::exit(1);
    }
    if (!vector) {
        // A line that an unquoted newline ends at once holds no word; the
        // program name still comes first.
        static char *name_only[2];
        name_only[0] = const_cast<char *>(prog);
        return name_only;
    }
    return vector;
}
