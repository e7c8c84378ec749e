#include <cstring>
#include <unistd.h>

#include "startup/entry.h"

int put_err(const char *s)
{
    if (write(2, s, std::strlen(s)) < 0) {
        // Nowhere left to tell about it.
    }
    return 0;
}

int report(const char *prog, const char *msg, const char *detail)
{
    put_err(prog);
    if (msg) {
        put_err(": ");
        put_err(msg);
    }
    if (detail) {
        put_err(": ");
        put_err(detail);
    }
    put_err("\n");
    return 0;
}
