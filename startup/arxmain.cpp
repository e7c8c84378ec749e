#include "startup/arxmain.h"

#include <cstring>
#include <string>

#include "app/markview.h"
#include "startup/entry.h"

static const char marker[] = "-+-+-";

// The command tail: the arguments after the program name joined with single
// blanks. It lives until the program ends; the response-file name points
// into it.
static std::string tail;

int arxmain(int argc, char **argv, char **envp)
{
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            tail += ' ';
        tail += argv[i];
    }
    replace(argv[0], argv[0], 0x5C, 0x2F, nullptr);

    const char *rest = tail.c_str();
    while (*rest == ' ' || *rest == '\t' || *rest == '\n')
        ++rest;
    char **vector;
    if (std::strncmp(rest, marker, sizeof marker - 1) == 0)
        vector = read_respfile(argv[0], rest + sizeof marker - 1);
    else
        vector = expand_cmdline(argv[0], rest);

    int count = 0;
    while (vector[count])
        ++count;
    return markview_main(count, vector, envp);
}
