// fixture_pictures DIR: writes the small pictures of every format
// (tests/support/pictures.h) into DIR, for a check of the viewer where the
// tests cannot run, such as a fresh root with only the package installed.
#include "tests/support/pictures.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fixture_pictures DIR\n");
        return 2;
    }
    std::string why = pictures::make_two(argv[1]);
    if (!why.empty()) {
        std::fprintf(stderr, "fixture_pictures: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
