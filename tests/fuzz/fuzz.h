// Shared by the fuzz targets: a check that stops the run with a message, and
// a private directory that is removed when the target exits.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Stops the run (and so makes libFuzzer keep the input) when cond is false.
#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);  \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

namespace fuzz {

// A new directory under $TMPDIR (else /tmp), removed with everything in it
// when the process exits normally. Returns its absolute path.
std::string private_dir(const char *prefix);

}  // namespace fuzz
