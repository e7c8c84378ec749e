/*
 * Joins the parts of an error line in a string, then sends it unbuffered.
 */
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/safename.h"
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
    // For example, "markview", "too long" and a null detail give "markview: too long".
    std::string line = safe_name(prog);
    if (msg)
        line += ": " + safe_name(msg);
    if (detail)
        line += ": " + safe_name(detail);
    line += '\n';
    return put_err(line.c_str());
}
