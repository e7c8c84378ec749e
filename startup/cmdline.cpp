// Stand-in until the expander lands: the line "prog tail" split at blanks.
#include <string>
#include <vector>

#include "startup/entry.h"

static const char *cursor;

int next_char()
{
    if (!cursor || *cursor == 0)
        return -1;
    return static_cast<unsigned char>(*cursor++);
}

char **expand_cmdline(const char *prog, const char *tail)
{
    static std::string line;
    static std::vector<char *> words;
    line = std::string(prog) + ' ' + tail;
    for (char *p = line.data(); *p;) {
        if (*p == ' ') {
            *p++ = 0;
            continue;
        }
        words.push_back(p);
        while (*p && *p != ' ')
            ++p;
    }
    words.push_back(nullptr);
    return words.data();
}
