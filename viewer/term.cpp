// The terminal's size: the one on standard output; when output goes to a
// pipe or a file, the controlling terminal's; else COLUMNS and LINES; else
// 80 by 24.
#include "viewer/image.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace viewer {

namespace {

// A positive number of at most five digits, else 0.
int count(const char *s)
{
    if (!s || !*s)
        return 0;
    int n = 0;
    for (const char *p = s; *p; ++p) {
        if (*p < '0' || *p > '9' || p - s >= 5)
            return 0;
        n = n * 10 + (*p - '0');
    }
    return n;
}

}  // namespace

term_size pick_size(const winsize *ws, const char *columns, const char *lines)
{
    term_size t;
    if (ws && ws->ws_col > 0 && ws->ws_row > 0) {
        t.cols = ws->ws_col;
        t.rows = ws->ws_row;
        t.px_w = ws->ws_xpixel;
        t.px_h = ws->ws_ypixel;
        return t;
    }
    if (int c = count(columns), l = count(lines); c > 0 && l > 0) {
        t.cols = c;
        t.rows = l;
    }
    return t;
}

term_size terminal_size()
{
    winsize ws{};
    bool known = isatty(1) ? ioctl(1, TIOCGWINSZ, &ws) == 0 : false;
    if (!isatty(1)) {
        int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            known = ioctl(fd, TIOCGWINSZ, &ws) == 0;
            close(fd);
        }
    }
    return pick_size(known ? &ws : nullptr, std::getenv("COLUMNS"), std::getenv("LINES"));
}

}  // namespace viewer
