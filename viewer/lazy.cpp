// Loading a decoder's library when its first file comes.
#include "viewer/lazy.h"

#include <cstring>

namespace viewer {

void *load_library(const char *soname, const char *&why)
{
    void *lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *e = dlerror();
        why = e ? strdup(e) : "not found";  // kept: the reason is asked for again
    }
    return lib;
}

}  // namespace viewer
