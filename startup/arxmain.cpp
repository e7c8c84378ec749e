#include "startup/arxmain.h"

#include <cstring>
#include <string>

#include "app/markview.h"
#include "platform/charset.h"
#include "startup/entry.h"

static const char marker[] = "-+-+-";

// The command tail: the arguments after the program name joined with single
// blanks. It lives until the program ends; the response-file name points
// into it.
static std::string tail;

// The vector main runs on. Like the blocks it points into, it lives until the
// program ends; held here, it stays reachable after main has returned.
static char **vector;

// The program name when the system gave none (an empty argument vector).
static char no_name[] = "markview";

int arxmain(int argc, char **argv, char **envp)
{
    // What a character of a name is follows the locale, chosen once here.
    charset::start();
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            tail += ' ';
        tail += argv[i];
    }
    char *prog = argc > 0 && argv[0] ? argv[0] : no_name;
    replace(prog, prog, 0x5C, 0x2F, nullptr);

    const char *rest = tail.c_str();
    while (is_sep(*rest))
        ++rest;
    if (std::strncmp(rest, marker, sizeof marker - 1) == 0)
        vector = read_respfile(prog, rest + sizeof marker - 1);
    else
        vector = expand_cmdline(prog, rest);

    int count = 0;
    while (vector[count])
        ++count;
    return markview_main(count, vector, envp);
}
