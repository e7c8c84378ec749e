// Minimal key input until the terminal handling lands: bytes of standard
// input as they are.
#include "platform/inkey.h"

#include <cerrno>
#include <unistd.h>

void inkey_open() {}

int INKEY()
{
    unsigned char c;
    for (;;) {
        ssize_t n = read(0, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && errno == EINTR)
            continue;
        return 0x1B;
    }
}
