// Every test program runs with a state folder of its own: markview keeps the
// journals of its reviews under $XDG_STATE_HOME, and no test may write into
// the home of whoever runs the suite. The folder is made before any test
// starts and removed with what it holds when the program ends (not when a
// child forked by a test ends).
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

struct scratch_state {
    pid_t owner = getpid();
    std::string path;
    scratch_state()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/markview-state-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            std::perror(tmpl.c_str());
            std::abort();
        }
        path = tmpl;
        setenv("XDG_STATE_HOME", path.c_str(), 1);
    }
    ~scratch_state()
    {
        if (getpid() == owner)
            nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
} state;

}  // namespace
