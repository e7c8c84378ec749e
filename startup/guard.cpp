/*
 * Turns a std::bad_alloc that escapes arxmain into exit status 1.
 */
#include "startup/guard.h"

#include <new>

#include "startup/arxmain.h"
#include "startup/entry.h"

int guarded_main(int argc, char **argv, char **envp)
{
    try {
        return arxmain(argc, argv, envp);
    } catch (const std::bad_alloc &) {
        // With an empty argument vector there is no argv[0] to print.
        report(argc > 0 && argv[0] ? argv[0] : "markview", "memory exhausted", nullptr);
        return 1;
    }
}
