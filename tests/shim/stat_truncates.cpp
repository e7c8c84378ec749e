// Loaded into vpic.exe by a test (LD_PRELOAD): the first fstat of the file
// named by MARKVIEW_TEST_TRUNCATE cuts that file to MARKVIEW_TEST_TRUNCATE_AT
// bytes once it has said its size, as a card or a copy going wrong does
// while the picture is read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int fstat(int fd, struct stat *st)
{
    using fn = int (*)(int, struct stat *);
    static fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "fstat"));
    static bool done = false;
    int r = real(fd, st);
    const char *path = std::getenv("MARKVIEW_TEST_TRUNCATE");
    if (r == 0 && !done && path && S_ISREG(st->st_mode)) {
        char link[64], target[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            if (std::strcmp(target, path) == 0) {
                done = true;
                const char *at = std::getenv("MARKVIEW_TEST_TRUNCATE_AT");
                if (truncate(path, at ? std::atol(at) : 0) != 0)
                    std::abort();
            }
        }
    }
    return r;
}
